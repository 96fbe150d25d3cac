// Tests of Fit(): results against closed forms, error scaling, fixed parameters,
// model errors during a fit, the stop rule, refused input, and fits on threads.
#include "tarnex/fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using tarnex::Derivatives;
using tarnex::Driver;
using tarnex::ErrorScaling;
using tarnex::FitOptions;
using tarnex::FitProblem;
using tarnex::FitResult;
using tarnex::Model;
using tarnex::Termination;

// Points near y = 2x + 3 with uneven sigmas; the closed-form weighted
// least-squares solution of a straight line is the oracle.
FitProblem LineProblem() {
  FitProblem problem;
  const double noise[] = {0.12, -0.08, 0.05, -0.11, 0.02, 0.09, -0.04, 0.07, -0.13, 0.01};
  for (int i = 0; i < 10; ++i) {
    problem.x.push_back(0.5 * i);
    problem.y.push_back(2.0 * 0.5 * i + 3.0 + noise[i]);
    problem.sigma.push_back(0.05 + 0.01 * i);
  }
  problem.model = Model::kLine;
  problem.start = {1.0, 1.0};
  return problem;
}

struct LineSolution {
  double slope, intercept, var_slope, var_intercept, covariance, chi_square;
};

LineSolution SolveLine(const FitProblem& problem) {
  double s = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < problem.x.size(); ++i) {
    const double sigma = problem.sigma.empty() ? 1.0 : problem.sigma[i];
    const double w = 1.0 / (sigma * sigma);
    s += w;
    sx += w * problem.x[i];
    sy += w * problem.y[i];
    sxx += w * problem.x[i] * problem.x[i];
    sxy += w * problem.x[i] * problem.y[i];
  }
  const double delta = s * sxx - sx * sx;
  LineSolution solution{(s * sxy - sx * sy) / delta, (sxx * sy - sx * sxy) / delta, s / delta,
                        sxx / delta, -sx / delta, 0.0};
  for (std::size_t i = 0; i < problem.x.size(); ++i) {
    const double sigma = problem.sigma.empty() ? 1.0 : problem.sigma[i];
    const double r = problem.y[i] - (solution.slope * problem.x[i] + solution.intercept);
    solution.chi_square += r * r / (sigma * sigma);
  }
  return solution;
}

void ExpectRelativelyNear(double actual, double expected, double tolerance) {
  EXPECT_NEAR(actual, expected, tolerance * std::abs(expected)) << "expected " << expected;
}

// The stop rule leaves the parameters within sqrt(tolerance x dof) standard
// errors of the minimum: with the default 1e-14 and 8 degrees of freedom, 3e-7;
// forward differences settle at 1e-10, so 3e-5 there.
constexpr double kSettledInErrors = 1e-6;
constexpr double kForwardSettledInErrors = 1e-4;

void ExpectWithinErrors(const tarnex::FittedParameter& parameter, double expected,
                        double errors = kSettledInErrors) {
  EXPECT_NEAR(parameter.value, expected, errors * parameter.error);
}

struct LineCase {
  const char* name;
  Model model;
  const char* formula;
  Derivatives derivatives;
  double tolerance;  // relative, on the covariance
  double settled;    // on the parameters, in standard errors
};

// Forward differences are exact for a straight line but for rounding, so even
// the library's own derivatives give many digits here.
constexpr LineCase kLineCases[] = {
    {"built-in line", Model::kLine, "", Derivatives::kLibrary, 1e-12, kSettledInErrors},
    {"formula, exact derivatives", Model::kFormula, "P(1)*ASIG(1)+P(2)", Derivatives::kExact,
     1e-12, kSettledInErrors},
    {"formula, richardson derivatives", Model::kFormula, "P(1)*ASIG(1)+P(2)",
     Derivatives::kRichardson, 1e-9, kSettledInErrors},
    {"formula, library derivatives", Model::kFormula, "p[1]*asig[1]+p[2]", Derivatives::kLibrary,
     1e-6, kForwardSettledInErrors},
};

TEST(Fit, StraightLineReachesTheWeightedLeastSquaresSolution) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.name);
    FitProblem problem = LineProblem();
    problem.model = c.model;
    problem.formula = c.formula;
    FitOptions options;
    options.derivatives = c.derivatives;
    const FitResult result = tarnex::Fit(problem, options);
    const LineSolution expected = SolveLine(problem);
    ASSERT_TRUE(result.converged()) << result.message;
    EXPECT_EQ(result.dof, 8);
    EXPECT_EQ(result.error_scaling, ErrorScaling::kSigmas);
    ExpectWithinErrors(result.parameters[0], expected.slope, c.settled);
    ExpectWithinErrors(result.parameters[1], expected.intercept, c.settled);
    ExpectRelativelyNear(result.Covariance(1, 1), expected.var_slope, c.tolerance);
    ExpectRelativelyNear(result.Covariance(2, 2), expected.var_intercept, c.tolerance);
    ExpectRelativelyNear(result.Covariance(1, 2), expected.covariance, c.tolerance);
    ExpectRelativelyNear(result.Covariance(2, 1), expected.covariance, c.tolerance);
    ExpectRelativelyNear(result.parameters[0].error, std::sqrt(expected.var_slope), c.tolerance);
    ExpectRelativelyNear(result.chi_square, expected.chi_square, 1e-9);
    ExpectRelativelyNear(result.reduced_chi_square, expected.chi_square / 8, 1e-9);
    ExpectRelativelyNear(result.Correlation(1, 2),
                         expected.covariance / std::sqrt(expected.var_slope * expected.var_intercept),
                         c.tolerance);
    EXPECT_EQ(result.Correlation(1, 1), 1.0);
    if (c.model == Model::kFormula) {
      EXPECT_EQ(result.formula, "p[1]*asig[1]+p[2]");
    }
  }
}

