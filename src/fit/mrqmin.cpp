// MRQMIN: one Levenberg-Marquardt iteration per call.
//
// A negative damping factor starts a fit (complete the selection list, sum the
// curvature at p) and then iterates once; a positive one iterates (solve the
// damped system, try the step, accept or reject it); zero closes the fit (invert
// the undamped curvature and spread it into the covariance of all parameters).
// Kept between calls, in FitState: the previous chi-square, the gradient and the
// trial vector; the step vector is written before it is read in every call. The
// model is a numbered one (FUNCS) for the exported routine, or any point model.
#include "fit/mrqmin.h"

#include "fit/lmcovs.h"
#include "fit/lmcurv.h"
#include "fit/lmsolv.h"
#include "fit/points_check.h"

#include <cmath>
#include <cstdint>
#include <variant>

#include "ground/codes.h"
#include "ground/limits.h"
#include "ground/matrix.h"
#include "ground/wide_instructions.h"
#include "models/builtin_models.h"

namespace tarnex {
namespace {

// Single-precision constants of the damping, widened to double.
constexpr double kDampingStart = 0.001f;
static_assert(kDampingStart == 0.0010000000474974513);
constexpr double kDampingDown = 0.1f;
static_assert(kDampingDown == 0.10000000149011612);
constexpr double kDampingUp = 10.0;

// The arguments of one call, read once where they are inputs.
struct Call {
  const double* x;
  const double* y;
  const double* sigma;
  double* covariance;  // V
  int16_t points;      // N
  double* p;
  int16_t n;
  int16_t* selection;  // L
  int16_t m;
  double* curvature;   // H
  double& chi_square;
  double& lambda;
  const models::FitModel& model;

