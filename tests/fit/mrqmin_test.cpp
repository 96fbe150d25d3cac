// MRQMIN: the fit sequence (starting, iteration and closing calls), selection
// list completion and its errors, the damping constants, accept and reject,
// the argument limits, what each failure leaves behind, and whole fits of a
// straight line and a Gaussian peak against independently computed results.
#include "fit/mrqmin.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "ground/matrix.h"
#include "library/library_state.h"
#include "models/builtin_models.h"
#include "support/formula_text.h"

namespace tarnex {
namespace {

constexpr double kUnwritten = -777.0;

// Everything one MRQMIN call takes, with sentinels in what it should not write.
struct Fit {
  std::vector<double> x, y, s;
  std::array<double, 400> covariance;
  std::array<double, 400> curvature;
  std::array<double, 21> p;
  std::array<int16_t, 21> selection;  // one spare entry that must never be written
  int16_t points = 0, n = 0, m = 0, ld = 20, model = 6, code = 0;
  double chi_square = kUnwritten, lambda = -1.0;
  test_support::FormulaText formula = test_support::PaddedText("");

  Fit(std::vector<double> xs, std::vector<double> ys, std::vector<double> sigmas,
      std::vector<double> start, std::vector<int16_t> fitted, int16_t model_number)
      : x(std::move(xs)), y(std::move(ys)), s(std::move(sigmas)), model(model_number) {
    covariance.fill(kUnwritten);
    curvature.fill(kUnwritten);
    p.fill(kUnwritten);
    selection.fill(-1);
    points = static_cast<int16_t>(x.size());
    n = static_cast<int16_t>(start.size());
    m = static_cast<int16_t>(fitted.size());
    for (std::size_t k = 0; k < start.size(); ++k) p[k] = start[k];
    for (std::size_t k = 0; k < fitted.size(); ++k) selection[k] = fitted[k];
  }

  void Call(LibraryState& state) {
    MRQMIN(state.fit, state.models, x.data(), y.data(), s.data(), covariance.data(), &points,
           p.data(), &n, selection.data(), &m, curvature.data(), &ld, &chi_square, &lambda,
           &model, formula.data(), &code);
  }

  // The same call with a model of the caller's own in place of the model number.
  void Call(fit::FitState& state, const models::PointModel& own) {
    MRQMIN(state, own, x.data(), y.data(), s.data(), covariance.data(), &points, p.data(), &n,
           selection.data(), &m, curvature.data(), &ld, &chi_square, &lambda, &code);
  }