TEST(Fit, ErrorsAreScaledByTheResidualsWithoutSigmasOrWhenAsked) {
  FitProblem unweighted = LineProblem();
  unweighted.sigma.clear();
  const LineSolution expected = SolveLine(unweighted);
  const double variance = expected.chi_square / 8;

  const FitResult automatic = tarnex::Fit(unweighted);
  ASSERT_TRUE(automatic.converged());
  EXPECT_TRUE(automatic.unit_sigmas);
  EXPECT_EQ(automatic.error_scaling, ErrorScaling::kResiduals);
  ExpectRelativelyNear(automatic.parameters[0].error, std::sqrt(expected.var_slope * variance), 1e-10);
  ExpectRelativelyNear(automatic.Covariance(1, 2), expected.covariance * variance, 1e-10);

  FitOptions unscaled;
  unscaled.error_scaling = ErrorScaling::kSigmas;
  const FitResult as_given = tarnex::Fit(unweighted, unscaled);
  EXPECT_EQ(as_given.error_scaling, ErrorScaling::kSigmas);
  ExpectRelativelyNear(as_given.parameters[0].error, std::sqrt(expected.var_slope), 1e-10);

  FitOptions scaled;
  scaled.error_scaling = ErrorScaling::kResiduals;
  const FitProblem weighted = LineProblem();
  const LineSolution weighted_expected = SolveLine(weighted);
  const FitResult with_sigmas = tarnex::Fit(weighted, scaled);
  EXPECT_EQ(with_sigmas.error_scaling, ErrorScaling::kResiduals);
  ExpectRelativelyNear(with_sigmas.parameters[1].error,
                       std::sqrt(weighted_expected.var_intercept * weighted_expected.chi_square / 8),
                       1e-10);
}

// Found by fuzzing Fit(): without sigmas and without degrees of freedom the
// errors scaled by the residuals are 0/0, and such a fit was reported as
// converged. It is non_finite; with the sigmas taken as given it converges.
TEST(Fit, NoDegreesOfFreedomLeaveResidualScaledErrorsUndefined) {
  FitProblem two_points;
  two_points.model = Model::kLine;
  two_points.x = {0.0, 1.0};
  two_points.y = {1.0, 3.0};
  two_points.start = {1.0, 0.0};
  const FitResult scaled = tarnex::Fit(two_points);
  EXPECT_EQ(scaled.dof, 0);
  EXPECT_EQ(scaled.termination, Termination::kNonFinite);
  EXPECT_NE(scaled.message.find("no degrees of freedom"), std::string::npos) << scaled.message;
  FitOptions as_given;
  as_given.error_scaling = ErrorScaling::kSigmas;
  const FitResult unscaled = tarnex::Fit(two_points, as_given);
  ASSERT_TRUE(unscaled.converged()) << unscaled.message;
  EXPECT_NEAR(unscaled.parameters[0].value, 2.0, 1e-12);
  EXPECT_TRUE(std::isfinite(unscaled.parameters[0].error));
}

TEST(Fit, AFixedParameterKeepsItsValueAndTheOthersFitAroundIt) {
  // Slope held at 2: the intercept is the weighted mean of y - 2x, with
  // variance 1 / sum w.
  FitProblem problem = LineProblem();
  problem.start = {2.0, 0.0};
  problem.fixed = {1};
  double sw = 0, swr = 0;
  for (std::size_t i = 0; i < problem.x.size(); ++i) {
    const double w = 1.0 / (problem.sigma[i] * problem.sigma[i]);
    sw += w;
    swr += w * (problem.y[i] - 2.0 * problem.x[i]);
  }
  const FitResult result = tarnex::Fit(problem);
  ASSERT_TRUE(result.converged()) << result.message;
  EXPECT_EQ(result.dof, 9);
  EXPECT_TRUE(result.parameters[0].fixed);
  EXPECT_EQ(result.parameters[0].value, 2.0);
  EXPECT_EQ(result.parameters[0].error, 0.0);
  EXPECT_EQ(result.Covariance(1, 1), 0.0);
  EXPECT_TRUE(std::isnan(result.Correlation(1, 2)));
  ExpectWithinErrors(result.parameters[1], swr / sw);
  ExpectRelativelyNear(result.parameters[1].error, std::sqrt(1.0 / sw), 1e-12);
}