  int L(int j) const { return selection[j - 1]; }
};

// True when every x and y is finite and every sigma is finite with a square
// above zero (fit/points_check.h), on the widest instructions the processor
// has: the check is a fifth of a pass over the points of so cheap a model as a
// straight line.
bool PointsUsable(const Call& call) {
#if TARNEX_FIT_AVX2
  if (HasAvx2()) return fit::PointsAreUsableAvx2(call.x, call.y, call.sigma, call.points);
#endif
  return fit::PointsAreUsable(call.x, call.y, call.sigma, call.points);
}

// Counts outside 1..20 and 0..n, a negative point count, a leading dimension
// other than 20, a point that is not finite or whose sigma squares to zero, and
// a damping factor that is not finite are refused before anything is written.
// Calls that do not start a fit use the selection list as it is, so its fitted
// entries must lie in 1..n; a starting call checks them as it completes it.
// Models 5 and 6 read p(1) and p(2) whatever n is, so they need n >= 2 to stay
// inside the host's parameter vector.
[[nodiscard]] ErrorCode CheckLimits(const Call& call, int16_t ld) {
  if (call.n < 1 || call.n > kMaxParameters) return ErrorCode::kLimits;
  if (const auto* numbered = std::get_if<models::NumberedModel>(&call.model)) {
    const Model model = models::SelectModel(numbered->number);
    const bool two_parameter_model = model == Model::kInverseSquare || model == Model::kLine;
    if (two_parameter_model && call.n < 2) return ErrorCode::kLimits;
  }
  if (call.m < 0 || call.m > call.n) return ErrorCode::kLimits;
  if (call.points < 0 || ld != kLeadingDimension) return ErrorCode::kLimits;
  if (!std::isfinite(call.lambda)) return ErrorCode::kLimits;
  if (!PointsUsable(call)) return ErrorCode::kLimits;
  if (!(call.lambda < 0.0)) {
    for (int j = 1; j <= call.m; ++j) {
      if (call.L(j) < 1 || call.L(j) > call.n) return ErrorCode::kLimits;
    }
  }
  return ErrorCode::kOk;
}

// Appends the parameters missing from L(1..m), in ascending order. An index
// named twice, or one outside 1..n (which leaves too many missing), is code 1;
// the indices appended until then stay.
[[nodiscard]] ErrorCode CompleteSelection(const Call& call) {
  int next = call.m + 1;
  for (int j = 1; j <= call.n; ++j) {
    int count = 0;
    for (int i = 1; i <= call.m; ++i) count += call.L(i) == j ? 1 : 0;
    if (count > 1) return ErrorCode::kBadSelection;
    if (count == 0) {
      if (next > call.n) return ErrorCode::kBadSelection;
      call.selection[next - 1] = static_cast<int16_t>(j);
      ++next;
    }
  }
  return next == call.n + 1 ? ErrorCode::kOk : ErrorCode::kBadSelection;
}

// The starting call: selection list, damping, curvature and gradient at p.
[[nodiscard]] ErrorCode StartFit(fit::FitState& fit, const Call& call) {
  if (const ErrorCode code = CompleteSelection(call); code != ErrorCode::kOk) return code;
  call.lambda = kDampingStart;
  const ErrorCode code =
      LMCURV(fit, call.model, call.x, call.y, call.sigma, call.points, call.p, call.n,
             call.selection, call.m, call.curvature, fit.gradient.data(), kLeadingDimension,
             call.chi_square);
  if (code != ErrorCode::kOk) return code;
  fit.previous_chi_square = call.chi_square;
  for (int k = 0; k < call.n; ++k) fit.trial[k] = call.p[k];
  return ErrorCode::kOk;
}

// V = H with its diagonal times (1 + lambda), d = g; then solve in place: V
// becomes the inverse of the damped matrix and d the step.
[[nodiscard]] ErrorCode SolveDampedSystem(fit::FitState& fit, const Call& call) {
  if (call.m >= 1) {
    const double factor = 1.0 + call.lambda;
    for (int j = 1; j <= call.m; ++j) fit.step[j - 1] = fit.gradient[j - 1];
    for (int j = 1; j <= call.m; ++j) {
      for (int k = 1; k <= call.m; ++k) At(call.covariance, j, k) = At(call.curvature, j, k);
      At(call.covariance, j, j) = At(call.curvature, j, j) * factor;
    }
  }
  return LMSOLV(call.covariance, call.m, kLeadingDimension, fit.step.data(), 1);
}

// Sums the curvature at q = p + d (fitted entries), into V and d, and keeps the
// trial point if its chi-square is strictly lower.
[[nodiscard]] ErrorCode TryStep(fit::FitState& fit, const Call& call) {
  for (int j = 1; j <= call.m; ++j) {
    fit.trial[call.L(j) - 1] = call.p[call.L(j) - 1] + fit.step[j - 1];
  }
  const ErrorCode code =
      LMCURV(fit, call.model, call.x, call.y, call.sigma, call.points, fit.trial.data(),
             call.n, call.selection, call.m, call.covariance, fit.step.data(),
             kLeadingDimension, call.chi_square);
  if (code != ErrorCode::kOk) return code;  // chi-square is left as the pass ended
  if (call.chi_square < fit.previous_chi_square) {
    call.lambda = kDampingDown * call.lambda;
    fit.previous_chi_square = call.chi_square;
    for (int j = 1; j <= call.m; ++j) {
      fit.gradient[j - 1] = fit.step[j - 1];
      for (int k = 1; k <= call.m; ++k) At(call.curvature, j, k) = At(call.covariance, j, k);
      call.p[call.L(j) - 1] = fit.trial[call.L(j) - 1];
    }
  } else {
    call.lambda = kDampingUp * call.lambda;
    call.chi_square = fit.previous_chi_square;
  }
  return ErrorCode::kOk;
}

[[nodiscard]] ErrorCode Iterate(fit::FitState& fit, const Call& call, int16_t ld) {
  if (const ErrorCode code = CheckLimits(call, ld); code != ErrorCode::kOk) return code;
  if (call.lambda < 0.0) {
    if (const ErrorCode code = StartFit(fit, call); code != ErrorCode::kOk) return code;
  }
  if (const ErrorCode code = SolveDampedSystem(fit, call); code != ErrorCode::kOk) return code;
  if (call.lambda == 0.0) {
    LMCOVS(call.covariance, kLeadingDimension, call.n, call.selection, call.m);
    return ErrorCode::kOk;
  }
  return TryStep(fit, call);
}

void Run(fit::FitState& fit, const models::FitModel& model, const double* x, const double* y,
         const double* sigma, double* covariance, const int16_t* points, double* p,
         const int16_t* n, int16_t* selection, const int16_t* m, double* curvature,
         const int16_t* ld, double* chi_square, double* lambda, int16_t* error) {
  const Call call{x,  y,         sigma,       covariance, *points, p,    *n,
                  selection, *m, curvature, *chi_square, *lambda, model};
  *error = static_cast<int16_t>(Iterate(fit, call, *ld));
}

}  // namespace

void MRQMIN(fit::FitState& fit, models::ModelState& models, const double* x, const double* y,
            const double* sigma, double* covariance, const int16_t* points, double* p,
            const int16_t* n, int16_t* selection, const int16_t* m, double* curvature,
            const int16_t* ld, double* chi_square, double* lambda, const int16_t* model,
            char* formula, int16_t* error) {
  *error = static_cast<int16_t>(ErrorCode::kOk);
  const models::FitModel numbered = models::NumberedModel{&models, *model, formula};
  Run(fit, numbered, x, y, sigma, covariance, points, p, n, selection, m, curvature, ld,
      chi_square, lambda, error);
}

void MRQMIN(fit::FitState& fit, const models::FitModel& model, const double* x,
            const double* y, const double* sigma, double* covariance, const int16_t* points,
            double* p, const int16_t* n, int16_t* selection, const int16_t* m,
            double* curvature, const int16_t* ld, double* chi_square, double* lambda,
            int16_t* error) {
  *error = static_cast<int16_t>(ErrorCode::kOk);
  Run(fit, model, x, y, sigma, covariance, points, p, n, selection, m, curvature, ld,
      chi_square, lambda, error);
}

}  // namespace tarnex