  double V(int r, int c) const { return At(covariance.data(), r, c); }
  double H(int r, int c) const { return At(curvature.data(), r, c); }
};

// y = 2x + 1 exactly, at x = 0..4.
Fit ExactLine(std::vector<double> start, std::vector<int16_t> fitted) {
  return Fit({0, 1, 2, 3, 4}, {1, 3, 5, 7, 9}, {1, 1, 1, 1, 1}, std::move(start),
             std::move(fitted), 6);
}

bool SameBytes(const fit::FitState& a, const fit::FitState& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

struct SelectionCase {
  int16_t n;
  std::vector<int16_t> fitted;
  std::vector<int16_t> after;  // L(1..n), and L(n + 1) = -1 untouched
  int16_t code;
};

const SelectionCase kSelections[] = {
    {3, {2}, {2, 1, 3}, 0},
    {3, {3, 1, 2}, {3, 1, 2}, 0},
    {3, {}, {1, 2, 3}, 0},
    {5, {4, 2}, {4, 2, 1, 3, 5}, 0},
    {1, {1}, {1}, 0},
    // Errors; the indices appended before the error was found stay.
    {3, {2, 2}, {2, 2, 1}, 1},     // 2 twice: found at j = 2, after appending 1
    {3, {1, 1, 2}, {1, 1, 2}, 1},  // 1 twice: found at once
    {3, {0}, {0, 1, 2}, 1},        // 0: j = 3 finds no free position
    {3, {4}, {4, 1, 2}, 1},        // n + 1 likewise
    {3, {1, 2, 4}, {1, 2, 4}, 1},
    {3, {-2, 3}, {-2, 3, 1}, 1},   // walk ends with k = n, not n + 1
};

TEST(Mrqmin, StartingCallCompletesTheSelectionList) {
  for (const SelectionCase& c : kSelections) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << ", m " << c.fitted.size());
    LibraryState state{};
    state.fit.previous_chi_square = 123.0;
    const fit::FitState before = state.fit;
    Fit fit = ExactLine(std::vector<double>(c.n, 1.0), c.fitted);
    fit.model = 7;
    fit.Call(state);
    EXPECT_EQ(fit.code, c.code);
    for (int k = 0; k < c.n; ++k) EXPECT_EQ(fit.selection[k], c.after[k]) << k + 1;
    EXPECT_EQ(fit.selection[c.n], -1);
    if (c.code != 0) {
      EXPECT_EQ(fit.lambda, -1.0);
      EXPECT_EQ(fit.chi_square, kUnwritten);
      for (int k = 0; k < c.n; ++k) EXPECT_EQ(fit.p[k], 1.0);
      for (const double v : fit.curvature) EXPECT_EQ(v, kUnwritten);
      for (const double v : fit.covariance) EXPECT_EQ(v, kUnwritten);
      EXPECT_TRUE(SameBytes(state.fit, before));
    }
  }
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// One point of the data replaced: which array ('x', 'y' or 's'), which point
// and the value put there.
struct BadPoint {
  char array = 0;  // 0: none
  int at = 0;
  double value = 0.0;
};

struct LimitCase {
  const char* what;
  int16_t n, m, points, ld;
  double lambda;
  BadPoint bad;
  int16_t first_entry; // L(1)
};

// The line data has 5 points; n = 2 unless the case changes it.
const LimitCase kLimits[] = {
    {"no parameters", 0, 0, 5, 20, -1.0, {}, 1},
    {"parameters above 20", 21, 1, 5, 20, -1.0, {}, 1},
    {"negative fitted count", 2, -1, 5, 20, -1.0, {}, 1},
    {"fitted count above n", 2, 3, 5, 20, -1.0, {}, 1},
    {"negative point count", 2, 2, -1, 20, -1.0, {}, 1},
    {"leading dimension 19", 2, 2, 5, 19, -1.0, {}, 1},
    {"leading dimension 40", 2, 2, 5, 40, 0.001, {}, 1},
    {"zero sigma", 2, 2, 5, 20, -1.0, {'s', 3, 0.0}, 1},
    {"zero sigma, closing call", 2, 2, 5, 20, 0.0, {'s', 0, 0.0}, 1},
    {"negative zero sigma", 2, 2, 5, 20, -1.0, {'s', 4, -0.0}, 1},
    {"sigma whose square underflows", 2, 2, 5, 20, -1.0, {'s', 2, 1e-200}, 1},
    {"subnormal sigma, iteration", 2, 2, 5, 20, 0.001,
     {'s', 1, std::numeric_limits<double>::denorm_min()}, 1},
    {"sigma NaN", 2, 2, 5, 20, -1.0, {'s', 4, kNaN}, 1},
    {"sigma infinite", 2, 2, 5, 20, 0.001, {'s', 0, -kInfinity}, 1},
    {"x NaN", 2, 2, 5, 20, -1.0, {'x', 0, kNaN}, 1},
    {"x infinite, closing call", 2, 2, 5, 20, 0.0, {'x', 4, kInfinity}, 1},
    {"y NaN, iteration", 2, 2, 5, 20, 0.001, {'y', 2, -kNaN}, 1},
    {"y infinite", 2, 2, 5, 20, -1.0, {'y', 1, -kInfinity}, 1},
    {"damping factor NaN", 2, 2, 5, 20, kNaN, {}, 1},
    {"damping factor infinite", 2, 2, 5, 20, kInfinity, {}, 1},
    {"damping factor minus infinity", 2, 2, 5, 20, -kInfinity, {}, 1},
    {"iteration with a fitted index 0", 2, 2, 5, 20, 0.001, {}, 0},
    {"closing with a fitted index above n", 2, 1, 5, 20, 0.0, {}, 3},
};

void PutBadPoint(Fit& fit, const BadPoint& bad) {
  switch (bad.array) {
    case 'x': fit.x[bad.at] = bad.value; break;
    case 'y': fit.y[bad.at] = bad.value; break;
    case 's': fit.s[bad.at] = bad.value; break;
    default: break;
  }
}

TEST(Mrqmin, ArgumentsOutsideTheLimitsAreRefusedBeforeAnythingIsWritten) {
  for (const LimitCase& c : kLimits) {
    SCOPED_TRACE(c.what);
    LibraryState state{};
    state.fit.previous_chi_square = 5.0;
    const fit::FitState before = state.fit;
    Fit fit = ExactLine({1, 1}, {2, 1});
    fit.selection[0] = c.first_entry;
    fit.n = c.n;
    fit.m = c.m;
    fit.points = c.points;
    fit.ld = c.ld;
    fit.lambda = c.lambda;
    fit.code = 7;
    PutBadPoint(fit, c.bad);
    const auto selection = fit.selection;
    fit.Call(state);
    EXPECT_EQ(fit.code, 21);
    EXPECT_EQ(std::memcmp(&fit.lambda, &c.lambda, sizeof c.lambda), 0);
    EXPECT_EQ(fit.chi_square, kUnwritten);
    EXPECT_EQ(fit.selection, selection);
    EXPECT_EQ(fit.p[0], 1.0);
    EXPECT_EQ(fit.p[1], 1.0);
    for (const double v : fit.curvature) EXPECT_EQ(v, kUnwritten);
    for (const double v : fit.covariance) EXPECT_EQ(v, kUnwritten);
    EXPECT_TRUE(SameBytes(state.fit, before));
  }
}

TEST(Mrqmin, ExtremePointsThatAreFiniteAreAccepted) {
  // The largest magnitudes, negative sigmas, and the smallest sigmas whose
  // square is not zero (1e-160 squared is about 1e-320, a subnormal above
  // zero: its weight overflows to infinity, but the call is within the limits).
  constexpr double kLargest = std::numeric_limits<double>::max();
  const BadPoint kUsable[] = {
      {'s', 2, 1e-160},    {'s', 2, 1e-150},     {'s', 0, -1e-160},   {'s', 4, -3.0},
      {'s', 1, kLargest},  {'s', 3, -kLargest},  {'x', 0, kLargest},  {'x', 4, -kLargest},
      {'y', 2, kLargest},  {'y', 3, -kLargest},  {'x', 1, -0.0},      {'y', 1, 5e-324},
  };
  for (const BadPoint& usable : kUsable) {
    SCOPED_TRACE(testing::Message() << usable.array << usable.at << " = " << usable.value);
    LibraryState state{};
    Fit fit = ExactLine({1, 1}, {2, 1});
    PutBadPoint(fit, usable);
    fit.Call(state);
    EXPECT_NE(fit.code, 21);
  }
}

TEST(Mrqmin, DampingFallsByATenthOnAcceptAndRisesTenfoldOnReject) {
  LibraryState state{};
  Fit accepted = ExactLine({1, 0}, {1, 2});
  accepted.code = 7;
  accepted.Call(state);
  EXPECT_EQ(accepted.code, 0);
  EXPECT_EQ(accepted.lambda, 0.00010000000623986132);  // 0.001f * 0.1f in double

  // Started at the exact solution, the step is zero and the trial chi-square
  // equals the previous one: that is a rejection.
  Fit at_solution = ExactLine({2, 1}, {1, 2});
  at_solution.Call(state);
  EXPECT_EQ(at_solution.code, 0);
  EXPECT_EQ(at_solution.lambda, 0.010000000474974513);  // 0.001f * 10
  EXPECT_EQ(at_solution.chi_square, 0.0);
  EXPECT_EQ(at_solution.p[0], 2.0);
  EXPECT_EQ(at_solution.p[1], 1.0);
  at_solution.Call(state);
  EXPECT_EQ(at_solution.lambda, 0.010000000474974513 * 10.0);
}

TEST(Mrqmin, ARejectedStepRestoresChiSquareAndKeepsTheBestPoint) {
  // exp(-k x) data with k = 1, fitted for the rate from k = 3: the first
  // Gauss-Newton step lands near k = -1.13, where chi-square is about 1e5.
  std::vector<double> x, y;
  for (int i = 0; i <= 10; ++i) {
    x.push_back(0.5 * i);
    y.push_back(std::exp(-x.back()));
  }
  double start_chi = 0.0, start_h = 0.0;
  for (const double xi : x) {
    start_chi += std::pow(std::exp(-xi) - std::exp(-3.0 * xi), 2);
    start_h += std::pow(xi * std::exp(-3.0 * xi), 2);
  }
  LibraryState state{};
  Fit fit(x, y, std::vector<double>(x.size(), 1.0), {1, 3, 0}, {2}, 1);
  fit.Call(state);
  ASSERT_EQ(fit.code, 0);
  EXPECT_EQ(fit.lambda, 0.010000000474974513);
  EXPECT_NEAR(fit.chi_square, start_chi, 1e-14);
  EXPECT_EQ(fit.p[1], 3.0);
  EXPECT_NEAR(fit.H(1, 1), start_h, 1e-14);
  EXPECT_GT(state.fit.trial[1], 3.0 - 4.2);  // the trial point is kept in q
  EXPECT_LT(state.fit.trial[1], 3.0 - 4.0);

  // Rejections go on until the damping shortens the step enough.
  double lambda = fit.lambda;
  for (int call = 0; call < 10 && fit.p[1] == 3.0; ++call) {
    fit.Call(state);
    ASSERT_EQ(fit.code, 0);
    if (fit.p[1] == 3.0) {
      lambda *= 10.0;
      EXPECT_EQ(fit.lambda, lambda);
      EXPECT_NEAR(fit.chi_square, start_chi, 1e-14);
    }
  }
  ASSERT_NE(fit.p[1], 3.0);
  EXPECT_EQ(fit.lambda, 0.10000000149011612 * lambda);
  EXPECT_LT(fit.chi_square, start_chi);
  EXPECT_EQ(fit.p[0], 1.0);
  EXPECT_EQ(fit.p[2], 0.0);
}

// Weighted least squares for y = a x + b in closed form:
// with S = sum w, Sx = sum w x, Sxx = sum w x^2, Sy = sum w y, Sxy = sum w x y and
// D = S Sxx - Sx^2: a = (S Sxy - Sx Sy) / D, b = (Sxx Sy - Sx Sxy) / D,
// var a = S / D, var b = Sxx / D, cov(a, b) = -Sx / D.
TEST(Mrqmin, StraightLineFitMatchesTheClosedForm) {
  const std::vector<double> x = {0.5, 1.0, 2.0, 3.5, 4.0, 5.5, 7.0};
  const std::vector<double> y = {2.1, 2.9, 5.2, 7.7, 9.1, 11.8, 15.3};
  const std::vector<double> s = {0.2, 0.1, 0.3, 0.2, 0.4, 0.25, 0.5};
  double S = 0, Sx = 0, Sxx = 0, Sy = 0, Sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double w = 1.0 / (s[i] * s[i]);
    S += w;
    Sx += w * x[i];
    Sxx += w * x[i] * x[i];
    Sy += w * y[i];
    Sxy += w * x[i] * y[i];
  }
  const double D = S * Sxx - Sx * Sx;
  const double a = (S * Sxy - Sx * Sy) / D, b = (Sxx * Sy - Sx * Sxy) / D;
  double chi = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    chi += std::pow((y[i] - (a * x[i] + b)) / s[i], 2);
  }

