// The drivers of a fit: the legacy one gives exactly the call sequences that
// were recorded before the default one existed (tests/data/calls); the default
// one's gain-ratio rule and predicted decrease; the ways a fit ends that both
// share: a runaway at the level of rounding is convergence, and a chi-square,
// parameter or error that is not finite never is.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "api/gain_ratio_rule.h"
#include "call_sequences.h"
#include "nist_data.h"
#include "tarnex/fit.h"

namespace {

using tarnex::CallRecord;
using tarnex::Driver;
using tarnex::FitOptions;
using tarnex::FitProblem;
using tarnex::FitResult;
using tarnex::Model;
using tarnex::Termination;

constexpr Driver kDrivers[] = {Driver::kDefault, Driver::kLegacy};

bool Same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

TEST(LegacyDriver, GivesExactlyTheRecordedCalls) {
  for (const tarnex_test::RecordedFit& fit : tarnex_test::RecordedFits()) {
    SCOPED_TRACE(fit.name);
    const std::vector<CallRecord> recorded =
        tarnex_test::ReadCalls(tarnex_test::CallsPath(fit.name));
    ASSERT_FALSE(recorded.empty());
    FitOptions options;
    options.driver = Driver::kLegacy;
    const std::vector<CallRecord> calls = tarnex_test::RecordCalls(fit.problem, options);
    ASSERT_EQ(calls.size(), recorded.size());
    for (std::size_t k = 0; k < calls.size(); ++k) {
      SCOPED_TRACE("call " + std::to_string(k + 1));
      EXPECT_EQ(calls[k].call, static_cast<int>(k) + 1);
      EXPECT_TRUE(Same(calls[k].damping, recorded[k].damping)) << calls[k].damping;
      EXPECT_TRUE(Same(calls[k].damping_after, recorded[k].damping_after));
      EXPECT_TRUE(Same(calls[k].chi_square, recorded[k].chi_square)) << calls[k].chi_square;
      EXPECT_EQ(calls[k].accepted, recorded[k].accepted);
      EXPECT_EQ(calls[k].code, recorded[k].code);
    }
  }
}

// The default driver takes other steps: not one of the recorded sequences.
// With Richardson's derivatives the steps run on model 8 as recorded, so the
// starting call is the recorded one.
TEST(DefaultDriver, TakesStepsOfItsOwn) {
  const tarnex_test::RecordedFit fit = tarnex_test::RecordedFits()[1];  // Misra1a
  FitOptions options;
  options.derivatives = tarnex::Derivatives::kRichardson;
  const std::vector<CallRecord> calls = tarnex_test::RecordCalls(fit.problem, options);
  const std::vector<CallRecord> recorded = tarnex_test::ReadCalls(tarnex_test::CallsPath(fit.name));
  ASSERT_GT(calls.size(), 1u);
  EXPECT_LT(calls.size(), recorded.size());
  EXPECT_TRUE(Same(calls[0].chi_square, recorded[0].chi_square));  // MRQMIN's starting call
  EXPECT_FALSE(Same(calls[1].damping, recorded[1].damping));
}

// (H + lambda D) d = g for a 2 x 2 quadratic: the predicted decrease must equal
// chi(p) - chi(p + d) = 2 g.d - d'Hd exactly as the quadratic gives it.
TEST(GainRatioRule, PredictsTheDecreaseOfTheDampedQuadratic) {
  const double h[2][2] = {{4.0, 1.0}, {1.0, 3.0}};
  const double g[2] = {2.0, -1.0};
  const double diagonal[2] = {5.0, 3.0};  // a scaling above H's own diagonal
  for (const double lambda : {0.0, 0.01, 1.0, 100.0}) {
    const double a = h[0][0] + lambda * diagonal[0];
    const double b = h[1][1] + lambda * diagonal[1];
    const double det = a * b - h[0][1] * h[1][0];
    const double d[2] = {(b * g[0] - h[0][1] * g[1]) / det, (a * g[1] - h[1][0] * g[0]) / det};
    double dhd = 0.0;
    for (int j = 0; j < 2; ++j) {
      for (int k = 0; k < 2; ++k) dhd += d[j] * h[j][k] * d[k];
    }
    const double exact = 2.0 * (g[0] * d[0] + g[1] * d[1]) - dhd;
    EXPECT_NEAR(tarnex::api::PredictedDecrease(diagonal, g, d, 2, lambda), exact,
                1e-14 * std::abs(exact))
        << "lambda " << lambda;
  }
}

TEST(GainRatioRule, LowersAfterGoodStepsAndRaisesEverFasterAfterRejections) {
  struct Case {
    double rho;
    double factor;
  };
  const Case kCases[] = {
      {1.0, 0.1},        // predicted exactly: the largest cut
      {0.75, 0.875},     // 1 - 0.5^3
      {0.5, 1.0},        // half the predicted decrease: left as it was
      {0.01, 1.941192},  // 1 + 0.98^3: barely better, raised
  };
  for (const Case& c : kCases) {
    tarnex::api::GainRatioRule rule(1.0);
    rule.Accepted(c.rho);
    EXPECT_NEAR(rule.lambda(), c.factor, 1e-4) << "rho " << c.rho;
  }
  tarnex::api::GainRatioRule rule(1.0);
  rule.Rejected();
  rule.Rejected();
  rule.Rejected();
  EXPECT_EQ(rule.lambda(), 2.0 * 4.0 * 8.0);
  rule.Accepted(0.5);  // an accepted step starts the doubling afresh
  rule.Rejected();
  EXPECT_EQ(rule.lambda(), 128.0);
}

// On a model linear in its parameters the damped quadratic is the chi-square
// itself, so every accepted step has a gain ratio of 1 (up to rounding) and the
// next call is damped ten times less.
TEST(DefaultDriver, OnALinearModelEveryStepIsPredictedExactly) {
  FitProblem problem;
  problem.model = Model::kLine;
  for (int i = 0; i < 10; ++i) {
    problem.x.push_back(i);
    problem.y.push_back(3.0 - 0.5 * i + 0.01 * std::sin(5.0 * i));
  }
  problem.start = {1e4, -1e4};
  const std::vector<CallRecord> calls = tarnex_test::RecordCalls(problem, {});
  ASSERT_GE(calls.size(), 3u);
  int rated = 0;
  for (std::size_t k = 1; k + 1 < calls.size(); ++k) {
    if (!calls[k].accepted || calls[k + 1].damping == 0.0) continue;  // 0: the polishing step
    EXPECT_NEAR(calls[k + 1].damping, 0.1 * calls[k].damping, 1e-12 * calls[k].damping)
        << "call " << k + 1;
    ++rated;
  }
  EXPECT_GE(rated, 1);
}

FitResult FitWith(FitProblem problem, Driver driver, double tolerance = 1e-14) {
  FitOptions options;
  options.driver = driver;
  options.tolerance = tolerance;
  return tarnex::Fit(problem, options);
}

FitProblem NoisyLine() {
  FitProblem problem;
  problem.model = Model::kLine;
  for (int i = 0; i < 8; ++i) {
    problem.x.push_back(i);
    problem.y.push_back(1.0 + 2.0 * i + 0.1 * std::sin(3.0 * i));
  }
  problem.start = {1.0, 1.0};
  return problem;
}

TEST(Termination, WhatIsNotFiniteIsNeverConvergence) {
  struct Case {
    const char* name;
    FitProblem problem;
  };
  FitProblem huge_start = NoisyLine();
  huge_start.start = {1e300, 1e300};  // chi-square overflows
  FitProblem huge_y = NoisyLine();
  huge_y.y[3] = 1e300;  // its squared residual overflows
  // (A sigma of 1e-300, whose square is 0, is refused before the engine runs.)
  const Case kCases[] = {{"start values 1e300", huge_start}, {"a y of 1e300", huge_y}};
  for (const Case& c : kCases) {
    for (const Driver driver : kDrivers) {
      SCOPED_TRACE(std::string(c.name) + ", driver " + std::string(tarnex::DriverName(driver)));
      const FitResult result = FitWith(c.problem, driver);
      EXPECT_EQ(result.termination, Termination::kNonFinite);
      EXPECT_FALSE(result.converged());
      EXPECT_FALSE(std::isfinite(result.chi_square));
    }
  }
}

// DanWood with a tolerance far below what rounding lets chi-square show: the
// damping factor of the legacy loop runs away, and that is convergence, with a
// note; the default driver gets there too.
TEST(Termination, ARunawayAtTheLevelOfRoundingIsConvergence) {
  const tarnex_test::Certified certified = tarnex_test::ReadCertified("DanWood");
  FitProblem problem;
  problem.x = certified.x;
  problem.y = certified.y;
  problem.model = Model::kPowerLaw;
  problem.start = certified.start1;
  problem.start.push_back(0.0);
  problem.fixed = {3};
  for (const Driver driver : kDrivers) {
    SCOPED_TRACE(std::string(tarnex::DriverName(driver)));
    const FitResult result = FitWith(problem, driver, 1e-25);
    ASSERT_TRUE(result.converged()) << tarnex::TerminationText(result.termination);
    EXPECT_GE(tarnex_test::Digits(result.chi_square, certified.residual_sum_of_squares), 10.0);
    if (driver == Driver::kLegacy) {
      ASSERT_EQ(result.notes.size(), 1u);
      EXPECT_NE(result.notes[0].find("level of rounding"), std::string::npos) << result.notes[0];
    }
  }
}

}  // namespace
