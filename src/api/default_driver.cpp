// The default driver's step: scale, find the damping for the trust radius
// (LMSOLV), try (LMCURV), rate.
#include "api/default_driver.h"

#include <algorithm>
#include <cmath>

#include "fit/lmcurv.h"
#include "fit/lmsolv.h"
#include "ground/codes.h"
#include "ground/matrix.h"
#include "models/point_model.h"

namespace tarnex::api {
namespace {

constexpr int16_t kLd = kLeadingDimension;
// The damping factor is solved for a step whose scaled length is within this
// fraction of the radius, in at most kLengthIterations solves. A Gauss-Newton
// step is taken undamped only within the radius: one that reaches beyond it,
// even by less than the tolerance, leaves the region where the model was
// trusted (over the NIST problems of the tests and the benchmark's, no fit
// needs more calls for it, MGH10's fewer).
constexpr double kLengthTolerance = 0.1;
constexpr int kLengthIterations = 10;
// A radius below this fraction of the parameters' scaled length can no longer
// move them.
constexpr double kSmallestRadius = 1e-15;
// A correction reaches at most this multiple of the rejected step's scaled
// length: one that would go further has left the valley the rejected step
// overshot (without the bound, NIST MGH17 and Lanczos3 from their first starts
// end with two of their exponential terms swapped).
constexpr double kCorrectionReach = 2.0;

models::FitModel ModelOf(Engine& engine) { return engine.fit_model(); }

// p(k) at a bound, with the decrease of chi-square (along +g) pointing outward.
bool HeldAtBound(const FitData& data, double value, int k, double g) {
  const auto index = static_cast<std::size_t>(k - 1);
  return (value <= data.lower[index] && g < 0.0) || (value >= data.upper[index] && g > 0.0);
}

// The rows and columns of the free set: a matrix of order free.count.
void Reduce(const SquareMatrix& curvature, const FreeSet& free, SquareMatrix& reduced) {
  for (int r = 0; r < free.count; ++r) {
    for (int c = 0; c < free.count; ++c) {
      At(reduced.data(), r + 1, c + 1) =
          At(curvature.data(), free.at[static_cast<std::size_t>(r)] + 1,
             free.at[static_cast<std::size_t>(c)] + 1);
    }
  }
}

// 2 g.d - d'Hd: the undamped model's decrease for any step d.
double ModelDecrease(const SquareMatrix& curvature, const double* g, const double* d, int m) {
  double along = 0.0;
  double curved = 0.0;
  for (int j = 1; j <= m; ++j) {
    along += g[j - 1] * d[j - 1];
    for (int k = 1; k <= m; ++k) curved += d[j - 1] * At(curvature.data(), j, k) * d[k - 1];
  }
  return 2.0 * along - curved;
}

}  // namespace

FreeSet FreeParameters(const FitData& data, const ParameterVector& p, const double* gradient) {
  FreeSet free;
  free.fitted = data.m;
  for (int j = 0; j < data.m; ++j) {
    const int k = data.Selected(j);
    if (data.bounded && HeldAtBound(data, p[k], k, gradient[j])) continue;
    free.at[static_cast<std::size_t>(free.count++)] = j;
  }
  return free;
}

double FreeGain(const FitData& data, const ParameterVector& p, const SquareMatrix& curvature,
                const double* gradient) {
  const FreeSet free = FreeParameters(data, p, gradient);
  SquareMatrix reduced{};
  Reduce(curvature, free, reduced);
  SmallVector g{};
  for (int r = 0; r < free.count; ++r) {
    g[static_cast<std::size_t>(r)] = gradient[free.at[static_cast<std::size_t>(r)]];
  }
  return GaussNewtonGain(reduced.data(), free.count, g.data());
}

bool FiniteSums(const SquareMatrix& curvature, const double* gradient, int m) {
  for (int j = 1; j <= m; ++j) {
    if (!std::isfinite(At(curvature.data(), j, j)) || !std::isfinite(gradient[j - 1])) {
      return false;
    }
  }
  return true;
}

int16_t DefaultDriver::Start(Engine& engine, const FitData& data, ParameterVector& p,
                             SquareMatrix& curvature, double& chi_square) {
  const models::FitModel model = ModelOf(engine);
  const auto code = static_cast<int16_t>(
      LMCURV(engine.state().fit, model, data.x, data.y, data.sigma, data.points, p.data(),
             data.n, data.selection.data(), data.m, curvature.data(),
             engine.state().fit.gradient.data(), kLd, chi_square));
  return Checked(code, curvature, engine.state().fit.gradient.data(), chi_square, data.m);
}

// A pass's code, or a model's failure where its chi-square is finite but the
// other sums are not.
int16_t DefaultDriver::Checked(int16_t code, const SquareMatrix& curvature,
                               const double* gradient, double chi_square, int m) {
  sums_not_finite_ =
      code == 0 && std::isfinite(chi_square) && !FiniteSums(curvature, gradient, m);
  return sums_not_finite_ ? static_cast<int16_t>(ErrorCode::kBadModel) : code;
}

void DefaultDriver::Rescale(const SquareMatrix& curvature, int m) {
  for (int j = 1; j <= m; ++j) {
    double& d = scale_[static_cast<std::size_t>(j - 1)];
    const double h = At(curvature.data(), j, j);
    if (h > d) {
      d = h;
      gauss_newton_.known = false;  // its scaled length changes
    }
  }
}

double DefaultDriver::ScaledNorm(const FitData& data, const ParameterVector& p) const {
  double sum = 0.0;
  for (int j = 0; j < data.m; ++j) {
    const double v = p[data.Selected(j)];
    sum += scale_[static_cast<std::size_t>(j)] * v * v;
  }
  return std::sqrt(sum);
}

bool DefaultDriver::RanAway(const FitData& data, const ParameterVector& p) const {
  return started_ && rule_.radius() <= kSmallestRadius * ScaledNorm(data, p);
}

DrivenCall DefaultDriver::Step(Engine& engine, const FitData& data, ParameterVector& p,
                               SquareMatrix& curvature, double& chi_square) {
  Rescale(curvature, data.m);
  if (!started_) {
    // The scaled length of the start: a step may at first change the
    // parameters by as much as their own size.
    const double norm = ScaledNorm(data, p);
    rule_.Start(norm > 0.0 ? norm : 1.0);
    started_ = true;
  }
  DrivenCall call{0, false, 0.0};
  if (correction_.pending) {
    correction_.pending = false;
    if (PrepareCorrection(engine, data, p)) {
      return TryCorrection(engine, data, p, curvature, chi_square);
    }
  }
  double lambda = 0.0;
  call.code = SolveWithinRadius(engine, data, p, curvature, lambda);
  call.damping = lambda_ = lambda;
  if (call.code != 0) {
    rule_.Rejected(rule_.radius());
    return call;
  }
  double trial_chi_square = 0.0;
  bool projected = false;
  call.code = Evaluate(engine, data, p, trial_chi_square, projected);
  const double length = ScaledLength(data.m);
  if (call.code != 0 || !(trial_chi_square < chi_square)) {
    rule_.Rejected(length);
    if (call.code == 0 && !data.bounded && grew_) {
      correction_.pending = true;
      correction_.step = step_;
      correction_.length = length;
      correction_.curvature = trial_curvature_;
      correction_.gradient = trial_gradient_;
    }
    return call;
  }
  grew_ = RateAndAccept(engine, data, p, curvature, chi_square, trial_chi_square, length);
  call.accepted = true;
  return call;
}

// Rates the step just tried, of scaled length `length`, for the radius, and
// makes its trial point the best one. True when the radius grew. What the
// quadratic model predicts is for the step as solved (and projected): with a
// curvature as ill-conditioned as Lanczos3's, the solved step is not exactly
// the damped one, and the damped form's prediction would rate it too well.
bool DefaultDriver::RateAndAccept(Engine& engine, const FitData& data, ParameterVector& p,
                                  SquareMatrix& curvature, double& chi_square,
                                  double trial_chi_square, double length) {
  const double decrease =
      ModelDecrease(curvature, engine.state().fit.gradient.data(), step_.data(), data.m);
  const double actual = chi_square - trial_chi_square;
  const double radius = rule_.radius();
  rule_.Accepted(decrease > 0.0 ? actual / decrease : 0.5, length);  // 0.5 leaves the radius
  chi_square = trial_chi_square;
  Accept(engine, data, p, curvature);
  return rule_.radius() > radius;
}

// step_ for the correction of the rejected step d from p: d plus the step from
// its trial point p + d, solved on the trial point's own curvature and gradient
// (damped by kCorrectionDamping). False when that solve fails or the corrected
// step reaches too far.
bool DefaultDriver::PrepareCorrection(const Engine& engine, const FitData& data,
                                      const ParameterVector& p) {
  free_ = FreeParameters(data, p, engine.state().fit.gradient.data());
  if (Solve(correction_.curvature, correction_.gradient.data(), kCorrectionDamping) != 0) {
    return false;
  }
  for (int j = 0; j < data.m; ++j) {
    const auto k = static_cast<std::size_t>(j);
    step_[k] += correction_.step[k];
  }
  return ScaledLength(data.m) <= kCorrectionReach * correction_.length;
}

// Tries p + step_ as corrected; on acceptance it is rated like any step. A
// rejected correction leaves the radius as the rejected step left it.
DrivenCall DefaultDriver::TryCorrection(Engine& engine, const FitData& data, ParameterVector& p,
                                        SquareMatrix& curvature, double& chi_square) {
  DrivenCall call{0, false, kCorrectionDamping};
  lambda_ = kCorrectionDamping;
  double trial_chi_square = 0.0;
  bool projected = false;
  call.code = Evaluate(engine, data, p, trial_chi_square, projected);
  if (call.code != 0 || !(trial_chi_square < chi_square)) return call;
  RateAndAccept(engine, data, p, curvature, chi_square, trial_chi_square, ScaledLength(data.m));
  call.accepted = true;
  return call;
}

// Solves (H + lambda D) d = g over the free set for step_; damped_ then holds
// the inverse of the damped matrix (LMSOLV works in place). LMSOLV's code.
int16_t DefaultDriver::Solve(const Engine& engine, const SquareMatrix& curvature,
                             double lambda) {
  return Solve(curvature, engine.state().fit.gradient.data(), lambda);
}

int16_t DefaultDriver::Solve(const SquareMatrix& curvature, const double* gradient,
                             double lambda) {
  Reduce(curvature, free_, damped_);
  for (int r = 0; r < free_.count; ++r) {
    const auto j = static_cast<std::size_t>(free_.at[static_cast<std::size_t>(r)]);
    At(damped_.data(), r + 1, r + 1) += lambda * scale_[j];
    rhs_[static_cast<std::size_t>(r)] = gradient[j];
  }
  const auto solved = static_cast<int16_t>(
      LMSOLV(damped_.data(), static_cast<int16_t>(free_.count), kLd, rhs_.data(), 1));
  if (solved != 0) return solved;
  std::fill_n(step_.begin(), free_.fitted, 0.0);
  for (int r = 0; r < free_.count; ++r) {
    step_[static_cast<std::size_t>(free_.at[static_cast<std::size_t>(r)])] =
        rhs_[static_cast<std::size_t>(r)];
  }
  return 0;
}

double DefaultDriver::ScaledLength(int m) const {
  double sum = 0.0;
  for (int j = 0; j < m; ++j) {
    const auto k = static_cast<std::size_t>(j);
    sum += scale_[k] * step_[k] * step_[k];
  }
  return std::sqrt(sum);
}

// (D d)' (H + lambda D)^-1 (D d), from the inverse LMSOLV left in damped_:
// minus the derivative of |D^1/2 d|^2 in lambda, halved.
double DefaultDriver::LengthSlope() const {
  double sum = 0.0;
  for (int r = 0; r < free_.count; ++r) {
    const auto jr = static_cast<std::size_t>(free_.at[static_cast<std::size_t>(r)]);
    for (int c = 0; c < free_.count; ++c) {
      const auto jc = static_cast<std::size_t>(free_.at[static_cast<std::size_t>(c)]);
      sum += scale_[jr] * step_[jr] * At(damped_.data(), r + 1, c + 1) * scale_[jc] * step_[jc];
    }
  }
  return sum;
}

// The undamped step from the best point, its scaled length and the slope of
// that length in lambda at 0: kept until the best point or the scaling changes,
// so that a step after a rejected one, from the same point, does not solve
// for it again.
void DefaultDriver::SolveGaussNewton(const Engine& engine, const FitData& data,
                                     const SquareMatrix& curvature) {
  if (gauss_newton_.known) return;
  GaussNewtonStep& gn = gauss_newton_;
  gn.code = Solve(engine, curvature, 0.0);
  gn.length = gn.code == 0 ? ScaledLength(data.m) : 0.0;
  gn.slope = gn.code == 0 ? LengthSlope() : 0.0;
  gn.step = step_;
  gn.known = true;
}

// step_ for the trust radius: the Gauss-Newton step where it is within the
// radius, else the damped step whose scaled length is within a tenth of the radius,
// lambda found by Moré's safeguarded Newton iteration on 1/radius - 1/length
// between a lower bound (from the Gauss-Newton step) and an upper one
// (|D^-1/2 g| / radius), each iterate one LMSOLV. The code of the last solve.
int16_t DefaultDriver::SolveWithinRadius(const Engine& engine, const FitData& data,
                                         const ParameterVector& p,
                                         const SquareMatrix& curvature, double& lambda) {
  const auto& gradient = engine.state().fit.gradient;
  free_ = FreeParameters(data, p, gradient.data());
  const double radius = rule_.radius();
  lambda = 0.0;
  SolveGaussNewton(engine, data, curvature);
  int16_t code = gauss_newton_.code;
  double length = gauss_newton_.length;
  if (code == 0 && length <= radius) {
    step_ = gauss_newton_.step;
    return 0;
  }
  double scaled_gradient = 0.0;
  for (int r = 0; r < free_.count; ++r) {
    const auto j = static_cast<std::size_t>(free_.at[static_cast<std::size_t>(r)]);
    if (scale_[j] > 0.0) scaled_gradient += gradient[j] * gradient[j] / scale_[j];
  }
  double lower = 0.0;
  if (code == 0) {
    const double slope = gauss_newton_.slope;
    if (slope > 0.0) lower = (length - radius) / radius * length * length / slope;
  }
  double upper = std::max(std::sqrt(scaled_gradient) / radius, 2.0 * lower);
  const auto fallback = [&] { return std::max(std::sqrt(lower * upper), 1e-3 * upper); };
  lambda = last_lambda_ > lower && last_lambda_ < upper ? last_lambda_ : fallback();
  for (int iteration = 0; iteration < kLengthIterations; ++iteration) {
    code = Solve(engine, curvature, lambda);
    if (code != 0) {  // singular yet: more damping
      lower = lambda;
      upper = std::max(upper, 10.0 * lower);
      lambda = fallback();
      continue;
    }
    length = ScaledLength(data.m);
    if (std::abs(length - radius) <= kLengthTolerance * radius) break;
    if (length > radius) {
      lower = std::max(lower, lambda);
    } else {
      upper = std::min(upper, lambda);
    }
    const double slope = LengthSlope();
    const double next =
        slope > 0.0 ? lambda + (length - radius) / radius * length * length / slope : 0.0;
    lambda = next > lower && next < upper ? next : fallback();
  }
  if (code == 0) last_lambda_ = lambda;
  return code;
}

// Projects the trial point p + step_ and sums there: the code of LMCURV, or
// that of a model that fails where chi-square is finite but the other sums
// are not (a built-in model's derivative that is not, such as the power law's
// in its exponent at an x below 0): no step can be solved from them. A
// chi-square that is not finite is left to the fit's rules for it.
int16_t DefaultDriver::Evaluate(Engine& engine, const FitData& data, const ParameterVector& p,
                                double& trial_chi_square, bool& projected) {
  const int m = data.m;
  trial_ = p;
  for (int j = 0; j < m; ++j) trial_[data.Selected(j)] += step_[static_cast<std::size_t>(j)];
  projected = data.bounded && Project(data);
  if (projected) {
    for (int j = 0; j < m; ++j) {
      step_[static_cast<std::size_t>(j)] = trial_[data.Selected(j)] - p[data.Selected(j)];
    }
  }
  const models::FitModel model = ModelOf(engine);
  const auto code = static_cast<int16_t>(
      LMCURV(engine.state().fit, model, data.x, data.y, data.sigma, data.points, trial_.data(),
             data.n, data.selection.data(), data.m, trial_curvature_.data(),
             trial_gradient_.data(), kLd, trial_chi_square));
  return Checked(code, trial_curvature_, trial_gradient_.data(), trial_chi_square, data.m);
}

bool DefaultDriver::Project(const FitData& data) {
  bool moved = false;
  for (int j = 0; j < data.m; ++j) {
    const int k = data.Selected(j);
    const auto index = static_cast<std::size_t>(k - 1);
    const double clamped = std::clamp(trial_[k], data.lower[index], data.upper[index]);
    moved |= clamped != trial_[k];
    trial_[k] = clamped;
  }
  return moved;
}

void DefaultDriver::Accept(Engine& engine, const FitData& data, ParameterVector& p,
                           SquareMatrix& curvature) {
  gauss_newton_.known = false;
  auto& gradient = engine.state().fit.gradient;
  for (int j = 1; j <= data.m; ++j) {
    gradient[static_cast<std::size_t>(j - 1)] = trial_gradient_[static_cast<std::size_t>(j - 1)];
    for (int k = 1; k <= data.m; ++k) {
      At(curvature.data(), j, k) = At(trial_curvature_.data(), j, k);
    }
  }
  p = trial_;
}

}  // namespace tarnex::api