  for (const std::vector<int16_t>& order : {std::vector<int16_t>{1, 2}, {2, 1}}) {
    SCOPED_TRACE(order[0]);
    LibraryState state{};
    Fit fit(x, y, s, {0, 0}, order, 6);
    for (int call = 0; call < 10; ++call) {
      fit.Call(state);
      ASSERT_EQ(fit.code, 0);
    }
    fit.lambda = 0.0;
    fit.Call(state);
    ASSERT_EQ(fit.code, 0);
    EXPECT_NEAR(fit.p[0], a, 1e-12 * std::fabs(a));
    EXPECT_NEAR(fit.p[1], b, 1e-12 * std::fabs(b));
    EXPECT_NEAR(fit.chi_square, chi, 1e-10 * chi);
    EXPECT_NEAR(fit.V(1, 1), S / D, 1e-12 * S / D);
    EXPECT_NEAR(fit.V(2, 2), Sxx / D, 1e-12 * Sxx / D);
    EXPECT_NEAR(fit.V(1, 2), -Sx / D, 1e-12 * Sx / D);
    EXPECT_EQ(fit.V(1, 2), fit.V(2, 1));
    EXPECT_EQ(fit.lambda, 0.0);
  }
}

// Gaussian peak on an offset, with a deterministic wiggle as noise. At the
// minimum the gradient of chi-square vanishes and the covariance is the inverse
// of J^T W J; both are computed here from the model's own formula.
TEST(Mrqmin, GaussianPeakFitReachesTheMinimumWithItsCovariance) {
  std::vector<double> x, y, s;
  for (int i = 0; i <= 40; ++i) {
    const double xi = 0.1 * i;
    const double a = (xi - 2.0) / 0.8;
    x.push_back(xi);
    y.push_back(5.0 * std::exp(-a * a) + 1.0 + 0.05 * std::sin(7.0 * xi));
    s.push_back(0.05 + 0.01 * xi);
  }
  LibraryState state{};
  Fit fit(x, y, s, {4.0, 1.8, 1.0, 0.5}, {1, 2, 3, 4}, 3);
  double previous = 0.0;
  int settled = 0;
  for (int call = 0; call < 200 && settled < 3; ++call) {
    fit.Call(state);
    ASSERT_EQ(fit.code, 0);
    settled = (call > 0 && previous - fit.chi_square <= 1e-13 * fit.chi_square) ? settled + 1
                                                                                : 0;
    previous = fit.chi_square;
  }
  ASSERT_EQ(settled, 3);
  const auto h_before = fit.curvature;
  const auto p_before = fit.p;
  const double chi_before = fit.chi_square;
  fit.lambda = 0.0;
  fit.Call(state);
  ASSERT_EQ(fit.code, 0);
  EXPECT_EQ(fit.curvature, h_before);
  EXPECT_EQ(fit.p, p_before);
  EXPECT_EQ(fit.chi_square, chi_before);

  const double h = fit.p[0], c = fit.p[1], w = fit.p[2];
  std::array<double, 4> gradient{};
  std::array<std::array<double, 4>, 4> jtwj{};
  double chi = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double u = (x[i] - c) / w;
    const double e = std::exp(-u * u);
    const double f = h * e + fit.p[3];
    const std::array<double, 4> df = {e, h * e * 2 * u / w, h * e * 2 * u * u / w, 1.0};
    const double weight = 1.0 / (s[i] * s[i]);
    chi += (y[i] - f) * (y[i] - f) * weight;
    for (int j = 0; j < 4; ++j) {
      gradient[j] += (y[i] - f) * weight * df[j];
      for (int k = 0; k < 4; ++k) jtwj[j][k] += weight * df[j] * df[k];
    }
  }
  EXPECT_NEAR(fit.chi_square, chi, 1e-10 * chi);
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(gradient[j], 0.0, 1e-6 * std::sqrt(jtwj[j][j])) << j;
    for (int k = 0; k < 4; ++k) {
      double product = 0.0;
      for (int l = 0; l < 4; ++l) product += fit.V(j + 1, l + 1) * jtwj[l][k];
      EXPECT_NEAR(product, j == k ? 1.0 : 0.0, 1e-8) << j << ", " << k;
      EXPECT_EQ(fit.V(j + 1, k + 1), fit.V(k + 1, j + 1));
    }
  }
  EXPECT_NEAR(h, 5.0, 0.1);
  EXPECT_NEAR(c, 2.0, 0.05);
  EXPECT_NEAR(w, 0.8, 0.05);
}

