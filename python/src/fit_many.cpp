// _tarnex.fit_many: one fit per row of a 2-D array of ordinates, on a pool of
// threads with the GIL released. Each row is a FitProblem of its own, built as
// fit() builds it, and fitted by Fit() on an engine of its own, so a row's
// result is the one-by-one fit's, bit for bit, whatever the thread count. Rows
// are handed out in order from one counter; results land at their row's index.
// The bounds, like the model and the fixed parameters, are every row's.

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <tuple>

#include "bindings.h"
#include "tarnex/report.h"

namespace tarnex_python {
namespace {

constexpr int kMaxJobs = 1024;  // as the tool's --jobs

// A 2-D array as rows (`what` for the messages).
struct Rows {
  std::size_t count = 0, width = 0;
  const double* data = nullptr;
  std::vector<double> Row(std::size_t i) const {
    return std::vector<double>(data + i * width, data + (i + 1) * width);
  }
};

Rows AsRows(const DoubleArray& array, const char* what) {
  if (array.ndim() != 2) {
    throw py::value_error(std::string(what) + " must be 2-D (one row per fit), not " +
                          std::to_string(array.ndim()) + "-D");
  }
  return Rows{static_cast<std::size_t>(array.shape(0)), static_cast<std::size_t>(array.shape(1)),
              array.data()};
}

// A per-row argument that may also be one 1-D set shared by every row.
struct PerRow {
  std::vector<double> shared;
  std::optional<Rows> rows;
  std::vector<double> Row(std::size_t i) const { return rows ? rows->Row(i) : shared; }
  bool Empty() const { return !rows && shared.empty(); }
};

PerRow AsPerRow(const DoubleArray& array, std::size_t count, const char* what) {
  PerRow per_row;
  if (array.ndim() == 1) {
    per_row.shared = Vector(array, what);
    return per_row;
  }
  per_row.rows = AsRows(array, what);
  if (per_row.rows->count != count) {
    throw py::value_error(std::string(what) + " has " + std::to_string(per_row.rows->count) +
                          " rows but Y has " + std::to_string(count));
  }
  return per_row;
}

void FitRows(const tarnex::FitProblem& shape, const Rows& y, const PerRow& sigma,
             const PerRow& start, const tarnex::FitOptions& options, std::size_t jobs,
             std::vector<tarnex::FitResult>& fits) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < y.count; i = next++) {
      tarnex::FitProblem problem = shape;
      problem.y = y.Row(i);
      problem.sigma = sigma.Row(i);
      if (!start.Empty()) problem.start = start.Row(i);
      fits[i] = tarnex::Fit(problem, options);
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < jobs; ++t) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
}

py::dict Collect(const std::vector<tarnex::FitResult>& fits, std::size_t n) {
  const auto rows = static_cast<py::ssize_t>(fits.size());
  const auto width = static_cast<py::ssize_t>(n);
  py::array_t<double> values({rows, width});
  py::array_t<double> errors({rows, width});
  py::array_t<double> chi_square(rows);
  py::array_t<bool> converged(rows);
  py::array_t<int> iterations(rows);
  py::array_t<int8_t> at_bound({rows, width});
  py::list termination;
  std::optional<std::size_t> refused;
  for (std::size_t i = 0; i < fits.size(); ++i) {
    const tarnex::FitResult& fit = fits[i];
    for (std::size_t k = 0; k < n; ++k) {
      const bool have = k < fit.parameters.size();
      values.mutable_data()[i * n + k] = have ? fit.parameters[k].value : std::nan("");
      errors.mutable_data()[i * n + k] = have ? fit.parameters[k].error : std::nan("");
      const tarnex::AtBound at = have ? fit.parameters[k].at_bound : tarnex::AtBound::kNone;
      at_bound.mutable_data()[i * n + k] =
          at == tarnex::AtBound::kLower ? -1 : at == tarnex::AtBound::kUpper ? 1 : 0;
    }
    chi_square.mutable_data()[i] = fit.chi_square;
    converged.mutable_data()[i] = fit.converged();
    iterations.mutable_data()[i] = fit.iterations;
    termination.append(tarnex::TerminationKey(fit.termination));
    if (!refused && fit.termination == tarnex::Termination::kInvalidInput) refused = i;
  }
  py::dict result;
  result["values"] = values;
  result["errors"] = errors;
  result["chi_square"] = chi_square;
  result["converged"] = converged;
  result["iterations"] = iterations;
  result["at_bound"] = at_bound;
  result["termination"] = termination;
  if (refused) {
    result["refused_row"] = *refused;
    result["refusal"] = fits[*refused].message;
  }
  return result;
}

}  // namespace

void BindFitMany(py::module_& module) {
  module.def(
      "fit_many",
      [](int model, const std::string& formula, const std::optional<tarnex::Expression>& expression,
         const std::map<std::string, DoubleArray>& columns, const DoubleArray& x,
         const DoubleArray& y, const std::optional<DoubleArray>& sigma, const DoubleArray& start,
         const std::vector<std::pair<std::string, double>>& named_start,
         const std::vector<int>& fixed, const std::vector<std::string>& fixed_names,
         const std::vector<std::tuple<int, double, double>>& bounds, const std::string& errors,
         const std::optional<std::string>& derivatives,
         const std::optional<std::string>& driver, std::optional<double> tolerance,
         std::optional<int> max_iterations, std::optional<int> jobs) {
        tarnex::FitOptions options =
            MakeOptions(errors, derivatives, driver, tolerance, max_iterations);
        options.statistics = false;  // none of them is in the result
        if (jobs && (*jobs < 1 || *jobs > kMaxJobs)) {
          throw py::value_error("jobs must be 1 to " + std::to_string(kMaxJobs));
        }
        // The expression's compiled program is shared by every row's problem.
        tarnex::FitProblem shape = ProblemShape(
            ModelArguments{model, formula, expression, columns}, x, named_start, fixed, fixed_names);
        for (const auto& [k, lower, upper] : bounds) shape.bounds.push_back({k, lower, upper});
        const Rows rows = AsRows(y, "Y");
        const PerRow sigmas = sigma ? AsPerRow(*sigma, rows.count, "sigma") : PerRow{};
        const PerRow starts = AsPerRow(start, rows.count, "start");
        const std::size_t n = expression    ? expression->parameters().size()
                              : starts.rows ? starts.rows->width
                                            : starts.shared.size();
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t threads = std::max<std::size_t>(
            1, std::min<std::size_t>(jobs ? static_cast<std::size_t>(*jobs) : cores, rows.count));
        std::vector<tarnex::FitResult> fits(rows.count);
        {
          py::gil_scoped_release release;
          FitRows(shape, rows, sigmas, starts, options, threads, fits);
        }
        return Collect(fits, n);
      },
      py::arg("model"), py::arg("formula"), py::arg("expression"), py::arg("columns"),
      py::arg("x"), py::arg("y"), py::arg("sigma"), py::arg("start"), py::arg("named_start"),
      py::arg("fixed"), py::arg("fixed_names"), py::arg("bounds"), py::arg("errors"),
      py::arg("derivatives"), py::arg("driver"), py::arg("tolerance"), py::arg("max_iterations"),
      py::arg("jobs"),
      "One fit per row of y; start and sigma 1-D (shared) or 2-D (per row), or the start by "
      "name (named_start, with an empty start); bounds (one-based, low, high) shared by the "
      "rows. at_bound: -1 where a parameter ended at its lower bound, 1 at its upper one.");
}

}  // namespace tarnex_python
