// Fit(): a whole fit as a host runs it against the library, on an engine of its own.
//
// The convergence rule. After every accepted step (and after the initialising
// call) the fit asks how much a full Gauss-Newton step from the best point could
// still gain: gain = gt H^-1 g, with the curvature H and gradient g that the engine
// keeps for that point. When the gain is below tolerance x chi-square (plus a floor
// at the rounding level of the data) the fit has settled and stops at once, before
// the damping factor climbs through a run of rejected steps. Where the engine is
// still far from the minimum, as in a long curved valley where the damping factor
// goes up and down for many calls, the gain stays large and the fit goes on.
// A damping factor above 1e12 means that no step is accepted any more.
//
// A model error at a trial point (the engine returns the code, leaving p, H, g and
// the previous chi-square as they were) counts as a rejected step: chi-square is
// restored, the damping factor times 10, and the fit goes on. A failure at the
// starting point, or one that lasts until the damping factor runs away, ends it.
//
// Formula fits: the engine's derivatives are forward differences, which limit the
// covariance to five or six correct digits. With Derivatives::kAccurate the fit
// therefore recomputes the curvature from Richardson-extrapolated central
// differences of the same formula, evaluated by the library's evaluator on the
// fit's own engine, polishes the parameters with Gauss-Newton steps on it, and
// takes the covariance from its inverse.
#include "tarnex/fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "api/engine.h"
#include "api/small_matrix.h"
#include "api/validation.h"
#include "fit/mrqmin.h"
#include "ground/codes.h"
#include "ground/matrix.h"
#include "library/library_state.h"
#include "text/case.h"