TEST(Mrqmin, UnfittedParametersKeepTheirValuesAndGetZeroCovariance) {
  // Quadratic p(3) + p(1) x + p(2) x^2 through y = 1 + 2x with p(2) held at 0.
  LibraryState state{};
  Fit fit({0, 1, 2, 3}, {1.1, 2.9, 5.1, 6.9}, {1, 1, 1, 1}, {0, 0, 0}, {3, 1}, 7);
  fit.Call(state);
  ASSERT_EQ(fit.code, 0);
  EXPECT_EQ(fit.selection[2], 2);
  // A change to the unfitted p(2) no longer reaches the trial evaluations.
  fit.p[1] = 100.0;
  for (int call = 0; call < 10; ++call) fit.Call(state);
  EXPECT_EQ(fit.p[1], 100.0);
  EXPECT_LT(fit.chi_square, 0.1);
  fit.lambda = 0.0;
  fit.Call(state);
  ASSERT_EQ(fit.code, 0);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(fit.V(2, k), 0.0);
    EXPECT_EQ(fit.V(k, 2), 0.0);
  }
  // With x = 0..3 and unit weights, (X^T X)^-1 for (slope, intercept) is
  // [[4, -6], [-6, 14]] / 20.
  EXPECT_NEAR(fit.V(1, 1), 0.2, 1e-12);
  EXPECT_NEAR(fit.V(3, 3), 0.7, 1e-12);
  EXPECT_NEAR(fit.V(1, 3), -0.3, 1e-12);
  EXPECT_EQ(fit.V(3, 1), fit.V(1, 3));
}