// The default driver polishes a built-in model's fit with Gauss-Newton steps on
// its analytic derivatives: a straight line then reaches its closed form to the
// rounding of the sums, where the stop rule alone leaves it within 1e-7
// standard errors. The legacy driver leaves it as a host's loop would.
TEST(Fit, TheDefaultDriverPolishesABuiltInFitToTheClosedForm) {
  FitProblem problem = LineProblem();
  problem.start = {-50.0, 80.0};
  const LineSolution expected = SolveLine(problem);
  const FitResult result = tarnex::Fit(problem);
  ASSERT_TRUE(result.converged()) << result.message;
  ExpectRelativelyNear(result.parameters[0].value, expected.slope, 1e-13);
  ExpectRelativelyNear(result.parameters[1].value, expected.intercept, 1e-13);
  tarnex::FitOptions legacy;
  legacy.driver = tarnex::Driver::kLegacy;
  EXPECT_FALSE(tarnex::Fit(problem, legacy).polished);
}

// y = -3x, fitted as log[p1]*x from p1 = 10: the first full step takes p1 far
// below 0, where the logarithm fails (code 20). The step must count as rejected
// and the fit go on to p1 = exp(-3).
TEST(Fit, AModelErrorAtATrialPointIsARejectedStep) {
  FitProblem problem;
  for (int i = 1; i <= 8; ++i) {
    problem.x.push_back(i);
    problem.y.push_back(-3.0 * i);
  }
  problem.model = Model::kFormula;
  problem.formula = "log[p[1]]*asig[1]";
  problem.start = {10.0};
  const FitResult result = tarnex::Fit(problem);
  ASSERT_TRUE(result.converged()) << result.message;
  EXPECT_GE(result.model_errors, 1);
  EXPECT_EQ(result.error_code, 0);
  // The data are exact, so the standard error is at the level of rounding and
  // the stop rule's floor, not the tolerance, decides how close p1 gets.
  ExpectRelativelyNear(result.parameters[0].value, std::exp(-3.0), 1e-14);
}

TEST(Fit, AModelErrorAtTheStartEndsTheFitAndSaysWhere) {
  FitProblem problem;
  problem.x = {0.0, 1.0, 2.0, 3.0};
  problem.y = {1.0, 2.0, 3.0, 4.0};
  problem.model = Model::kFormula;
  problem.formula = "p[2]/[asig[1]-p[1]]";
  problem.start = {2.0, 1.0};  // x = 2 divides by zero
  const FitResult result = tarnex::Fit(problem);
  EXPECT_EQ(result.termination, Termination::kModelError);
  EXPECT_FALSE(result.converged());
  EXPECT_EQ(result.error_code, 15);
  EXPECT_EQ(result.error_meaning, "formula: division by zero");
  EXPECT_NE(result.message.find("point 3"), std::string::npos) << result.message;
  EXPECT_TRUE(std::isnan(result.chi_square));
  EXPECT_EQ(result.parameters[0].value, 2.0);  // the start, untouched
}

// A built-in model whose derivative is not finite at the start (the power
// law's in its exponent, x^b log x, at x = -1) gives sums from which no step
// can be solved: the default driver ends the fit at once, naming the point and
// the parameter, with or without bounds (its starting pass differs), where it
// had gone on for its 1000 calls of steps that were not finite.
TEST(Fit, ABuiltInDerivativeThatIsNotFiniteAtTheStartEndsTheFitAndSaysWhere) {
  for (const bool bounded : {false, true}) {
    SCOPED_TRACE(bounded ? "with bounds" : "without bounds");
    FitProblem problem;
    problem.x = {-1.0, 0.5, 1.0, 2.0, 3.0};
    problem.y = {1.1, 0.3, 1.05, 4.2, 8.8};
    problem.model = Model::kPowerLaw;
    problem.start = {1.0, 2.0, 0.0};
    if (bounded) problem.bounds = {{3, -5.0, 5.0}};
    const FitResult result = tarnex::Fit(problem);
    EXPECT_EQ(result.termination, Termination::kModelError);
    EXPECT_EQ(result.iterations, 1);
    EXPECT_EQ(result.error_meaning, "the model's value or a derivative is not finite");
    EXPECT_NE(result.message.find("at point 1 (x = -1): the derivative in exponent1 is not finite"),
              std::string::npos)
        << result.message;
  }
}

