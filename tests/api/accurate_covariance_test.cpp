// Tests of the accurate covariance on its own: the polish of a linear formula
// against the closed-form weighted straight line, a fixed parameter kept out of
// the covariance, the two ways the accurate derivatives fail, and the steps a
// polish shortens.
#include "api/accurate_covariance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

#include "ground/matrix.h"
#include "models/point_model.h"
#include "text/case.h"

namespace {

using tarnex::api::AccurateFit;
using tarnex::api::Engine;
using tarnex::api::FitData;
using tarnex::api::ParameterVector;

constexpr int16_t kFormulaModel = 8;
constexpr int kPoints = 8;
constexpr double kX[kPoints] = {0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5};
constexpr double kY[kPoints] = {3.12, 3.92, 5.05, 5.89, 7.02, 8.09, 8.96, 10.07};
constexpr double kSigma[kPoints] = {0.05, 0.06, 0.07, 0.08, 0.09, 0.10, 0.11, 0.12};

Engine FormulaEngine(std::string_view formula) {
  Engine engine(kFormulaModel, tarnex::api::MakeFormulaText(formula));
  tarnex::CASE(engine.formula().data());
  return engine;
}

// Three parameters; the ones in `fitted` (one-based) are selected.
FitData LineData(std::initializer_list<int16_t> fitted) {
  FitData data;
  data.x = kX;
  data.y = kY;
  data.sigma = kSigma;
  data.points = kPoints;
  data.n = 3;
  for (const int16_t k : fitted) data.selection[static_cast<std::size_t>(data.m++)] = k;
  return data;
}

double At(const AccurateFit& fit, int row, int col) {
  return tarnex::At(fit.covariance.data(), row, col);
}

// y = p1 x + p3, p2 held fixed and unused: Gauss-Newton reaches the weighted
// least-squares line from far off, and the covariance is (Xt W X)^-1 in the
// rows and columns of p1 and p3, zero in those of p2.
TEST(AccurateCovariance, PolishesALineToTheClosedFormAndKeepsAFixedParameterOut) {
  double s = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int i = 0; i < kPoints; ++i) {
    const double w = 1.0 / (kSigma[i] * kSigma[i]);
    s += w;
    sx += w * kX[i];
    sy += w * kY[i];
    sxx += w * kX[i] * kX[i];
    sxy += w * kX[i] * kY[i];
  }
  const double delta = s * sxx - sx * sx;
  const double slope = (s * sxy - sx * sy) / delta;
  const double intercept = (sxx * sy - sx * sxy) / delta;

  Engine engine = FormulaEngine("p[1]*asig[1]+p[3]");
  const FitData data = LineData({1, 3});
  ParameterVector start;
  start[1] = 1.0;
  start[2] = 42.0;
  start[3] = 0.5;
  const std::optional<AccurateFit> fit =
      tarnex::api::PolishWithAccurateDerivatives(engine, data, start, 1e-6, 0.0, 0.0);
  ASSERT_TRUE(fit.has_value());
  EXPECT_TRUE(fit->moved);
  EXPECT_TRUE(fit->settled);
  EXPECT_NEAR(fit->p[1], slope, 1e-9 * std::abs(slope));
  EXPECT_NEAR(fit->p[3], intercept, 1e-9 * std::abs(intercept));
  EXPECT_EQ(fit->p[2], 42.0);
  EXPECT_NEAR(At(*fit, 1, 1), s / delta, 1e-8 * s / delta);
  EXPECT_NEAR(At(*fit, 3, 3), sxx / delta, 1e-8 * sxx / delta);
  EXPECT_NEAR(At(*fit, 1, 3), -sx / delta, 1e-8 * sx / delta);
  EXPECT_EQ(At(*fit, 1, 3), At(*fit, 3, 1));
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(At(*fit, 2, k), 0.0);
    EXPECT_EQ(At(*fit, k, 2), 0.0);
  }
}

struct FailureCase {
  const char* name;
  const char* formula;
  double p1;
};

// A model that fails at the point itself, and a selected parameter the model
// does not use (its curvature row is zero: not positive definite).
constexpr FailureCase kFailures[] = {
    {"model fails", "log[p[1]*asig[1]]+p[3]", 0.0},
    {"singular curvature", "p[1]*asig[1]+[0*p[3]]", 2.0},
};

TEST(AccurateCovariance, GivesNothingWhenTheAccurateDerivativesFail) {
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.name);
    Engine engine = FormulaEngine(c.formula);
    ParameterVector p;
    p[1] = c.p1;
    p[3] = 1.0;
    EXPECT_FALSE(
        tarnex::api::PolishWithAccurateDerivatives(engine, LineData({1, 3}), p, 1e-6, 0.0, 0.0));
  }
}

// y = exp(p1 x) + p3 from p1 = 0.1, p3 = 0 on the line's data: the full
// Gauss-Newton step overshoots (chi-square from 3e4 to 2.5e6), half of it
// lowers chi-square. The polish shortens the step (a pass per try) unless the step promised no more than the rounding it is given; then
// the one try is all, and the polish stays where it started.
// From p(1) = 0.1 the first Gauss-Newton step promises 2.9e4 and raises
// chi-square from 3.0e4 to 2.5e6. With no rounding it is shortened until
// chi-square drops. Where the rounding is at least the promise, the step is
// tried whole only: refused where chi-square rises by more than the rounding
// (1e5), taken where it does not (1e300), since chi-square cannot tell such
// points apart and the gradient can.
TEST(AccurateCovariance, AStepWithinChiSquaresRoundingIsTriedWholeAndTakenUnlessChiSquareRisesMore) {
  struct Case {
    double rounding;
    bool shortened;
    bool moved;
  };
  for (const Case c : {Case{0.0, true, true}, Case{1e5, false, false}, Case{1e300, false, true}}) {
    SCOPED_TRACE(c.rounding);
    int calls = 0;
    auto model = [&calls](std::size_t, double x, double* p, int16_t, double& value, double* d) {
      ++calls;
      value = std::exp(p[0] * x) + p[2];
      d[0] = x * std::exp(p[0] * x);
      d[1] = 0.0;
      d[2] = 1.0;
      return tarnex::ErrorCode::kOk;
    };
    const tarnex::models::PointModel point_model = tarnex::models::PointModel::Of(model);
    Engine engine(point_model);
    ParameterVector p;
    p[1] = 0.1;
    p[3] = 0.0;
    const std::optional<AccurateFit> fit = tarnex::api::PolishWithAccurateDerivatives(
        engine, LineData({1, 3}), p, 1e-6, 0.0, c.rounding);
    ASSERT_TRUE(fit.has_value());
    const int passes = calls / kPoints;
    EXPECT_EQ(fit->moved, c.moved);
    EXPECT_EQ(fit->p[1] != 0.1, c.moved);
    if (c.shortened) {
      EXPECT_GT(passes, 2);
    } else if (!c.moved) {
      EXPECT_EQ(passes, 2);  // the sums at the start, and the one try
    }
  }
}

}  // namespace