TEST(Mrqmin, ClosingWithNothingFittedGivesTheZeroMatrix) {
  LibraryState state{};
  Fit fit = ExactLine({1, 1}, {});
  fit.Call(state);
  ASSERT_EQ(fit.code, 0);
  EXPECT_EQ(fit.chi_square, 30.0);  // residuals 0, 1, 2, 3, 4 at p = (1, 1)
  EXPECT_EQ(fit.lambda, 0.010000000474974513);  // the empty step changes nothing
  fit.lambda = 0.0;
  fit.covariance.fill(3.0);
  fit.Call(state);
  ASSERT_EQ(fit.code, 0);
  for (int r = 1; r <= 2; ++r) {
    for (int c = 1; c <= 2; ++c) EXPECT_EQ(fit.V(r, c), 0.0);
  }
  EXPECT_EQ(fit.V(3, 3), 3.0);
}

TEST(Mrqmin, AParameterTheModelIgnoresMakesTheSystemSingular) {
  // The straight line leaves D(3) at 0.0 after loading: H has a zero row.
  LibraryState state{};
  Fit fit = ExactLine({1, 1, 5}, {1, 2, 3});
  fit.Call(state);
  EXPECT_EQ(fit.code, 2);
  // The starting part took full effect.
  EXPECT_EQ(fit.lambda, 0.0010000000474974513);
  EXPECT_EQ(fit.chi_square, 30.0);
  EXPECT_EQ(state.fit.previous_chi_square, 30.0);
  EXPECT_EQ(state.fit.trial[2], 5.0);
  EXPECT_EQ(fit.H(3, 3), 0.0);
  EXPECT_EQ(fit.H(1, 1), 30.0);  // sum of x^2
  EXPECT_EQ(fit.p[0], 1.0);
  EXPECT_EQ(fit.p[2], 5.0);
}