// An even count for a sum of pairs (or 3k for triples) makes the last value
// the offset too, with the offset's derivative: the fit says so.
TEST(Fit, ALastParameterThatIsAlsoTheOffsetIsNoted) {
  struct Case {
    Model model;
    std::vector<double> start;
    const char* named;  // the shared parameter, or nullptr for none
  };
  const Case kCases[] = {
      {Model::kPowerLaw, {1.0, 2.0}, "the last parameter, exponent1, is also the offset"},
      {Model::kGaussian, {1.0, 2.0, 1.0}, "the last parameter, width1, is also the offset"},
      {Model::kPowerLaw, {1.0, 2.0, 0.0}, nullptr},
      {Model::kExponential, {1.0}, nullptr},
  };
  for (const Case& c : kCases) {
    FitProblem problem;
    problem.x = {1.0, 2.0, 3.0, 4.0, 5.0};
    problem.y = {1.0, 4.1, 8.9, 16.2, 24.8};
    problem.model = c.model;
    problem.start = c.start;
    const FitResult result = tarnex::Fit(problem);
    std::string notes;
    for (const std::string& note : result.notes) notes += note + "\n";
    SCOPED_TRACE(notes);
    if (c.named != nullptr) {
      EXPECT_NE(notes.find(c.named), std::string::npos);
    } else {
      EXPECT_EQ(notes.find("is also the offset"), std::string::npos);
    }
  }
  // An expression is the model whatever `model` says.
  FitProblem problem;
  problem.x = {1.0, 2.0, 3.0, 4.0, 5.0};
  problem.y = {1.0, 4.1, 8.9, 16.2, 24.8};
  problem.model = Model::kExponential;
  problem.expression = tarnex::Expression::Compile("a*x^2 + b", {});
  problem.start = {1.0, 0.0};
  for (const std::string& note : tarnex::Fit(problem).notes) {
    EXPECT_EQ(note.find("is also the offset"), std::string::npos) << note;
  }
}

// y = -1000 x fitted as log[p1 - 2] x from p1 = 2.000001: the minimum lies
// beyond the domain, so p1 creeps toward 2 until every trial step leaves the
// domain (code 20) and the damping factor runs away on failures.
TEST(Fit, AModelErrorThatPersistsEndsTheFit) {
  FitProblem problem;
  for (int i = 1; i <= 6; ++i) {
    problem.x.push_back(i);
    problem.y.push_back(-1000.0 * i);
  }
  problem.model = Model::kFormula;
  problem.formula = "log[p[1]-2]*asig[1]";
  problem.start = {2.000001};
  const FitResult result = tarnex::Fit(problem);
  EXPECT_EQ(result.termination, Termination::kModelError);
  EXPECT_EQ(result.error_code, 20);
  EXPECT_GT(result.model_errors, 5);  // several trial points in a row
  EXPECT_NE(result.message.find("fails at every trial point"), std::string::npos) << result.message;
  EXPECT_GT(result.parameters[0].value, 2.0);  // the best point stays in the domain
}

// A formula whose result depends on what earlier evaluations left in the value
// list (the second expression takes the first's value) has no exact program:
// the fit says so and takes the library's steps, as with Richardson's.
TEST(Fit, AFormulaWithoutAProgramFallsBackToRichardsonWithANote) {
  FitProblem problem = LineProblem();
  problem.model = Model::kFormula;
  problem.formula = "p[1]*asig[1]+p[2],*2,3";
  FitOptions richardson;
  richardson.derivatives = Derivatives::kRichardson;
  const FitResult exact = tarnex::Fit(problem);
  const FitResult fallback = tarnex::Fit(problem, richardson);
  ASSERT_FALSE(exact.notes.empty());
  EXPECT_NE(exact.notes[0].find("no exact derivatives"), std::string::npos) << exact.notes[0];
  EXPECT_EQ(exact.derivatives, fallback.derivatives);
  EXPECT_EQ(exact.iterations, fallback.iterations);
  EXPECT_EQ(exact.chi_square, fallback.chi_square);
}

// ... and the message names the parameters the model does not change with: one
// the formula multiplies by 0, or a start value more than it uses; the pair
// whose columns are the same; and apart from them one whose derivatives (x
// near 1e-300) are too small for their squares, or whose weights are too small
// (sigmas of 1e200, whose squares overflow; 1e150 with derivatives near 1e-14).
TEST(Fit, AParameterTheModelDoesNotUseGivesTheSingularCode) {
  struct Case {
    const char* formula;
    std::vector<double> start;
    const char* named;  // in the message
    double x_scale = 1.0;
    double sigma = 0.0;  // every point's, or 0 for the problem's own
    bool legacy = false;
  };
  const Case kCases[] = {
      {"p[1]*asig[1]+p[2]+[0*p[3]]", {1.0, 1.0, 1.0}, "does not change with p3 at any point"},
      {"p[1]*asig[1]+p[2]", {1.0, 1.0, 1.0, 1.0}, "does not change with p3, p4 at any point"},
      {"p[1]*asig[1]+p[2]+p[3]", {1.0, 1.0, 1.0}, "the fit cannot tell p2 and p3 apart"},
      {"p[1]*asig[1]+p[2]", {1.0, 1.0}, "; the curvature in p1 underflows to 0", 1e-300},
      {"p[1]*asig[1]+p[2]", {1.0, 1.0},
       "; the weights 1/sigma^2 are too small (0 for sigmas above about 1.3e154) for the "
       "curvature in p1, p2",
       1.0, 1e200},
      // the library's own steps: no derivatives to look at, but the weights tell
      {"p[1]*asig[1]+p[2]", {1.0, 1.0}, "; the weights 1/sigma^2 are too small", 1.0, 1e200,
       true},
      // derivatives near 1e-14, whose squares are fine, with sigmas of 1e150
      {"p[1]*asig[1]+p[2]", {1.0, 1.0}, "; the weights 1/sigma^2 are too small", 1e-14, 1e150},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.formula);
    FitProblem problem = LineProblem();
    for (double& x : problem.x) x *= c.x_scale;
    if (c.sigma != 0.0) problem.sigma.assign(problem.x.size(), c.sigma);
    problem.model = Model::kFormula;
    problem.formula = c.formula;
    problem.start = c.start;
    tarnex::FitOptions options;
    if (c.legacy) options.driver = tarnex::Driver::kLegacy;
    const FitResult result = tarnex::Fit(problem, options);
    EXPECT_FALSE(result.converged());
    EXPECT_EQ(result.error_code, 2);
    EXPECT_EQ(result.error_meaning, "the damped matrix is singular");
    EXPECT_NE(result.message.find(c.named), std::string::npos) << result.message;
    if (std::string(c.named).find("does not change") == std::string::npos) {
      EXPECT_EQ(result.message.find("does not change"), std::string::npos) << result.message;
    }
  }
}

