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

}  // namespace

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
  const int m = data.m;
  const double lambda = rule_.lambda();
  DrivenCall call{0, false, lambda};
  Rescale(curvature, m);
  const auto& gradient = engine.state().fit.gradient;
  for (int j = 1; j <= m; ++j) {
    for (int k = 1; k <= m; ++k) At(damped_.data(), j, k) = At(curvature.data(), j, k);
    At(damped_.data(), j, j) += lambda * scale_[static_cast<std::size_t>(j - 1)];
    step_[static_cast<std::size_t>(j - 1)] = gradient[static_cast<std::size_t>(j - 1)];
  }
  call.code = static_cast<int16_t>(LMSOLV(damped_.data(), data.m, kLd, step_.data(), 1));
  if (call.code != 0) return call;
  trial_ = p;
  for (int j = 0; j < m; ++j) trial_[data.Selected(j)] += step_[static_cast<std::size_t>(j)];
  const models::FitModel model = engine.fit_model();
  double trial_chi_square = 0.0;
  call.code = static_cast<int16_t>(LMCURV(
      engine.state().fit, model, data.x, data.y, data.sigma, data.points, trial_.data(), data.n,
      data.selection.data(), data.m, trial_curvature_.data(), trial_gradient_.data(), kLd,
      trial_chi_square));
  if (call.code != 0 || !(trial_chi_square < chi_square)) {
    rule_.Rejected();
    return call;
  }
  const double predicted =
      PredictedDecrease(scale_.data(), gradient.data(), step_.data(), m, lambda);
  const double actual = chi_square - trial_chi_square;
  rule_.Accepted(predicted > 0.0 ? actual / predicted : 0.5);  // 0.5 leaves lambda as it is
  chi_square = trial_chi_square;
  Accept(engine, data, p, curvature);
  call.accepted = true;
  return call;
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