TEST(Mrqmin, AModelFailureInTheStartingCallLeavesPartialSums) {
  LibraryState state{};
  state.fit.previous_chi_square = 8.0;
  state.fit.trial.fill(4.0);
  Fit fit = ExactLine({1, 1, 1}, {3});
  fit.model = 9;
  fit.Call(state);
  EXPECT_EQ(fit.code, 3);
  EXPECT_EQ(fit.selection[1], 1);
  EXPECT_EQ(fit.selection[2], 2);
  EXPECT_EQ(fit.lambda, 0.0010000000474974513);
  EXPECT_EQ(fit.chi_square, 0.0);  // no point summed
  EXPECT_EQ(fit.H(1, 1), 0.0);
  EXPECT_EQ(fit.H(2, 1), kUnwritten);
  EXPECT_EQ(state.fit.previous_chi_square, 8.0);
  EXPECT_EQ(state.fit.trial[0], 4.0);
}

TEST(Mrqmin, AModelFailureAtTheTrialPointLeavesTheBestPointAlone) {
  LibraryState state{};
  Fit fit = Fit({0, 1, 2}, {1, 2, 2}, {1, 1, 1}, {0, 0}, {1, 2}, 6);
  fit.Call(state);
  ASSERT_EQ(fit.code, 0);
  const auto p = fit.p;
  const auto h = fit.curvature;
  const double lambda = fit.lambda;
  const double previous = state.fit.previous_chi_square;
  const auto gradient = state.fit.gradient;
  fit.model = 100;  // a host that changes the model number between calls
  fit.Call(state);
  EXPECT_EQ(fit.code, 3);
  EXPECT_EQ(fit.chi_square, 0.0);  // the partial sum, not restored
  EXPECT_EQ(fit.lambda, lambda);
  EXPECT_EQ(fit.p, p);
  EXPECT_EQ(fit.curvature, h);
  EXPECT_EQ(state.fit.previous_chi_square, previous);
  EXPECT_EQ(state.fit.gradient, gradient);
}