namespace tarnex {
namespace {

using api::ParameterVector;
using api::SmallVector;
using api::SquareMatrix;

constexpr double kRunawayDamping = 1e12;
// Forward differences settle no better than this (relative gain).
constexpr double kForwardDifferenceTolerance = 1e-10;
// Gains below this fraction of sum w y^2 are rounding noise.
constexpr double kRoundingFloor = 1e-28;
constexpr int kPolishSteps = 10;
// Gauss-Newton steps on accurate derivatives converge fast near the minimum, so
// the polish goes further than the engine's stop rule at little cost.
constexpr double kPolishTolerance = 1e-4;
constexpr double kRichardsonStep = 1e-4;  // relative step of the widest central difference
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class FitSession {
 public:
  FitSession(const FitProblem& problem, const FitOptions& options)
      : problem_(problem),
        options_(options),
        engine_(static_cast<int16_t>(problem.model), api::MakeFormulaText(problem.formula)),
        points_(static_cast<int16_t>(problem.x.size())),
        n_(static_cast<int16_t>(problem.start.size())) {
    if (problem.model == Model::kFormula) CASE(engine_.formula().data());
    if (problem.sigma.empty()) unit_sigmas_.assign(problem.x.size(), 1.0);
    sigma_ = problem.sigma.empty() ? unit_sigmas_.data() : problem.sigma.data();
    std::vector<bool> fixed(static_cast<std::size_t>(n_) + 1, false);
    for (const int k : problem.fixed) fixed[static_cast<std::size_t>(k)] = true;
    for (int k = 1; k <= n_; ++k) {
      p_[k] = problem.start[static_cast<std::size_t>(k - 1)];
      if (!fixed[static_cast<std::size_t>(k)]) selection_[static_cast<std::size_t>(m_++)] =
          static_cast<int16_t>(k);
    }
    double scale = 0.0;
    for (int16_t i = 0; i < points_; ++i) {
      scale += problem.y[i] * problem.y[i] / (sigma_[i] * sigma_[i]);
    }
    floor_ = kRoundingFloor * scale;
    tolerance_ = problem.model == Model::kFormula
                     ? std::max(options.tolerance, kForwardDifferenceTolerance)
                     : options.tolerance;
  }

  void Run(FitResult& result) {
    if (Initialise()) {
      Iterate();
      Close();
      if (problem_.model == Model::kFormula && options_.derivatives == Derivatives::kAccurate &&
          (termination_ == Termination::kConverged ||
           termination_ == Termination::kDampingRunaway)) {
        Polish(result);
      }
    }
    Report(result);
  }

 private:
  int16_t CallMrqmin() {
    int16_t error = 0;
    MRQMIN(engine_.state().fit, engine_.state().models, problem_.x.data(), problem_.y.data(), sigma_, covariance_.data(),
           &points_, p_.data(), &n_, selection_.data(), &m_, curvature_.data(), &kLd,
           &chi_square_, &lambda_, &model_, engine_.formula().data(), &error);
    return error;
  }

  void Stop(Termination termination, int16_t code, std::string message) {
    termination_ = termination;
    error_code_ = code;
    message_ = std::move(message);
  }

  // The initialising call, which also makes the first iteration.
  bool Initialise() {
    lambda_ = -1.0;
    const int16_t code = CallMrqmin();
    iterations_ = 1;
    if (code == 0) {
      best_chi_square_ = chi_square_;
      return true;
    }
    best_chi_square_ = kNaN;  // no chi-square belongs to a start that fails
    if (!IsStepRejectable(code)) {
      Stop(Termination::kModelError, code, "at the starting values");
      return false;
    }
    // The code came from the starting point or from the first trial point.
    ParameterVector start = p_;
    for (int16_t i = 0; i < points_; ++i) {
      double value = 0.0;
      const int16_t at_start = engine_.Value(problem_.x[i], start, n_, &value);
      if (at_start != 0) {
        Stop(Termination::kModelError, at_start,
             "the model fails at the starting values, at point " + std::to_string(i + 1) +
                 " (x = " + FormatNumber(problem_.x[i]) + ")");
        return false;
      }
    }
    best_chi_square_ = chi_square_ = ChiSquare(start).value_or(kNaN);
    lambda_ *= 10.0;  // the first trial step counts as rejected
    ++model_errors_;
    return true;
  }

  void Iterate() {
    if (Settled()) {
      termination_ = Termination::kConverged;
      return;
    }
    int16_t last_model_code = 0;
    while (iterations_ < options_.max_iterations) {
      const double before = lambda_;
      const int16_t code = CallMrqmin();
      ++iterations_;
      if (code != 0 && !IsStepRejectable(code)) {
        Stop(Termination::kModelError, code, "");
        return;
      }
      if (code != 0) {
        // The trial point failed; the engine kept the best point. Reject the step.
        chi_square_ = best_chi_square_;
        lambda_ *= 10.0;
        ++model_errors_;
        last_model_code = code;
        if (lambda_ > kRunawayDamping) {
          Stop(Termination::kModelError, code,
               "the model fails at every trial point near the best parameters");
          return;
        }
        continue;
      }
      if (lambda_ < before) {
        best_chi_square_ = chi_square_;
        last_model_code = 0;
        if (Settled()) {
          termination_ = Termination::kConverged;
          return;
        }
      } else if (lambda_ > kRunawayDamping) {
        Stop(Termination::kDampingRunaway, last_model_code, "");
        return;
      }
    }
    Stop(Termination::kIterationLimit, 0, "");
  }

  bool Settled() {
    const double gain = api::GaussNewtonGain(curvature_.data(), m_,
                                             engine_.state().fit.gradient.data());
    return gain <= tolerance_ * best_chi_square_ + floor_;
  }

  // The closing call: the covariance in natural parameter order.
  void Close() {
    double saved_lambda = lambda_;
    lambda_ = 0.0;
    const int16_t code = CallMrqmin();
    lambda_ = saved_lambda;
    has_covariance_ = code == 0;
    if (code != 0 && termination_ == Termination::kConverged) {
      Stop(Termination::kModelError, code, "at the closing call, computing the covariance");
    }
  }

  // Chi-square at p, summed in the engine's order. Nothing when the model fails.
  std::optional<double> ChiSquare(ParameterVector& p) {
    double chi_square = 0.0;
    for (int16_t i = 0; i < points_; ++i) {
      double value = 0.0;
      if (engine_.Value(problem_.x[i], p, n_, &value) != 0) return std::nullopt;
      const double w = 1.0 / (sigma_[i] * sigma_[i]);
      const double r = problem_.y[i] - value;
      chi_square = chi_square + (r * r) * w;
    }
    return chi_square;
  }

  // Central difference of the model value in parameter k with step h.
  std::optional<double> CentralDifference(double x, ParameterVector& p, int k, double h) {
    const double saved = p[k];
    const double up = saved + h;
    const double down = saved - h;
    double high = 0.0;
    double low = 0.0;
    p[k] = up;
    const int16_t code_up = engine_.Value(x, p, n_, &high);
    p[k] = down;
    const int16_t code_down = engine_.Value(x, p, n_, &low);
    p[k] = saved;
    if (code_up != 0 || code_down != 0) return std::nullopt;
    return (high - low) / (up - down);
  }

  // Richardson extrapolation of three central differences (steps h, h/2, h/4):
  // the h^2 and h^4 error terms cancel. The relative step is small enough for a
  // location parameter a hundred times its width (a peak centre), large enough
  // that rounding costs no more than some 1e-12 of a rate or an amplitude.
  std::optional<double> Derivative(double x, ParameterVector& p, int k) {
    const double h = p[k] != 0.0 ? kRichardsonStep * std::abs(p[k]) : kRichardsonStep;
    const std::optional<double> d1 = CentralDifference(x, p, k, h);
    const std::optional<double> d2 = CentralDifference(x, p, k, 0.5 * h);
    const std::optional<double> d3 = CentralDifference(x, p, k, 0.25 * h);
    if (!d1 || !d2 || !d3) return std::nullopt;
    const double r1 = (4.0 * *d2 - *d1) / 3.0;
    const double r2 = (4.0 * *d3 - *d2) / 3.0;
    return (16.0 * r2 - r1) / 15.0;
  }

  // Curvature, gradient and chi-square at p from accurate derivatives.
  bool AccurateSums(ParameterVector& p, SquareMatrix& h, SmallVector& g, double& chi_square) {
    h.fill(0.0);
    g.fill(0.0);
    chi_square = 0.0;
    SmallVector d{};
    for (int16_t i = 0; i < points_; ++i) {
      double value = 0.0;
      if (engine_.Value(problem_.x[i], p, n_, &value) != 0) return false;
      for (int j = 0; j < m_; ++j) {
        const std::optional<double> derivative =
            Derivative(problem_.x[i], p, selection_[static_cast<std::size_t>(j)]);
        if (!derivative) return false;
        d[static_cast<std::size_t>(j)] = *derivative;
      }
      const double w = 1.0 / (sigma_[i] * sigma_[i]);
      const double r = problem_.y[i] - value;
      for (int j = 1; j <= m_; ++j) {
        const double t = d[static_cast<std::size_t>(j - 1)] * w;
        for (int k = 1; k <= j; ++k) At(h.data(), j, k) += t * d[static_cast<std::size_t>(k - 1)];
        g[static_cast<std::size_t>(j - 1)] += r * t;
      }
      chi_square = chi_square + (r * r) * w;
    }
    for (int j = 2; j <= m_; ++j) {
      for (int k = 1; k < j; ++k) At(h.data(), k, j) = At(h.data(), j, k);
    }
    return true;
  }

  // Gauss-Newton steps on the accurate curvature, then its inverse as covariance.
  void Polish(FitResult& result) {
    ParameterVector p = p_;
    SquareMatrix h;
    SquareMatrix factor;
    SmallVector g;
    SmallVector step;
    double chi_square = 0.0;
    bool moved = false;
    bool settled = false;
    for (int pass = 0; pass <= kPolishSteps; ++pass) {
      if (!AccurateSums(p, h, g, chi_square) || !api::Cholesky(h.data(), m_, factor)) {
        result.notes.push_back(
            "the accurate derivatives failed; the covariance is the library's own");
        return;
      }
      api::CholeskySolve(factor, m_, g.data(), step.data());
      double gain = 0.0;
      for (int j = 0; j < m_; ++j) gain += g[static_cast<std::size_t>(j)] * step[static_cast<std::size_t>(j)];
      if (gain <= kPolishTolerance * options_.tolerance * chi_square + floor_) {
        settled = true;
        break;
      }
      if (pass == kPolishSteps || !TryStep(p, step, chi_square)) break;
      moved = true;
    }
    SquareMatrix inverse;
    api::CholeskyInverse(factor, m_, inverse);
    covariance_.fill(0.0);
    for (int a = 1; a <= m_; ++a) {
      for (int b = 1; b <= m_; ++b) {
        At(covariance_.data(), selection_[static_cast<std::size_t>(a - 1)],
           selection_[static_cast<std::size_t>(b - 1)]) = At(inverse.data(), a, b);
      }
    }
    has_covariance_ = true;
    p_ = p;
    best_chi_square_ = chi_square;
    derivatives_ = Derivatives::kAccurate;
    polished_ = moved;
    if (settled && termination_ == Termination::kDampingRunaway) {
      Stop(Termination::kConverged, 0, "");
    }
  }

  // A Gauss-Newton step, shortened up to three times until chi-square drops.
  bool TryStep(ParameterVector& p, const SmallVector& step, double chi_square) {
    double fraction = 1.0;
    for (int attempt = 0; attempt < 4; ++attempt, fraction *= 0.5) {
      ParameterVector trial = p;
      for (int j = 0; j < m_; ++j) {
        trial[selection_[static_cast<std::size_t>(j)]] += fraction * step[static_cast<std::size_t>(j)];
      }
      const std::optional<double> trial_chi_square = ChiSquare(trial);
      if (trial_chi_square && *trial_chi_square < chi_square) {
        p = trial;
        return true;
      }
    }
    return false;
  }

  void Report(FitResult& result) {
    result.termination = termination_;
    result.error_code = error_code_;
    result.error_meaning = error_code_ != 0 ? std::string(ErrorMeaning(error_code_)) : "";
    result.message = message_;
    result.formula = problem_.model == Model::kFormula ? api::TrimmedText(engine_.formula()) : "";
    result.iterations = iterations_;
    result.model_errors = model_errors_;
    result.points = points_;
    result.dof = points_ - m_;
    result.chi_square = best_chi_square_;
    result.reduced_chi_square = result.dof > 0 ? best_chi_square_ / result.dof : kNaN;
    result.unit_sigmas = problem_.sigma.empty();
    result.error_scaling = options_.error_scaling;
    if (result.error_scaling == ErrorScaling::kAuto) {
      result.error_scaling = result.unit_sigmas ? ErrorScaling::kResiduals : ErrorScaling::kSigmas;
    }
    result.derivatives = derivatives_;
    result.polished = polished_;
    const double scale =
        result.error_scaling == ErrorScaling::kResiduals ? result.reduced_chi_square : 1.0;
    const std::size_t n = static_cast<std::size_t>(n_);
    result.parameters.assign(n, FittedParameter{});
    result.covariance.assign(n * n, kNaN);
    result.correlation.assign(n * n, kNaN);
    std::vector<bool> fixed(n + 1, true);
    for (int j = 0; j < m_; ++j) fixed[static_cast<std::size_t>(selection_[static_cast<std::size_t>(j)])] = false;
    for (int i = 1; i <= n_; ++i) {
      for (int j = 1; j <= n_; ++j) {
        result.covariance[(i - 1) * n + (j - 1)] =
            has_covariance_ ? At(covariance_.data(), i, j) * scale : kNaN;
      }
    }
    for (int i = 1; i <= n_; ++i) {
      FittedParameter& parameter = result.parameters[static_cast<std::size_t>(i - 1)];
      parameter.value = p_[i];
      parameter.fixed = fixed[static_cast<std::size_t>(i)];
      parameter.error = parameter.fixed ? 0.0 : std::sqrt(result.Covariance(i, i));
    }
    for (int i = 1; i <= n_; ++i) {
      for (int j = 1; j <= n_; ++j) {
        if (fixed[static_cast<std::size_t>(i)] || fixed[static_cast<std::size_t>(j)]) continue;
        result.correlation[(i - 1) * n + (j - 1)] =
            i == j ? 1.0
                   : result.Covariance(i, j) /
                         std::sqrt(result.Covariance(i, i) * result.Covariance(j, j));
      }
    }
  }

  static std::string FormatNumber(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.10g", value);
    return buffer;
  }

  static constexpr int16_t kLd = kLeadingDimension;

  const FitProblem& problem_;
  const FitOptions& options_;
  api::Engine engine_;
  std::vector<double> unit_sigmas_;
  const double* sigma_ = nullptr;
  int16_t points_;
  int16_t n_;
  int16_t m_ = 0;
  int16_t model_ = static_cast<int16_t>(problem_.model);
  std::array<int16_t, kMaxParameters> selection_{};
  ParameterVector p_;
  SquareMatrix covariance_{};
  SquareMatrix curvature_{};
  double chi_square_ = 0.0;
  double best_chi_square_ = 0.0;
  double lambda_ = -1.0;
  double floor_ = 0.0;
  double tolerance_ = 0.0;
  bool has_covariance_ = false;
  Derivatives derivatives_ = Derivatives::kLibrary;
  bool polished_ = false;
  Termination termination_ = Termination::kConverged;
  int16_t error_code_ = 0;
  std::string message_;
  int iterations_ = 0;
  int model_errors_ = 0;
};

}  // namespace

double FitResult::Covariance(int row, int col) const {
  const std::size_t n = parameters.size();
  return covariance[static_cast<std::size_t>(row - 1) * n + static_cast<std::size_t>(col - 1)];
}

double FitResult::Correlation(int row, int col) const {
  const std::size_t n = parameters.size();
  return correlation[static_cast<std::size_t>(row - 1) * n + static_cast<std::size_t>(col - 1)];
}

FitResult Fit(const FitProblem& problem, const FitOptions& options) {
  FitResult result;
  result.model = problem.model;
  result.points = static_cast<int>(problem.x.size());
  if (std::optional<api::Refusal> refusal = api::CheckProblem(problem, options)) {
    result.termination = Termination::kInvalidInput;
    result.point = refusal->point;
    result.error_code = refusal->code;
    if (refusal->code != 0) result.error_meaning = std::string(ErrorMeaning(refusal->code));
    result.message = refusal->point != 0
                         ? "point " + std::to_string(refusal->point) + ": " + refusal->message
                         : refusal->message;
    return result;
  }
  FitSession session(problem, options);
  session.Run(result);
  return result;
}

std::vector<double> EvaluateModel(Model model, std::string_view formula,
                                  std::span<const double> parameters,
                                  std::span<const double> x) {
  std::vector<double> values(x.size(), kNaN);
  if (parameters.empty() || parameters.size() > static_cast<std::size_t>(kMaxParameters)) {
    return values;
  }
  api::Engine engine(static_cast<int16_t>(model), api::MakeFormulaText(formula));
  if (model == Model::kFormula) CASE(engine.formula().data());
  ParameterVector p;
  for (std::size_t k = 0; k < parameters.size(); ++k) p[static_cast<int>(k) + 1] = parameters[k];
  const auto n = static_cast<int16_t>(parameters.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    double value = 0.0;
    if (engine.Value(x[i], p, n, &value) == 0) values[i] = value;
  }
  return values;
}

}  // namespace tarnex