// A line at x near 1.7e9 (time stamps in seconds): slope and intercept are
// correlated beyond double precision, and the fit fails singular on the way;
// the message names the pair and the remedy.
TEST(Fit, ASingularCurvatureNamesTheParametersItCannotTellApart) {
  FitProblem problem;
  for (int i = 0; i < 50; ++i) {
    problem.x.push_back(1.7e9 + i);
    problem.y.push_back(3.0 + 0.01 * i + 0.05 * std::sin(i));
  }
  problem.model = Model::kLine;
  problem.start = {0.0, 0.0};
  const FitResult result = tarnex::Fit(problem);
  EXPECT_FALSE(result.converged());
  EXPECT_EQ(result.error_code, 2);
  EXPECT_NE(result.message.find("the fit cannot tell slope and intercept apart"),
            std::string::npos)
      << result.message;
}

TEST(Fit, TheIterationLimitIsReported) {
  FitProblem problem;
  for (int i = 0; i < 20; ++i) {
    problem.x.push_back(i);
    problem.y.push_back(5.0 * std::exp(-0.3 * i) + 1.0);
  }
  problem.model = Model::kExponential;
  problem.start = {1.0, 1.0, 0.0};
  FitOptions options;
  options.max_iterations = 2;
  const FitResult result = tarnex::Fit(problem, options);
  EXPECT_EQ(result.termination, Termination::kIterationLimit);
  EXPECT_EQ(result.iterations, 2);
}

// An observer may stop a fit by throwing; the fit after it is unchanged.
TEST(Fit, AnObserverThatThrowsStopsTheFit) {
  const FitProblem problem = LineProblem();
  const FitResult expected = tarnex::Fit(problem);
  FitOptions options;
  int calls = 0;
  options.observer = [&calls](const tarnex::CallRecord&) {
    if (++calls == 2) throw std::runtime_error("stopped");
  };
  EXPECT_THROW(tarnex::Fit(problem, options), std::runtime_error);
  EXPECT_EQ(calls, 2);
  const FitResult again = tarnex::Fit(problem);
  EXPECT_EQ(again.chi_square, expected.chi_square);
  EXPECT_EQ(again.iterations, expected.iterations);
}

// The stop rule on a spectrum of three Gaussian peaks: once the fit has
// settled it stops, without a run of rejected steps while the damping factor
// climbs. Generated from known peaks with exact unit sigmas.
TEST(Fit, TheStopRuleEndsASettledFitWithoutARunOfRejections) {
  FitProblem problem;
  const double truth[] = {80.0, 30.0, 2.5, 50.0, 45.0, 3.5, 120.0, 58.0, 2.0, 4.0};
  for (int i = 0; i <= 200; ++i) {
    const double x = 20.0 + 0.25 * i;
    double y = truth[9];
    for (int k = 0; k < 9; k += 3) {
      const double a = (x - truth[k + 1]) / truth[k + 2];
      y += truth[k] * std::exp(-a * a);
    }
    problem.x.push_back(x);
    problem.y.push_back(y + 0.5 * std::sin(1.7 * i));  // deterministic "noise"
    problem.sigma.push_back(0.5);
  }
  problem.model = Model::kGaussian;
  problem.start = {70, 30.5, 3, 40, 45.5, 3, 100, 57.5, 3, 3};
  const FitResult result = tarnex::Fit(problem);
  ASSERT_TRUE(result.converged()) << result.message;
  EXPECT_LE(result.iterations, 12);
  for (int k = 0; k < 10; ++k) {
    EXPECT_NEAR(result.parameters[static_cast<std::size_t>(k)].value, truth[k],
                5 * result.parameters[static_cast<std::size_t>(k)].error);
  }
}

struct RefusalCase {
  const char* name;
  FitProblem problem;
  const char* message_part;
  int point;
};

