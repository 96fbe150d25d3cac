// FitResult: its accessors, and how a session's outcome becomes one (errors
// from the scaled covariance, correlation from it). Keeps nothing between calls.
#include "api/result_assembly.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/model_adapters.h"
#include "api/statistics.h"
#include "ground/codes.h"
#include "ground/matrix.h"
#include "tarnex/report.h"

namespace tarnex {
namespace api {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string Meaning(int16_t code) { return code != 0 ? std::string(CodeMeaning(code)) : ""; }

void SetOutcome(const SessionOutcome& outcome, FitResult& result) {
  result.termination = outcome.termination;
  result.error_code = outcome.error_code;
  result.error_meaning = Meaning(outcome.error_code);
  result.message = outcome.message;
  result.notes = outcome.notes;
  result.formula = outcome.formula;
  result.driver = outcome.driver;
  result.iterations = outcome.iterations;
  result.model_errors = outcome.model_errors;
  result.derivatives = outcome.derivatives;
  result.polished = outcome.polished;
}

void SetStatistics(const SessionOutcome& outcome, const FitData& data, FitResult& result) {
  result.points = data.points;
  result.dof = data.points - data.m;
  result.chi_square = outcome.chi_square;
  result.reduced_chi_square = result.dof > 0 ? outcome.chi_square / result.dof : kNaN;
}

// kAuto becomes kResiduals without sigmas, kSigmas with them.
void SetErrorScaling(const FitProblem& problem, const FitOptions& options, FitResult& result) {
  result.unit_sigmas = problem.sigma.empty();
  result.error_scaling = options.error_scaling;
  if (result.error_scaling == ErrorScaling::kAuto) {
    result.error_scaling = result.unit_sigmas ? ErrorScaling::kResiduals : ErrorScaling::kSigmas;
  }
}

// The covariance row by row, scaled like the errors; NaN throughout without one.
void SetCovariance(const SessionOutcome& outcome, const FitData& data, FitResult& result) {
  const double scale =
      result.error_scaling == ErrorScaling::kResiduals ? result.reduced_chi_square : 1.0;
  const std::size_t n = static_cast<std::size_t>(data.n);
  result.covariance.assign(n * n, kNaN);
  for (int i = 1; i <= data.n; ++i) {
    for (int j = 1; j <= data.n; ++j) {
      result.covariance[(i - 1) * n + (j - 1)] =
          outcome.has_covariance ? At(outcome.covariance.data(), i, j) * scale : kNaN;
    }
  }
}

// fixed[k] for k = 1..n: p(k) is not among the fitted ones.
std::vector<bool> FixedParameters(const FitData& data) {
  std::vector<bool> fixed(static_cast<std::size_t>(data.n) + 1, true);
  for (int j = 0; j < data.m; ++j) fixed[static_cast<std::size_t>(data.Selected(j))] = false;
  return fixed;
}

// Named as the problem names them (an expression's or a callable's own names),
// the rest as the model's.
void SetParameters(const SessionOutcome& outcome, const std::vector<bool>& fixed,
                   const FitProblem& problem, int16_t n, FitResult& result) {
  result.parameters.assign(static_cast<std::size_t>(n), FittedParameter{});
  std::vector<std::string> names = ParameterNames(problem);
  if (names.size() < static_cast<std::size_t>(n)) {
    const std::vector<std::string> model_names = ParameterNames(result.model, n);
    names.insert(names.end(), model_names.begin() + static_cast<std::ptrdiff_t>(names.size()),
                 model_names.end());
  }
  for (int i = 1; i <= n; ++i) {
    FittedParameter& parameter = result.parameters[static_cast<std::size_t>(i - 1)];
    parameter.name = std::move(names[static_cast<std::size_t>(i - 1)]);
    parameter.value = outcome.p[i];
    parameter.fixed = fixed[static_cast<std::size_t>(i)];
    parameter.error = parameter.fixed ? 0.0 : std::sqrt(result.Covariance(i, i));
  }
}

// A fitted parameter that ended exactly on a bound of its own.
void SetActiveBounds(const FitProblem& problem, FitResult& result) {
  for (const Bound& bound : problem.bounds) {
    FittedParameter& parameter = result.parameters[static_cast<std::size_t>(bound.parameter - 1)];
    if (parameter.fixed) continue;
    if (parameter.value == bound.lower) parameter.at_bound = AtBound::kLower;
    if (parameter.value == bound.upper) parameter.at_bound = AtBound::kUpper;
  }
}

// NaN in the rows and columns of fixed parameters.
void SetCorrelation(const std::vector<bool>& fixed, int16_t n, FitResult& result) {
  const std::size_t size = static_cast<std::size_t>(n);
  result.correlation.assign(size * size, kNaN);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      if (fixed[static_cast<std::size_t>(i)] || fixed[static_cast<std::size_t>(j)]) continue;
      result.correlation[(i - 1) * size + (j - 1)] =
          i == j ? 1.0
                 : result.Covariance(i, j) /
                       std::sqrt(result.Covariance(i, i) * result.Covariance(j, j));
    }
  }
}

