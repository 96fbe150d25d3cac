// Bounds on parameters (default driver): a bound that the minimum does not
// touch changes nothing; an active one holds its parameter exactly there, and
// the others reach what a fit with that parameter fixed at the bound reaches;
// no trial point leaves the bounds; either end of one parameter's bounds; and
// the problems refused.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tarnex/expression.h"
#include "tarnex/fit.h"

namespace {

using tarnex::AtBound;
using tarnex::Bound;
using tarnex::FitProblem;
using tarnex::FitResult;
using tarnex::Model;

constexpr double kInf = std::numeric_limits<double>::infinity();

// y = 3 exp(-1.3 x) with a little ripple, fitted as A exp(-r x).
FitProblem Decay(Model model) {
  FitProblem problem;
  for (int i = 0; i < 20; ++i) {
    const double x = 0.1 * i;
    problem.x.push_back(x);
    problem.y.push_back(3.0 * std::exp(-1.3 * x) + 0.01 * std::cos(7.0 * i));
  }
  problem.model = model;
  if (model == Model::kFormula) {
    problem.formula = "p[1]*exp[-1*p[2]*asig[1]]";
    problem.start = {3.6, 0.5};
  } else {
    problem.start = {3.6, 0.5, 0.0};  // the offset held at 0
    problem.fixed = {3};
  }
  return problem;
}

void ExpectSameFit(const FitResult& bounded, const FitResult& reference) {
  ASSERT_TRUE(bounded.converged()) << bounded.message;
  ASSERT_TRUE(reference.converged()) << reference.message;
  EXPECT_NEAR(bounded.chi_square, reference.chi_square, 1e-10 * reference.chi_square);
  for (std::size_t k = 0; k < reference.parameters.size(); ++k) {
    EXPECT_NEAR(bounded.parameters[k].value, reference.parameters[k].value,
                1e-7 * reference.parameters[k].error)
        << "p" << k + 1;
  }
}

TEST(Bounds, ABoundTheMinimumDoesNotTouchChangesNothing) {
  for (const Model model : {Model::kExponential, Model::kFormula}) {
    SCOPED_TRACE(std::string(tarnex::ModelName(model)));
    FitProblem bounded = Decay(model);
    bounded.bounds = {{1, -10.0, 10.0}, {2, 0.0, kInf}};
    const FitResult result = tarnex::Fit(bounded);
    ExpectSameFit(result, tarnex::Fit(Decay(model)));
    EXPECT_EQ(result.parameters[0].at_bound, AtBound::kNone);
    EXPECT_EQ(result.parameters[1].at_bound, AtBound::kNone);
  }
}

// The unbounded minimum has r = 1.30 and A = 3.00: r <= 1 holds r at 1, and
// with A >= 3.5 as well both bounds hold.
TEST(Bounds, AnActiveBoundHoldsItsParameterAndTheRestIsTheFitWithItFixed) {
  struct Case {
    const char* name;
    std::vector<Bound> bounds;
    AtBound at1, at2;
  };
  const Case kCases[] = {
      {"upper end of r", {{2, 0.0, 1.0}}, AtBound::kNone, AtBound::kUpper},
      {"lower end of A, upper end of r",
       {{1, 3.5, kInf}, {2, -kInf, 1.0}},
       AtBound::kLower,
       AtBound::kUpper},
  };
  for (const Model model : {Model::kExponential, Model::kFormula}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(tarnex::ModelName(model)) + ", " + c.name);
      FitProblem bounded = Decay(model);
      bounded.bounds = c.bounds;
      const FitResult result = tarnex::Fit(bounded);
      FitProblem fixed = Decay(model);
      for (const Bound& bound : c.bounds) {
        const double at = std::isfinite(bound.upper) ? bound.upper : bound.lower;
        fixed.start[static_cast<std::size_t>(bound.parameter - 1)] = at;
        fixed.fixed.push_back(bound.parameter);
      }
      // With every parameter at a bound there is nothing left to fit: the
      // reference is the start itself.
      const bool all_held = c.at1 != AtBound::kNone;
      const FitResult reference = all_held ? FitResult{} : tarnex::Fit(fixed);
      const double a = all_held ? fixed.start[0] : reference.parameters[0].value;
      ASSERT_TRUE(result.converged()) << result.message;
      EXPECT_EQ(result.parameters[0].at_bound, c.at1);
      EXPECT_EQ(result.parameters[1].at_bound, c.at2);
      EXPECT_EQ(result.parameters[1].value, 1.0);
      EXPECT_NEAR(result.parameters[0].value, a, 1e-9 * std::abs(a));
      const std::vector<double> p = {a, 1.0, 0.0};  // a formula ignores the third
      const std::vector<double> values =
          tarnex::EvaluateModel(model, bounded.formula, p, bounded.x);
      double chi_square = 0.0;
      for (std::size_t i = 0; i < values.size(); ++i) {
        chi_square += (bounded.y[i] - values[i]) * (bounded.y[i] - values[i]);
      }
      EXPECT_NEAR(result.chi_square, chi_square, 1e-10 * chi_square);
      // The error of a parameter at its bound is the one it would have without it.
      EXPECT_GT(result.parameters[1].error, 0.0);
    }
  }
}