std::vector<RefusalCase> RefusalCases() {
  std::vector<RefusalCase> cases;
  auto add = [&](const char* name, auto change, const char* part, int point = 0) {
    FitProblem problem = LineProblem();
    change(problem);
    cases.push_back({name, problem, part, point});
  };
  add("too many points", [](FitProblem& p) {
    p.x.assign(32768, 1.0);
    p.y.assign(32768, 1.0);
    p.sigma.assign(32768, 1.0);
  }, "at most 32767");
  add("too many parameters", [](FitProblem& p) {
    p.model = Model::kPolynomial;
    p.start.assign(21, 1.0);
  }, "at most 20 parameters");
  add("sigma zero", [](FitProblem& p) { p.sigma[3] = 0.0; }, "sigma is 0", 4);
  add("sigma squaring to 0", [](FitProblem& p) { p.sigma[1] = 1e-200; }, "its square is 0", 2);
  add("sigma negative", [](FitProblem& p) { p.sigma[0] = -1.0; }, "negative", 1);
  add("sigma negative, squaring to 0", [](FitProblem& p) { p.sigma[1] = -1e-200; },
      "sigma is negative", 2);
  add("sigma NaN", [](FitProblem& p) { p.sigma[9] = std::nan(""); }, "not a number", 10);
  add("sigma infinite", [](FitProblem& p) { p.sigma[5] = INFINITY; }, "infinite", 6);
  add("y not finite", [](FitProblem& p) { p.y[2] = INFINITY; }, "y is not a finite", 3);
  add("sigma count", [](FitProblem& p) { p.sigma.pop_back(); }, "9 sigmas");
  add("fewer points than fitted parameters", [](FitProblem& p) {
    p.x.resize(1);
    p.y.resize(1);
    p.sigma.resize(1);
  }, "fewer points (1) than fitted parameters (2)");
  add("no starting values", [](FitProblem& p) { p.start.clear(); }, "no starting values");
  add("fixed out of range", [](FitProblem& p) { p.fixed = {3}; }, "fixed parameter 3");
  add("fixed twice", [](FitProblem& p) { p.fixed = {1, 1}; }, "fixed twice");
  add("all fixed", [](FitProblem& p) { p.fixed = {1, 2}; }, "nothing to fit");
  add("line with three parameters", [](FitProblem& p) { p.start = {1, 2, 3}; }, "exactly 2");
  add("gauss with an incomplete peak", [](FitProblem& p) {
    p.model = Model::kGaussian;
    p.start = {1, 2, 3, 4, 5};
  }, "3k + 1");
  add("formula too long", [](FitProblem& p) {
    p.model = Model::kFormula;
    p.formula = std::string(40, '1') + "+" + std::string(40, '2');
  }, "81 characters");
  add("formula syntax error", [](FitProblem& p) {
    p.model = Model::kFormula;
    p.formula = "p[1]*asig[1]+";
  }, "incomplete at its end (code 19)");
  // Placed in the text as given, whatever blanks or newline end it.
  const std::pair<const char*, const char*> ends[] = {
      {"formula fault", ""}, {"formula fault, blanks after", "   "},
      {"formula fault, newline after", "\n"}, {"formula fault, newline amid blanks after", " \n  "}};
  for (const auto& [name, end] : ends) {
    const char* const after = end;  // Clang 14 captures no structured binding
    add(name, [after](FitProblem& p) {
      p.model = Model::kFormula;
      p.formula = std::string("p[1] * sqr[asig[1]]") + after;
    }, "at column 8 of the formula as given: 'sqr[asig[1'");
  }
  add("formula refers past the start values", [](FitProblem& p) {
    p.model = Model::kFormula;
    p.formula = "p[1]*asig[1]+p[3]";
  }, "p[3] but only 2 starting values");
  add("formula refers to p[0]", [](FitProblem& p) {
    p.model = Model::kFormula;
    p.formula = "p[0]*asig[1]+p[2]";
  }, "p[0]");
  add("empty formula", [](FitProblem& p) {
    p.model = Model::kFormula;
    p.formula = "   ";
  }, "needs a formula");
  return cases;
}

TEST(Fit, InputOutsideTheLimitsIsRefusedBeforeTheEngineRuns) {
  for (const RefusalCase& c : RefusalCases()) {
    SCOPED_TRACE(c.name);
    const FitResult result = tarnex::Fit(c.problem);
    EXPECT_EQ(result.termination, Termination::kInvalidInput);
    EXPECT_FALSE(result.converged());
    EXPECT_EQ(result.iterations, 0);
    EXPECT_NE(result.message.find(c.message_part), std::string::npos) << result.message;
    EXPECT_EQ(result.point, c.point);
  }
}

// The ratio of the largest to the smallest eigenvalue of a symmetric n x n
// matrix (row by row), by Jacobi rotations.
double ConditionNumber(std::vector<double> a, int n) {
  auto at = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(i * n + j)]; };
  for (int sweep = 0; sweep < 50; ++sweep) {
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) {
        if (at(p, q) == 0.0) continue;
        const double theta = (at(q, q) - at(p, p)) / (2.0 * at(p, q));
        const double t =
            (theta >= 0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double sn = t * c;
        for (int k = 0; k < n; ++k) {  // columns p and q
          const double kp = at(k, p), kq = at(k, q);
          at(k, p) = c * kp - sn * kq;
          at(k, q) = sn * kp + c * kq;
        }
        for (int k = 0; k < n; ++k) {  // rows p and q
          const double pk = at(p, k), qk = at(q, k);
          at(p, k) = c * pk - sn * qk;
          at(q, k) = sn * pk + c * qk;
        }
      }
    }
  }
  double low = std::abs(at(0, 0));
  double high = low;
  for (int i = 1; i < n; ++i) {
    low = std::min(low, std::abs(at(i, i)));
    high = std::max(high, std::abs(at(i, i)));
  }
  return high / low;
}

