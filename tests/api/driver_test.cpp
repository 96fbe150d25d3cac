// The drivers of a fit: the legacy one gives exactly the call sequences that
// were recorded before the default one existed (tests/data/calls); the default
// one's trust radius; the ways a fit ends that both share: a runaway at the
// level of rounding is convergence, and a chi-square, parameter or error that
// is not finite never is.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "api/default_driver.h"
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

// The radius after a step of scaled length `length` from radius 1.
TEST(TrustRadiusRule, ShrinksAfterRejectedOrPoorStepsAndGrowsAfterGoodOnesThatReachedIt) {
  struct Case {
    const char* name;
    bool accepted;
    double rho;
    double length;
    double radius;
  };
  const Case kCases[] = {
      {"rejected", false, 0.0, 1.0, 0.25},
      {"rejected, a short Gauss-Newton step", false, 0.0, 0.1, 0.025},
      {"poorly predicted", true, 0.2, 1.0, 0.5},
      {"poorly predicted, longer than the radius", true, 0.2, 8.0, 1.0},
      {"fairly predicted", true, 0.5, 1.0, 1.0},
      {"well predicted, at the radius", true, 0.9, 0.96, 3.0},
      {"well predicted, short of the radius", true, 0.9, 0.5, 1.0},
  };
  for (const Case& c : kCases) {
    tarnex::api::TrustRadiusRule rule;
    rule.Start(1.0);
    if (c.accepted) {
      rule.Accepted(c.rho, c.length);
    } else {
      rule.Rejected(c.length);
    }
    EXPECT_EQ(rule.radius(), c.radius) << c.name;
  }
}

// After a rejected step the next call corrects it from its trial point (where
// the step before it grew the radius, and the correction does not reach too
// far) or takes a step damped more; a rejected correction is followed by a step
// damped more than the rejected one. Each fit reaches its minimum: Eckerle4
// from its first start (a Gaussian peak far from the data's), whose steps are
// rejected where the radius had not just grown, Misra1a from its first (a long
// curved valley, which corrections follow), and a decay from far off, whose
// rejected steps at the start are not corrected and one near the end is.
TEST(DefaultDriver, CorrectsOrDampsMoreAfterEveryRejectedStep) {
  struct Case {
    const char* name;
    FitProblem problem;
    double residual_sum_of_squares;  // certified; 0: none
    bool corrects;                   // an accepted correction
  };
  std::vector<Case> cases;
  for (const char* name : {"Eckerle4", "Misra1a"}) {
    const tarnex_test::Certified certified = tarnex_test::ReadCertified(name);
    ASSERT_FALSE(certified.x.empty()) << name;
    FitProblem problem;
    problem.x = certified.x;
    problem.y = certified.y;
    problem.model = Model::kFormula;
    problem.formula = name == std::string("Eckerle4")
                          ? "p[1]/p[2]*exp[-0.5*[[[asig[1]-p[3]]/p[2]]^2]]"
                          : "p[1]*[1-exp[-1*p[2]*asig[1]]]";
    problem.start = certified.start1;
    cases.push_back({name, problem, certified.residual_sum_of_squares, name[0] == 'M'});
  }
  FitProblem decay;
  decay.model = Model::kExponential;
  decay.x = {0, 1, 2, 3, 4, 5};
  decay.y = {4.1, 2.6, 1.9, 1.45, 1.3, 1.2};
  decay.sigma.assign(6, 0.1);
  decay.start = {1.0, 5.0, 0.0};
  cases.push_back({"decay from far off", decay, 0.0, true});
  const auto is_correction = [](const CallRecord& call) {
    return call.damping == tarnex::api::kCorrectionDamping;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<CallRecord> calls = tarnex_test::RecordCalls(c.problem, {});
    int rejected = 0;
    int corrections = 0;
    for (std::size_t k = 1; k + 1 < calls.size(); ++k) {
      if (is_correction(calls[k]) && calls[k].accepted) ++corrections;
      if (calls[k].accepted || is_correction(calls[k])) continue;
      ++rejected;
      std::size_t next = k + 1;
      if (is_correction(calls[next]) && !calls[next].accepted && next + 1 < calls.size()) ++next;
      if (!is_correction(calls[next])) {
        EXPECT_GT(calls[next].damping, calls[k].damping) << "call " << next + 1;
      }
    }
    EXPECT_GE(rejected, 1);
    EXPECT_EQ(corrections > 0, c.corrects);
    const FitResult result = tarnex::Fit(c.problem, {});
    ASSERT_TRUE(result.converged()) << result.message;
    EXPECT_EQ(result.iterations, static_cast<int>(calls.size()));
    if (c.residual_sum_of_squares > 0.0) {
      EXPECT_GE(tarnex_test::Digits(result.chi_square, c.residual_sum_of_squares), 7.0);
    }
  }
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
  // A power law from 1e300: its derivatives are not finite either (at x = 0
  // the exponent's), but the chi-square that is not finite says it first.
  FitProblem huge_power = NoisyLine();
  huge_power.model = Model::kPowerLaw;
  huge_power.start = {1e300, 1e300, 0.0};
  const Case kCases[] = {{"start values 1e300", huge_start},
                         {"a y of 1e300", huge_y},
                         {"a power law from 1e300", huge_power}};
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
