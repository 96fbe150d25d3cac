// The default driver's step: scale, damp, solve (LMSOLV), try (LMCURV), rate.
#include "api/default_driver.h"

#include <algorithm>

#include "fit/lmcurv.h"
#include "fit/lmsolv.h"
#include "ground/codes.h"
#include "ground/matrix.h"
#include "models/point_model.h"

namespace tarnex::api {
namespace {

constexpr int16_t kLd = kLeadingDimension;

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

int16_t DefaultDriver::Start(Engine& engine, const FitData& data, ParameterVector& p,
                             SquareMatrix& curvature, double& chi_square) {
  const models::FitModel model = ModelOf(engine);
  return static_cast<int16_t>(LMCURV(engine.state().fit, model, data.x, data.y, data.sigma,
                                     data.points, p.data(), data.n, data.selection.data(), data.m,
                                     curvature.data(), engine.state().fit.gradient.data(), kLd,
                                     chi_square));
}

void DefaultDriver::RateFirstCall(bool accepted) {
  if (accepted) {
    rule_.Accepted(1.0);
  } else {
    rule_.Rejected();
  }
}

void DefaultDriver::Rescale(const SquareMatrix& curvature, int m) {
  for (int j = 1; j <= m; ++j) {
    double& d = scale_[static_cast<std::size_t>(j - 1)];
    d = std::max(d, At(curvature.data(), j, j));
  }
}

DrivenCall DefaultDriver::Step(Engine& engine, const FitData& data, ParameterVector& p,
                               SquareMatrix& curvature, double& chi_square) {
  const double lambda = rule_.lambda();
  DrivenCall call{0, false, lambda};
  Rescale(curvature, data.m);
  double trial_chi_square = 0.0;
  bool projected = false;
  call.code = Trial(engine, data, p, curvature, lambda, trial_chi_square, projected);
  if (call.code != 0 || !(trial_chi_square < chi_square)) {
    rule_.Rejected();
    return call;
  }
  const double* gradient = engine.state().fit.gradient.data();
  const double predicted =
      projected ? ModelDecrease(curvature, gradient, step_.data(), data.m)
                : PredictedDecrease(scale_.data(), gradient, step_.data(), data.m, lambda);
  const double actual = chi_square - trial_chi_square;
  rule_.Accepted(predicted > 0.0 ? actual / predicted : 0.5);  // 0.5 leaves lambda as it is
  chi_square = trial_chi_square;
  Accept(engine, data, p, curvature);
  call.accepted = true;
  return call;
}

DrivenCall DefaultDriver::PolishStep(Engine& engine, const FitData& data, ParameterVector& p,
                                     SquareMatrix& curvature, double& chi_square,
                                     double allowance) {
  DrivenCall call{0, false, 0.0};
  double trial_chi_square = 0.0;
  bool projected = false;
  call.code = Trial(engine, data, p, curvature, 0.0, trial_chi_square, projected);
  if (call.code != 0 || !(trial_chi_square <= chi_square + allowance)) return call;
  chi_square = trial_chi_square;
  Accept(engine, data, p, curvature);
  call.accepted = true;
  return call;
}

// Solves the damped system over the free parameters for step_, projects the
// trial point p + step_ and sums there: the code of LMSOLV or LMCURV.
int16_t DefaultDriver::Trial(Engine& engine, const FitData& data, const ParameterVector& p,
                             const SquareMatrix& curvature, double lambda,
                             double& trial_chi_square, bool& projected) {
  const int m = data.m;
  const auto& gradient = engine.state().fit.gradient;
  const FreeSet free = FreeParameters(data, p, gradient.data());
  Reduce(curvature, free, damped_);
  for (int r = 0; r < free.count; ++r) {
    const auto j = static_cast<std::size_t>(free.at[static_cast<std::size_t>(r)]);
    At(damped_.data(), r + 1, r + 1) += lambda * scale_[j];
    rhs_[static_cast<std::size_t>(r)] = gradient[j];
  }
  const auto solved = static_cast<int16_t>(
      LMSOLV(damped_.data(), static_cast<int16_t>(free.count), kLd, rhs_.data(), 1));
  if (solved != 0) return solved;
  step_.fill(0.0);
  for (int r = 0; r < free.count; ++r) {
    step_[static_cast<std::size_t>(free.at[static_cast<std::size_t>(r)])] =
        rhs_[static_cast<std::size_t>(r)];
  }
  trial_ = p;
  for (int j = 0; j < m; ++j) trial_[data.Selected(j)] += step_[static_cast<std::size_t>(j)];
  projected = data.bounded && Project(data);
  if (projected) {
    for (int j = 0; j < m; ++j) {
      step_[static_cast<std::size_t>(j)] = trial_[data.Selected(j)] - p[data.Selected(j)];
    }
  }
  const models::FitModel model = ModelOf(engine);
  return static_cast<int16_t>(LMCURV(engine.state().fit, model, data.x, data.y, data.sigma,
                                     data.points, trial_.data(), data.n, data.selection.data(),
                                     data.m, trial_curvature_.data(), trial_gradient_.data(),
                                     kLd, trial_chi_square));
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