// A formula written as a built-in model is, on its exact derivatives, the
// built-in model: the same covariance to 10 digits (relative to the errors),
// where the curvature's condition number is below 1e5.
TEST(Fit, ExactDerivativesOfAFormulaGiveTheBuiltInModelsCovariance) {
  const struct {
    const char* name;
    Model model;
    const char* formula;
    std::vector<double> start;
    double (*truth)(double x);
  } cases[] = {
      {"Gaussian", Model::kGaussian, "p[1]*exp[0-[[[asig[1]-p[2]]/p[3]]^2]]+p[4]",
       {9.0, 4.8, 1.1, 0.5},
       [](double x) { return 10.0 * std::exp(-std::pow((x - 5.0) / 1.3, 2)) + 1.0; }},
      {"Lorentzian", Model::kLorentzian, "p[1]*p[3]/[[[asig[1]-p[2]]^2*4]+[p[3]^2]]+p[4]",
       {20.0, 4.7, 1.5, 0.5},
       [](double x) { return 25.0 / (4.0 + 4.0 * (x - 5.0) * (x - 5.0)) + 1.0; }},
      {"exponential", Model::kExponential, "p[1]*exp[0-p[2]*asig[1]]+p[3]",
       {4.0, 0.5, 0.0}, [](double x) { return 5.0 * std::exp(-0.7 * x) + 0.3; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FitProblem built_in;
    for (int i = 0; i < 41; ++i) {
      const double x = 0.25 * i;
      built_in.x.push_back(x);
      built_in.y.push_back(c.truth(x) + 0.05 * std::sin(7.3 * i));
      built_in.sigma.push_back(0.05);
    }
    built_in.model = c.model;
    built_in.start = c.start;
    FitProblem formula = built_in;
    formula.model = Model::kFormula;
    formula.formula = c.formula;
    const FitResult analytic = tarnex::Fit(built_in);
    const FitResult exact = tarnex::Fit(formula);
    ASSERT_TRUE(analytic.converged()) << analytic.message;
    ASSERT_TRUE(exact.converged()) << exact.message;
    ASSERT_EQ(exact.derivatives, Derivatives::kExact);
    const int n = static_cast<int>(c.start.size());
    ASSERT_LT(ConditionNumber(analytic.covariance, n), 1e5);
    for (int i = 1; i <= n; ++i) {
      EXPECT_NEAR(exact.parameters[static_cast<std::size_t>(i - 1)].value,
                  analytic.parameters[static_cast<std::size_t>(i - 1)].value,
                  1e-10 * analytic.parameters[static_cast<std::size_t>(i - 1)].error);
      for (int j = 1; j <= n; ++j) {
        const double scale = std::sqrt(analytic.Covariance(i, i) * analytic.Covariance(j, j));
        EXPECT_NEAR(exact.Covariance(i, j), analytic.Covariance(i, j), 1e-10 * scale)
            << i << ", " << j;
      }
    }
  }
}

// The covariance of p1 exp(-p2 x) from its closed-form derivatives at the
// given parameters, row by row.
std::array<double, 4> ExponentialCovariance(const FitProblem& problem, double a, double b) {
  double h11 = 0.0, h12 = 0.0, h22 = 0.0;
  for (std::size_t i = 0; i < problem.x.size(); ++i) {
    const double e = std::exp(-b * problem.x[i]);
    const double d1 = e;
    const double d2 = -a * problem.x[i] * e;
    const double w = 1.0 / (problem.sigma[i] * problem.sigma[i]);
    h11 += w * d1 * d1;
    h12 += w * d1 * d2;
    h22 += w * d2 * d2;
  }
  const double det = h11 * h22 - h12 * h12;
  return {h22 / det, -h12 / det, -h12 / det, h11 / det};
}

// Formula fits of p1 exp(-p2 x) against the covariance of its closed-form
// derivatives at the parameters each fit ends with (the curvature's condition
// number is some 1e2 here): the exact derivatives give it to 10 digits, the
// Richardson ones to 7, the library's forward differences to some digits only.
TEST(Fit, FormulaDerivativesGiveTheCovarianceOfTheClosedForm) {
  FitProblem formula;
  for (int i = 0; i < 25; ++i) {
    const double x = 0.2 * i;
    formula.x.push_back(x);
    formula.y.push_back(7.0 * std::exp(-0.8 * x) + 0.05 * std::cos(3.1 * i));
    formula.sigma.push_back(0.05);
  }
  formula.model = Model::kFormula;
  formula.formula = "p[1]*exp[-1*p[2]*asig[1]]";
  formula.start = {5.0, 1.0};
  const struct {
    Derivatives derivatives;
    Driver driver;
    double within;  // relative
    double beyond;  // relative, or 0
  } cases[] = {
      {Derivatives::kExact, Driver::kDefault, 1e-10, 0.0},
      {Derivatives::kExact, Driver::kLegacy, 1e-10, 0.0},
      {Derivatives::kRichardson, Driver::kDefault, 1e-7, 0.0},
      {Derivatives::kLibrary, Driver::kDefault, 1e-3, 1e-6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(tarnex::DerivativesName(c.derivatives)) + ", " +
                 std::string(tarnex::DriverName(c.driver)));
    FitOptions options;
    options.derivatives = c.derivatives;
    options.driver = c.driver;
    const FitResult result = tarnex::Fit(formula, options);
    ASSERT_TRUE(result.converged()) << result.message;
    EXPECT_EQ(result.derivatives, c.derivatives);
    const std::array<double, 4> closed =
        ExponentialCovariance(formula, result.parameters[0].value, result.parameters[1].value);
    double worst = 0.0;
    for (int i = 1; i <= 2; ++i) {
      for (int j = 1; j <= 2; ++j) {
        const double expected = closed[static_cast<std::size_t>(2 * (i - 1) + (j - 1))];
        worst = std::max(worst, std::abs(result.Covariance(i, j) / expected - 1));
      }
    }
    EXPECT_LT(worst, c.within);
    if (c.beyond > 0.0) {
      EXPECT_GT(worst, c.beyond);
    }
  }
}

// Fits on several threads at once give, bit for bit, what they give one after
// another: every fit owns its engine.
TEST(Fit, FitsOnThreadsGiveTheSequentialResultsBitForBit) {
  std::vector<FitProblem> problems;
  for (int k = 0; k < 24; ++k) {
    FitProblem problem;
    for (int i = 0; i < 40; ++i) {
      const double x = 0.1 * i;
      problem.x.push_back(x);
      problem.y.push_back((2.0 + 0.1 * k) * std::exp(-(0.5 + 0.05 * k) * x) + 0.3 +
                          0.01 * std::sin(i + k));
      problem.sigma.push_back(0.01);
    }
    if (k % 2 == 0) {
      problem.model = Model::kExponential;
      problem.start = {1.0, 1.0, 0.0};
    } else {
      problem.model = Model::kFormula;
      problem.formula = "p[1]*exp[-1*p[2]*asig[1]]+p[3]";
      problem.start = {1.0, 1.0, 0.0};
    }
    problems.push_back(problem);
  }
  std::vector<FitResult> sequential;
  for (const FitProblem& problem : problems) sequential.push_back(tarnex::Fit(problem));

  std::vector<FitResult> parallel(problems.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t k = static_cast<std::size_t>(t); k < problems.size(); k += 6) {
        parallel[k] = tarnex::Fit(problems[k]);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (std::size_t k = 0; k < problems.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(sequential[k].converged());
    EXPECT_EQ(parallel[k].iterations, sequential[k].iterations);
    EXPECT_EQ(std::memcmp(&parallel[k].chi_square, &sequential[k].chi_square, sizeof(double)), 0);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(parallel[k].parameters[i].value, sequential[k].parameters[i].value);
    }
    EXPECT_EQ(parallel[k].covariance, sequential[k].covariance);
  }
}

TEST(Fit, ModelsAreNamedByNameOrNumber) {
  struct NameCase { const char* name; std::optional<Model> model; };
  const NameCase cases[] = {
      {"exp", Model::kExponential}, {"POWER", Model::kPowerLaw}, {"gauss", Model::kGaussian},
      {"Lorentz", Model::kLorentzian}, {"inverse-square", Model::kInverseSquare},
      {"line", Model::kLine}, {"poly", Model::kPolynomial}, {"formula", Model::kFormula},
      {"1", Model::kExponential}, {"8", Model::kFormula}, {"9", std::nullopt},
      {"0", std::nullopt}, {"gaussian", std::nullopt}, {"", std::nullopt},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tarnex::ModelFromName(c.name), c.model);
  }
}

TEST(Fit, ErrorCodesHaveTheirMeaningInWords) {
  EXPECT_EQ(tarnex::ErrorMeaning(2), "the damped matrix is singular");
  EXPECT_EQ(tarnex::ErrorMeaning(15), "formula: division by zero");
  EXPECT_EQ(tarnex::ErrorMeaning(19), "formula: incomplete at its end");
  EXPECT_EQ(tarnex::ErrorMeaning(21), "an argument is outside the library's limits");
}

TEST(Fit, EvaluateModelGivesTheModelValuesAndNaNWhereItFails) {
  const std::vector<double> parameters = {2.0, 3.0};
  const std::vector<double> x = {0.0, 1.0, 5.0};
  const std::vector<double> line = tarnex::EvaluateModel(Model::kLine, "", parameters, x);
  EXPECT_EQ(line, (std::vector<double>{3.0, 5.0, 13.0}));
  const std::vector<double> formula =
      tarnex::EvaluateModel(Model::kFormula, "P(1)/ASIG(1)", parameters, x);
  EXPECT_TRUE(std::isnan(formula[0]));
  EXPECT_EQ(formula[1], 2.0);
  EXPECT_EQ(formula[2], 0.4);
}

}  // namespace
