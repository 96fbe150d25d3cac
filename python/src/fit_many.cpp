// _tarnex.fit_many: one fit per row of a 2-D array of ordinates, on a pool of
// threads with the GIL released. Each row is a FitProblem of its own, built as
// fit() builds it, and fitted by Fit() on an engine of its own, so a row's
// result is the one-by-one fit's, bit for bit, whatever the thread count. Rows
// are handed out in order from one counter; results land at their row's index.
// The bounds, like the model and the fixed parameters, are every row's.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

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

// The result arrays, made before the fits (with the GIL held) and filled by
// the threads as each row's fit ends, so that no row's FitResult outlives its
// fit: the threads free them as they go, where keeping them all for a pass at
// the end made that pass, serial, a fifth of a many-threaded run.
class Outputs {
 public:
  Outputs(std::size_t rows, std::size_t n)
      : n_(n),
        values_({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(n)}),
        errors_({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(n)}),
        at_bound_({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(n)}),
        chi_square_(static_cast<py::ssize_t>(rows)),
        converged_(static_cast<py::ssize_t>(rows)),
        iterations_(static_cast<py::ssize_t>(rows)),
        termination_(rows),
        values_data_(values_.mutable_data()),
        errors_data_(errors_.mutable_data()),
        at_bound_data_(at_bound_.mutable_data()),
        chi_square_data_(chi_square_.mutable_data()),
        converged_data_(converged_.mutable_data()),
        iterations_data_(iterations_.mutable_data()) {}

  // Row i's outcome; called by the threads, each row once, without the GIL.
  void Store(std::size_t i, const tarnex::FitResult& fit) {
    for (std::size_t k = 0; k < n_; ++k) {
      const bool have = k < fit.parameters.size();
      values_data_[i * n_ + k] = have ? fit.parameters[k].value : std::nan("");
      errors_data_[i * n_ + k] = have ? fit.parameters[k].error : std::nan("");
      const tarnex::AtBound at = have ? fit.parameters[k].at_bound : tarnex::AtBound::kNone;
      at_bound_data_[i * n_ + k] =
          at == tarnex::AtBound::kLower ? -1 : at == tarnex::AtBound::kUpper ? 1 : 0;
    }
    chi_square_data_[i] = fit.chi_square;
    converged_data_[i] = fit.converged();
    iterations_data_[i] = fit.iterations;
    termination_[i] = fit.termination;
    if (fit.termination == tarnex::Termination::kInvalidInput) {
      const std::lock_guard<std::mutex> lock(refusal_mutex_);
      if (!refused_ || i < *refused_) {  // the first refused row, whatever the order
        refused_ = i;
        refusal_ = fit.message;
      }
    }
  }

  // With the GIL held, after the fits.
  py::dict Collect() const {
    py::list termination;
    std::map<tarnex::Termination, py::str> keys;  // one string object per word
    for (const tarnex::Termination t : termination_) {
      auto key = keys.find(t);
      if (key == keys.end()) key = keys.emplace(t, py::str(tarnex::TerminationKey(t))).first;
      termination.append(key->second);
    }
    py::dict result;
    result["values"] = values_;
    result["errors"] = errors_;
    result["chi_square"] = chi_square_;
    result["converged"] = converged_;
    result["iterations"] = iterations_;
    result["at_bound"] = at_bound_;
    result["termination"] = termination;
    if (refused_) {
      result["refused_row"] = *refused_;
      result["refusal"] = refusal_;
    }
    return result;
  }

 private:
  std::size_t n_;
  py::array_t<double> values_, errors_;
  py::array_t<int8_t> at_bound_;
  py::array_t<double> chi_square_;
  py::array_t<bool> converged_;
  py::array_t<int> iterations_;
  std::vector<tarnex::Termination> termination_;
  // Taken while the GIL is held: the threads write through these alone.
  double* values_data_;
  double* errors_data_;
  int8_t* at_bound_data_;
  double* chi_square_data_;
  bool* converged_data_;
  int* iterations_data_;
  std::mutex refusal_mutex_;
  std::optional<std::size_t> refused_;
  std::string refusal_;
};

void FitRows(const tarnex::FitProblem& shape, const Rows& y, const PerRow& sigma,
             const PerRow& start, const tarnex::FitOptions& options, std::size_t jobs,
             Outputs& outputs) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < y.count; i = next++) {
      tarnex::FitProblem problem = shape;
      problem.y = y.Row(i);
      problem.sigma = sigma.Row(i);
      if (!start.Empty()) problem.start = start.Row(i);
      outputs.Store(i, tarnex::Fit(problem, options));
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < jobs; ++t) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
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
        if (sigma && rows.count != 0) {
          RefuseEmptySigma(shape.x.size(), rows.width,
                           sigmas.rows ? sigmas.rows->width : sigmas.shared.size(), "row 0: ");
        }
        const PerRow starts = AsPerRow(start, rows.count, "start");
        const std::size_t n = expression    ? expression->parameters().size()
                              : starts.rows ? starts.rows->width
                                            : starts.shared.size();
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t threads = std::max<std::size_t>(
            1, std::min<std::size_t>(jobs ? static_cast<std::size_t>(*jobs) : cores, rows.count));
        Outputs outputs(rows.count, n);
        {
          py::gil_scoped_release release;
          FitRows(shape, rows, sigmas, starts, options, threads, outputs);
        }
        return outputs.Collect();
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