// A model of the caller's own runs through the same iteration as a numbered
// one: the Gaussian kernel as a point model gives every result bit for bit as
// model 3, call by call, the closing call included.
TEST(Mrqmin, APointModelFitsAsTheNumberedModelWithTheSameKernel) {
  std::vector<double> x, y, s;
  for (int i = 0; i <= 30; ++i) {
    const double xi = 0.1 * i;
    const double a = (xi - 1.5) / 0.6;
    x.push_back(xi);
    y.push_back(3.0 * std::exp(-a * a) + 0.5 + 0.03 * std::cos(5.0 * xi));
    s.push_back(0.04);
  }
  LibraryState numbered{};
  fit::FitState own_state{};
  Fit by_number(x, y, s, {2.5, 1.4, 0.8, 0.3}, {1, 2, 4}, 3);
  Fit by_kernel = by_number;
  auto kernel = [](std::size_t, double xi, double* p, int16_t n, double& value, double* d) {
    return models::GaussianSum(xi, p, n, value, d);
  };
  const models::PointModel own = models::PointModel::Of(kernel);
  for (int call = 0; call < 12; ++call) {
    if (call == 11) by_number.lambda = by_kernel.lambda = 0.0;  // close
    by_number.Call(numbered);
    by_kernel.Call(own_state, own);
    ASSERT_EQ(by_kernel.code, by_number.code) << call;
    EXPECT_EQ(std::memcmp(by_kernel.p.data(), by_number.p.data(), sizeof by_number.p), 0);
    EXPECT_EQ(std::memcmp(&by_kernel.chi_square, &by_number.chi_square, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&by_kernel.lambda, &by_number.lambda, sizeof(double)), 0);
    EXPECT_EQ(by_kernel.covariance, by_number.covariance);
    EXPECT_EQ(by_kernel.curvature, by_number.curvature);
  }
  EXPECT_TRUE(SameBytes(own_state, numbered.fit));
}

// A point model sees the index of each point, so a model of two variables
// reads its second column: z = 2x + 3w - 1 is recovered from exact data, and a
// failure at one point ends the starting call with the model's code.
TEST(Mrqmin, APointModelReadsThePointsOtherColumns) {
  const std::vector<double> x = {0, 1, 2, 3, 4, 5};
  const std::vector<double> w = {1, -1, 4, 0, 2, 3};
  std::vector<double> z;
  for (std::size_t i = 0; i < x.size(); ++i) z.push_back(2.0 * x[i] + 3.0 * w[i] - 1.0);
  auto plane = [&](std::size_t point, double xi, double* p, int16_t, double& value,
                   double* d) {
    value = p[0] * xi + p[1] * w[point] + p[2];
    d[0] = xi;
    d[1] = w[point];
    d[2] = 1.0;
    return ErrorCode::kOk;
  };
  fit::FitState state{};
  Fit fit(x, z, std::vector<double>(x.size(), 1.0), {0, 0, 0}, {1, 2, 3}, 0);
  const models::PointModel own = models::PointModel::Of(plane);
  for (int call = 0; call < 8; ++call) {
    fit.Call(state, own);
    ASSERT_EQ(fit.code, 0);
  }
  EXPECT_NEAR(fit.p[0], 2.0, 1e-9);
  EXPECT_NEAR(fit.p[1], 3.0, 1e-9);
  EXPECT_NEAR(fit.p[2], -1.0, 1e-9);

  auto failing = [](std::size_t point, double, double*, int16_t, double& value, double*) {
    value = 0.0;
    return point == 2 ? ErrorCode::kBadModel : ErrorCode::kOk;
  };
  fit::FitState fresh{};
  Fit refused(x, z, std::vector<double>(x.size(), 1.0), {0, 0, 0}, {1, 2, 3}, 0);
  refused.Call(fresh, models::PointModel::Of(failing));
  EXPECT_EQ(refused.code, 3);
}

}  // namespace
}  // namespace tarnex