constexpr int16_t kPointModelFailure = static_cast<int16_t>(ErrorCode::kBadModel);

// The fitted model at the data points (NaN where it fails): an expression or a
// callable through its adapter, a numbered model through FUNCS.
std::vector<double> FittedValues(const FitProblem& problem, std::vector<double> p) {
  const std::unique_ptr<ModelAdapter> adapter = MakeModelAdapter(problem);
  if (!adapter) return EvaluateModel(problem.model, problem.formula, p, problem.x);
  std::vector<double> values(problem.x.size(), kNaN);
  for (std::size_t i = 0; i < problem.x.size(); ++i) {
    double value = 0.0;
    if ((*adapter)(i, problem.x[i], p.data(), static_cast<int16_t>(p.size()), value,
                   nullptr) == ErrorCode::kOk) {
      values[i] = value;
    }
  }
  return values;
}

// The intervals, R squared, the chi-square's probability and the peaks.
void SetStatisticsForPapers(const FitProblem& problem, FitResult& result) {
  const double t = StudentT975(result.dof);
  std::vector<double> values;
  for (FittedParameter& parameter : result.parameters) {
    const bool defined = !parameter.fixed && result.dof > 0;
    parameter.ci95_low = defined ? parameter.value - t * parameter.error : kNaN;
    parameter.ci95_high = defined ? parameter.value + t * parameter.error : kNaN;
    values.push_back(parameter.value);
  }
  result.r_squared = RSquared(problem.y, FittedValues(problem, values));
  result.p_value = result.unit_sigmas ? kNaN : ChiSquareProbability(result.chi_square, result.dof);
  // An expression's or a callable's parameters are not a built-in sum's groups.
  if (!problem.expression && !problem.callable) result.peaks = Peaks(result);
}

}  // namespace

namespace {

// A fit whose scaled errors are not all finite has not converged, whatever
// the loop found: with residual scaling and no degrees of freedom, the errors
// are 0/0.
void RefuseNonFiniteErrors(FitResult& result) {
  if (!result.converged()) return;
  for (const FittedParameter& parameter : result.parameters) {
    if (parameter.fixed || std::isfinite(parameter.error)) continue;
    result.termination = Termination::kNonFinite;
    result.message = result.dof == 0 && result.error_scaling == ErrorScaling::kResiduals
                         ? "a standard error is not finite: no degrees of freedom to scale the "
                           "errors by the residuals (give sigmas, or more points)"
                         : "a standard error is not finite";
    return;
  }
}

}  // namespace

void AssembleResult(const SessionOutcome& outcome, const FitData& data,
                    const FitProblem& problem, const FitOptions& options, FitResult& result) {
  SetOutcome(outcome, result);
  SetStatistics(outcome, data, result);
  SetErrorScaling(problem, options, result);
  SetCovariance(outcome, data, result);
  const std::vector<bool> fixed = FixedParameters(data);
  SetParameters(outcome, fixed, problem, data.n, result);
  if (problem.expression) result.expression = problem.expression->reading();
  result.callable = !problem.expression && problem.callable;
  SetActiveBounds(problem, result);
  // The one code a point model fails with (a formula's exact model too, which
  // passes the library's own codes on): its meaning for the library's models
  // does not fit it.
  if (((problem.expression || problem.callable || problem.model == Model::kFormula) &&
       outcome.error_code == kPointModelFailure) ||
      outcome.not_finite_failure) {
    result.error_meaning = "the model's value or a derivative is not finite";
  }
  SetCorrelation(fixed, data.n, result);
  RefuseNonFiniteErrors(result);
  if (options.statistics) SetStatisticsForPapers(problem, result);
}

void AssembleRefusal(const Refusal& refusal, FitResult& result) {
  result.termination = Termination::kInvalidInput;
  result.point = refusal.point;
  result.error_code = refusal.code;
  result.error_meaning = Meaning(refusal.code);
  result.message = refusal.point != 0
                       ? "point " + std::to_string(refusal.point) + ": " + refusal.message
                       : refusal.message;
}

}  // namespace api

void AddStatistics(const FitProblem& problem, FitResult& result) {
  if (result.termination != Termination::kInvalidInput) api::SetStatisticsForPapers(problem, result);
}

double FitResult::Covariance(int row, int col) const {
  const std::size_t n = parameters.size();
  return covariance[static_cast<std::size_t>(row - 1) * n + static_cast<std::size_t>(col - 1)];
}

double FitResult::Correlation(int row, int col) const {
  const std::size_t n = parameters.size();
  return correlation[static_cast<std::size_t>(row - 1) * n + static_cast<std::size_t>(col - 1)];
}

}  // namespace tarnex