// y = -3x fitted as log[p1]*x from p1 = 10: unbounded, the first full step
// takes p1 below 0, where the logarithm fails. With p1 >= 0.001 no trial point
// leaves the bounds, so none fails, and the fit still reaches exp(-3).
TEST(Bounds, NoTrialPointLeavesTheBounds) {
  FitProblem problem;
  for (int i = 1; i <= 8; ++i) {
    problem.x.push_back(i);
    problem.y.push_back(-3.0 * i + 0.01 * std::sin(2.0 * i));
  }
  problem.model = Model::kFormula;
  problem.formula = "log[p[1]]*asig[1]";
  problem.start = {10.0};
  const FitResult unbounded = tarnex::Fit(problem);
  ASSERT_TRUE(unbounded.converged()) << unbounded.message;
  EXPECT_GE(unbounded.model_errors, 1);
  problem.bounds = {{1, 0.001, kInf}};
  const FitResult bounded = tarnex::Fit(problem);
  ASSERT_TRUE(bounded.converged()) << bounded.message;
  EXPECT_EQ(bounded.model_errors, 0);
  EXPECT_EQ(bounded.parameters[0].at_bound, AtBound::kNone);
  EXPECT_NEAR(bounded.parameters[0].value, unbounded.parameters[0].value,
              1e-6 * unbounded.parameters[0].error);
}

TEST(Bounds, BothEndsOfTheSameParameter) {
  FitProblem line;
  line.model = Model::kLine;
  for (int i = 0; i < 8; ++i) {
    line.x.push_back(i);
    line.y.push_back(1.0 + 2.0 * i + 0.1 * std::sin(3.0 * i));
  }
  line.start = {1.0, 2.0};
  struct Case {
    double lower, upper;
    AtBound at;
  };
  const Case kCases[] = {{-1.0, 1.5, AtBound::kUpper}, {2.5, 4.0, AtBound::kLower}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.lower) + ":" + std::to_string(c.upper));
    FitProblem problem = line;
    problem.start[0] = 0.5 * (c.lower + c.upper);
    problem.bounds = {{1, c.lower, c.upper}};
    const FitResult result = tarnex::Fit(problem);
    ASSERT_TRUE(result.converged()) << result.message;
    EXPECT_EQ(result.parameters[0].at_bound, c.at);
    EXPECT_EQ(result.parameters[0].value, c.at == AtBound::kUpper ? c.upper : c.lower);
    EXPECT_EQ(result.parameters[1].at_bound, AtBound::kNone);
  }
}

TEST(Bounds, WrongBoundsAreRefused) {
  struct Case {
    const char* name;
    std::vector<Bound> bounds;
    tarnex::Driver driver;
    const char* part;
  };
  const Case kCases[] = {
      {"legacy driver", {{2, 0.0, 1.0}}, tarnex::Driver::kLegacy, "need the default driver"},
      {"start outside",
       {{2, 1.0, 2.0}},
       tarnex::Driver::kDefault,
       "the starting value of rate1, 0.5, lies outside its bounds [1, 2]"},
      {"start outside, open end",
       {{2, 0.75, std::numeric_limits<double>::infinity()}},
       tarnex::Driver::kDefault,
       "rate1, 0.5, lies outside its bounds [0.75, inf]"},
      {"ends reversed", {{2, 1.0, 0.0}}, tarnex::Driver::kDefault, "lower end above its upper"},
      {"no such parameter", {{4, 0.0, 1.0}}, tarnex::Driver::kDefault, "does not exist"},
      {"twice", {{2, 0.0, 1.0}, {2, 0.0, 2.0}}, tarnex::Driver::kDefault, "bounded twice"},
      {"not a number",
       {{1, std::numeric_limits<double>::quiet_NaN(), 1.0}},
       tarnex::Driver::kDefault,
       "not a number"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FitProblem problem = Decay(Model::kExponential);
    problem.bounds = c.bounds;
    tarnex::FitOptions options;
    options.driver = c.driver;
    const FitResult result = tarnex::Fit(problem, options);
    EXPECT_EQ(result.termination, tarnex::Termination::kInvalidInput);
    EXPECT_NE(result.message.find(c.part), std::string::npos) << result.message;
  }
}

// An expression's bounds by the names of its parameters: the same fit, to the
// bit, as by their positions; a name it does not have, or one parameter by
// name and by position, is refused.
TEST(Bounds, AnExpressionsParametersAreBoundedByName) {
  FitProblem positional = Decay(Model::kExponential);
  positional.start = {3.6, 0.5};
  positional.fixed.clear();
  positional.expression = tarnex::Expression::Compile("A*exp(-r*x)", {});
  ASSERT_TRUE(positional.expression.has_value());
  positional.bounds = {{2, 0.0, 1.0}};
  FitProblem named = positional;
  named.bounds.clear();
  named.named_bounds = {{"r", 0.0, 1.0}};
  const FitResult by_position = tarnex::Fit(positional);
  const FitResult by_name = tarnex::Fit(named);
  ASSERT_TRUE(by_name.converged()) << by_name.message;
  EXPECT_EQ(by_name.parameters[1].at_bound, AtBound::kUpper);
  EXPECT_EQ(by_name.chi_square, by_position.chi_square);
  EXPECT_EQ(by_name.parameters[0].value, by_position.parameters[0].value);
  EXPECT_EQ(by_name.parameters[0].error, by_position.parameters[0].error);

  struct Case {
    std::vector<tarnex::NamedBound> named;
    std::vector<Bound> bounds;
    const char* part;
  };
  const Case kRefused[] = {
      {{{"k", 0.0, 1.0}}, {}, "unknown parameter 'k'"},
      {{{"r", 0.0, 1.0}}, {{2, 0.0, 2.0}}, "bounded twice"},
  };
  for (const Case& c : kRefused) {
    SCOPED_TRACE(c.part);
    FitProblem problem = named;
    problem.named_bounds = c.named;
    problem.bounds = c.bounds;
    const FitResult result = tarnex::Fit(problem);
    EXPECT_EQ(result.termination, tarnex::Termination::kInvalidInput);
    EXPECT_NE(result.message.find(c.part), std::string::npos) << result.message;
  }
}

}  // namespace
