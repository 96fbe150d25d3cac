// Fits of expression and callable models through Fit(): the same engine as the
// built-in models (same parameters, errors and chi-square as model 1 on the
// same data), callables with and without a gradient, parameters by name and
// their refusals, models of two variables in data columns, model failures at
// the start and at trial points (a callable that throws among them), and one
// Expression shared by threads.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tarnex/expression.h"
#include "tarnex/fit.h"

#include "same_fit.h"

namespace {

using tarnex::CallableModel;
using tarnex::Derivatives;
using tarnex::Expression;
using tarnex::FitProblem;
using tarnex::FitResult;
using tarnex::Termination;

// Names listed in columns are variables beside x; the other names become parameters, numbered in
// the order in which the text first uses them.
Expression Compile(const std::string& text, std::vector<std::string> columns = {}) {
  tarnex::ExpressionError error;
  std::optional<Expression> expression = Expression::Compile(text, columns, &error);
  EXPECT_TRUE(expression) << error.message;
  return *expression;
}

// Two decays with noise and uneven sigmas.
FitProblem DecayData() {
  FitProblem problem;
  // Fixed numbers instead of random ones, so that each run fits the same data. There must be one
  // for each of the 12 points.
  const double noise[] = {0.03, -0.02, 0.01, -0.04, 0.02, 0.05, -0.01, 0.02, -0.03, 0.01, 0.02, -0.02};
  for (int i = 0; i < 12; ++i) {
    const double x = 0.4 * i;
    problem.x.push_back(x);
    problem.y.push_back(3.0 * std::exp(-1.5 * x) + 1.0 * std::exp(-0.2 * x) + noise[i]);
    // Sigma rises from 0.02 at the first point to 0.042 at the last, so the weights matter to the
    // result.
    problem.sigma.push_back(0.02 + 0.002 * i);
  }
  return problem;
}

// The tolerance is relative to b, and 0.0 demands equal numbers. A failed ASSERT leaves just this
// helper, not the test that called it.
void ExpectSameFit(const FitResult& a, const FitResult& b, double tolerance) {
  ASSERT_TRUE(a.converged()) << a.message;
  ASSERT_TRUE(b.converged()) << b.message;
  ASSERT_EQ(a.parameters.size(), b.parameters.size());
  for (std::size_t k = 0; k < a.parameters.size(); ++k) {
    EXPECT_NEAR(a.parameters[k].value, b.parameters[k].value,
                tolerance * std::abs(b.parameters[k].value)) << k;
    EXPECT_NEAR(a.parameters[k].error, b.parameters[k].error,
                tolerance * std::abs(b.parameters[k].error)) << k;
  }
  EXPECT_NEAR(a.chi_square, b.chi_square, tolerance * b.chi_square);
}

TEST(ExpressionFit, AgreesWithTheBuiltInModelOnTheSameEngine) {
  FitProblem builtin = DecayData();
  builtin.model = tarnex::Model::kExponential;  // p1 exp(-p2 x) + p3 exp(-p4 x) + p5
  builtin.start = {2, 1, 0.5, 0.1, 0};
  // The built-in model has a constant term that the expression lacks. Held at its start of 0, it
  // leaves both models the same function with four free parameters.
  builtin.fixed = {5};
  FitProblem expression = DecayData();
  expression.expression = Compile("a*exp(-b*x) + c*exp(-d*x)");
  expression.start = {2, 1, 0.5, 0.1};
  // Without the polish, exactly the engine's own iterations.
  tarnex::FitOptions engine_only;
  engine_only.derivatives = Derivatives::kLibrary;
  const FitResult ours = tarnex::Fit(expression, engine_only);
  FitResult theirs = tarnex::Fit(builtin);
  // Drops the fixed constant term, so that the parameter counts agree in ExpectSameFit and equal
  // indices mean equal parameters.
  theirs.parameters.pop_back();
  ExpectSameFit(ours, theirs, 1e-9);
  // The result names the exact derivatives although kLibrary was asked for: an expression brings
  // its own gradient.
  EXPECT_EQ(ours.derivatives, Derivatives::kExact);
  // The polish on the exact gradient ends no higher.
  const FitResult polished = tarnex::Fit(expression);
  ExpectSameFit(polished, theirs, 1e-7);
  EXPECT_LE(polished.chi_square, theirs.chi_square * (1.0 + 1e-12));  // both polished: equal to rounding
  // The fit reports the expression as it was parsed, with full parentheses; the minus binds to b
  // before the product with x.
  EXPECT_EQ(ours.expression, "((a * exp(((-b) * x))) + (c * exp(((-d) * x))))");
  EXPECT_EQ(ours.parameters[2].name, "c");
  EXPECT_EQ(theirs.parameters[2].name, "amplitude2");  // the model list's name
}

TEST(ExpressionFit, CallableModelsWithAndWithoutAGradient) {
  FitProblem reference = DecayData();
  reference.expression = Compile("a*exp(-b*x) + c*exp(-d*x)");
  reference.start = {2, 1, 0.5, 0.1};
  const FitResult expected = tarnex::Fit(reference);

  // The values in p come in the order of the names given to CallableModel below, so p[1] is b.
  auto value = [](double x, std::span<const double> p) {
    return p[0] * std::exp(-p[1] * x) + p[2] * std::exp(-p[3] * x);
  };
  FitProblem problem = DecayData();
  problem.start = reference.start;
  problem.callable = CallableModel{{"a", "b", "c", "d"}, value, nullptr};
  const FitResult differenced = tarnex::Fit(problem);
  // Looser than the 1e-12 further down, because here the derivatives come from differences of the
  // model's values.
  ExpectSameFit(differenced, expected, 1e-7);
  EXPECT_EQ(differenced.derivatives, Derivatives::kRichardson);
  ASSERT_EQ(differenced.notes.size(), 1u);
  EXPECT_NE(differenced.notes[0].find("no gradient"), std::string::npos);

  // Adds a gradient to the same problem, so the second fit differs from the first in nothing but
  // the source of its derivatives.
  problem.callable->value_and_gradient = [](double x, std::span<const double> p,
                                            std::span<double> g) {
    // The exponentials are stored first because the other derivatives and the value reuse them. At
    // x = 0 the gradient is 1, 0, 1, 0 and the value is p[0] + p[2], which is 2.5 at the starting
    // values.
    g[0] = std::exp(-p[1] * x);
    g[1] = -x * p[0] * g[0];
    g[2] = std::exp(-p[3] * x);
    g[3] = -x * p[2] * g[2];
    return p[0] * g[0] + p[2] * g[2];
  };
  const FitResult exact = tarnex::Fit(problem);
  ExpectSameFit(exact, expected, 1e-12);
  EXPECT_EQ(exact.derivatives, Derivatives::kExact);
  EXPECT_TRUE(exact.notes.empty());
}

TEST(ExpressionFit, TakesStartsAndFixedParametersByName) {
  FitProblem by_position = DecayData();
  by_position.expression = Compile("a*exp(-b*x) + c*exp(-d*x)");
  by_position.start = {2, 1, 0.5, 0.2};
  by_position.fixed = {4};
  FitProblem by_name = DecayData();
  by_name.expression = by_position.expression;
  // Given in reverse order on purpose of the check: the values must land by name, d = 0.2 at the
  // fourth place, for the fit to equal the positional one exactly.
  by_name.named_start = {{"d", 0.2}, {"c", 0.5}, {"b", 1}, {"a", 2}};
  by_name.fixed_names = {"d"};
  const FitResult named = tarnex::Fit(by_name);
  ExpectSameFit(named, tarnex::Fit(by_position), 0.0);
  EXPECT_TRUE(named.parameters[3].fixed);
  EXPECT_EQ(named.parameters[3].value, 0.2);
}

// One problem that Fit() must refuse, with the complete message expected, not a part of it.
struct Refused {
  const char* what;
  FitProblem problem;
  const char* message;
};

TEST(ExpressionFit, RefusesNamesAndColumnsThatDoNotFit) {
  FitProblem base = DecayData();
  base.expression = Compile("a*exp(-b*x)");
  auto with = [&](auto change) {
    FitProblem problem = base;
    change(problem);
    return problem;
  };
  const Refused cases[] = {
      {"unknown name", with([](FitProblem& p) { p.named_start = {{"a", 1}, {"q", 1}}; }),
       "unknown parameter 'q': the parameters are a, b"},
      {"missing name", with([](FitProblem& p) { p.named_start = {{"a", 1}}; }),
       "no starting value for parameter b"},
      {"a name twice", with([](FitProblem& p) { p.named_start = {{"a", 1}, {"a", 2}}; }),
       "parameter a has two starting values"},
      {"both ways", with([](FitProblem& p) {
         p.start = {1, 1};
         p.named_start = {{"a", 1}, {"b", 1}};
       }),
       "give the starting values by name or by position, not both"},
      {"unknown fixed", with([](FitProblem& p) {
         p.start = {1, 1};
         p.fixed_names = {"c"};
       }),
       "fixed: unknown parameter 'c': the parameters are a, b"},
      {"a callable's name twice, starts by name", with([](FitProblem& p) {
         p.expression.reset();
         p.callable = CallableModel{{"a", "b", "a"}, [](double, std::span<const double>) {
                                      return 1.0;
                                    }, nullptr};
         p.named_start = {{"a", 1}, {"b", 1}};
       }),
       "the callable model names its parameter a twice"},
      {"a callable's name twice, starts by position", with([](FitProblem& p) {
         p.expression.reset();
         p.callable = CallableModel{{"a", "a"}, [](double, std::span<const double>) {
                                      return 1.0;
                                    }, nullptr};
         p.start = {1, 1};
       }),
       "the callable model names its parameter a twice"},
      {"count", with([](FitProblem& p) { p.start = {1, 1, 1}; }),
       "the expression has 2 parameters (a, b) but 3 starting values given"},
      {"no column", with([](FitProblem& p) {
         p.expression = Compile("a*t", {"t"});
         p.start = {1};
       }),
       "the expression names the column t, which is not given"},
      {"short column", with([](FitProblem& p) {
         p.expression = Compile("a*t", {"t"});
         p.columns = {{"t", {1, 2}}};
         p.start = {1};
       }),
       "column t has 2 values for 12 points"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    const FitResult result = tarnex::Fit(c.problem);
    EXPECT_EQ(result.termination, Termination::kInvalidInput);
    EXPECT_EQ(result.message, c.message);
  }
}

TEST(ExpressionFit, ReachesOtherDataColumnsByName) {
  FitProblem problem;
  for (int i = 0; i < 8; ++i) {
    const double x1 = i;
    // Runs through 0, 3, 1, 4, 2, 0, 3, 1, so it is not proportional to x1 and the data can tell
    // the two coefficients apart.
    const double x2 = (i * 3) % 5;
    problem.x.push_back(0.0);  // x is not used
    // No noise is added, so the minimum lies at the coefficients 2, -0.5 and 1 themselves and the
    // checks can be as tight as 1e-12.
    problem.y.push_back(2.0 * x1 - 0.5 * x2 * x2 + 1.0);
  }
  problem.columns = {{"x1", {}}, {"x2", {}}};
  // The columns must repeat the formulas used for y above; otherwise the fit would see other
  // variables than those the data was made from.
  for (int i = 0; i < 8; ++i) {
    problem.columns[0].values.push_back(i);
    problem.columns[1].values.push_back((i * 3) % 5);
  }
  problem.expression = Compile("b1*x1 + b2*x2^2 + b3", {"x1", "x2"});
  problem.start = {1, 1, 0};
  const FitResult result = tarnex::Fit(problem);
  ASSERT_TRUE(result.converged()) << result.message;
  EXPECT_NEAR(result.parameters[0].value, 2.0, 1e-12);
  EXPECT_NEAR(result.parameters[1].value, -0.5, 1e-12);
  EXPECT_NEAR(result.parameters[2].value, 1.0, 1e-12);
}

TEST(ExpressionFit, AModelFailureNamesThePointAtTheStartAndRejectsTrialSteps) {
  FitProblem problem = DecayData();
  problem.expression = Compile("a*log(x - b)");
  // At x = 0 the logarithm gets -0.5 and at x = 0.4 it gets -0.1. The message names the first of
  // these, counting points from 1.
  problem.start = {1, 0.5};  // x = 0 and 0.4 lie left of b
  FitResult result = tarnex::Fit(problem);
  EXPECT_EQ(result.termination, Termination::kModelError);
  EXPECT_EQ(result.message,
            "the model fails at the starting values, at point 1 (x = 0): the value is not finite");
  EXPECT_EQ(result.error_meaning, "the model's value or a derivative is not finite");
  // A trial step to a point where the model fails is rejected, and the fit
  // goes on to the minimum that the unguarded model has.
  FitProblem plain = DecayData();
  // The same curve as the guarded model below with e in place of sqrt(c), so it has no domain to
  // leave and supplies the reference minimum.
  plain.expression = Compile("a*exp(-b*x) + e*exp(-d*x)");
  plain.start = {2, 1, 2, 0.1};
  const FitResult expected = tarnex::Fit(plain);
  FitProblem guarded = DecayData();
  guarded.expression = Compile("a*exp(-b*x) + sqrt(c)*exp(-d*x)");
  guarded.start = {2, 1, 0.05, 0.05};  // steps from here take c below 0
  result = tarnex::Fit(guarded);
  ASSERT_TRUE(result.converged()) << result.message;
  // Makes sure that a trial step really failed on the way; without one the test would show nothing
  // about rejection.
  EXPECT_GT(result.model_errors, 0);
  // The guarded fit finds c, which is the square of e, so its root is what has to agree.
  EXPECT_NEAR(std::sqrt(result.parameters[2].value), expected.parameters[2].value, 1e-6);
}

// A callable that throws fails at that point as one whose value is not
// finite does: at the start the fit ends and says what it threw; at a trial
// point the step is rejected and the fit goes on, to the same end bit for bit.
TEST(ExpressionFit, ACallableThatThrowsFailsAtThatPoint) {
  using Value = std::function<double(double, std::span<const double>)>;
  using Gradient = std::function<double(double, std::span<const double>, std::span<double>)>;
  // a exp(-b x) + sqrt(c) exp(-d x), which fails for c < 0 by `fail`.
  auto model = [](bool throws) {
    auto fail = [throws]() -> double {
      if (throws) throw std::domain_error("c is negative");
      return std::numeric_limits<double>::quiet_NaN();
    };
    Value value = [fail](double x, std::span<const double> p) {
      if (p[2] < 0.0) return fail();
      return p[0] * std::exp(-p[1] * x) + std::sqrt(p[2]) * std::exp(-p[3] * x);
    };
    Gradient gradient = [fail](double x, std::span<const double> p, std::span<double> g) {
      if (p[2] < 0.0) return fail();
      g[0] = std::exp(-p[1] * x);
      g[1] = -x * p[0] * g[0];
      g[2] = 0.5 / std::sqrt(p[2]) * std::exp(-p[3] * x);
      g[3] = -x * std::sqrt(p[2]) * std::exp(-p[3] * x);
      return p[0] * g[0] + std::sqrt(p[2]) * std::exp(-p[3] * x);
    };
    return std::pair{value, gradient};
  };
  for (const bool with_gradient : {false, true}) {
    SCOPED_TRACE(with_gradient ? "with a gradient" : "without a gradient");
    auto callable = [&](bool throws) {
      const auto [value, gradient] = model(throws);
      return CallableModel{{"a", "b", "c", "d"}, value, with_gradient ? gradient : nullptr};
    };
    FitProblem problem = DecayData();
    problem.callable = callable(true);
    problem.start = {2, 1, -0.05, 0.05};
    FitResult result = tarnex::Fit(problem);
    EXPECT_EQ(result.termination, Termination::kModelError);
    EXPECT_EQ(result.message,
              "the model fails at the starting values, at point 1 (x = 0): it threw: c is "
              "negative");

    problem.start = {2, 1, 0.05, 0.05};  // steps from here take c below 0
    result = tarnex::Fit(problem);
    ASSERT_TRUE(result.converged()) << result.message;
    EXPECT_GT(result.model_errors, 0);
    FitProblem returning_nan = problem;
    returning_nan.callable = callable(false);
    tarnex::testing_support::ExpectSameFit(result, tarnex::Fit(returning_nan));
  }
}

// A parameter held fixed is never moved, so its derivative is never used: one
// that is not finite at the fixed value (sqrt(c) at c = 0, at every point)
// fails no point of a callable, with or without a gradient, or of an expression.
TEST(ExpressionFit, ADerivativeInAFixedParameterNeedNotBeFinite) {
  auto value = [](double x, std::span<const double> p) {
    return p[0] * x + p[1] + std::sqrt(p[2]);
  };
  const std::function<double(double, std::span<const double>, std::span<double>)> gradient =
      [](double x, std::span<const double> p, std::span<double> g) {
    g[0] = x;
    g[1] = 1.0;
    g[2] = 0.5 / std::sqrt(p[2]);
    return p[0] * x + p[1] + std::sqrt(p[2]);
  };
  FitProblem line;
  for (int i = 0; i < 8; ++i) {
    line.x.push_back(i);
    line.y.push_back(2.0 * i + 1.0 + (i % 2 == 0 ? 0.01 : -0.01));
  }
  line.expression = Compile("a*x + b");
  line.start = {1, 0};
  const FitResult expected = tarnex::Fit(line);
  for (const char* kind : {"callable", "callable with a gradient", "expression"}) {
    SCOPED_TRACE(kind);
    FitProblem problem = line;
    problem.expression.reset();
    if (std::string(kind) == "expression") {
      problem.expression = Compile("a*x + b + sqrt(c)");
    } else {
      problem.callable = CallableModel{
          {"a", "b", "c"}, value, std::string(kind) == "callable" ? nullptr : gradient};
    }
    problem.start = {1, 0, 0};
    problem.fixed = {3};
    const FitResult result = tarnex::Fit(problem);
    ASSERT_TRUE(result.converged()) << result.message;
    EXPECT_NEAR(result.parameters[0].value, expected.parameters[0].value, 1e-9);
    EXPECT_NEAR(result.parameters[1].value, expected.parameters[1].value, 1e-9);
    EXPECT_EQ(result.parameters[2].value, 0.0);
  }
}

// The engine's points are evaluated a block at a time: a failure past the
// first block still names its own point and why.
TEST(ExpressionFit, AModelFailureFarIntoTheDataNamesItsPoint) {
  // A model that fails first at point 41, once in its value and once in a derivative.
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"a*log(b - x)",
       "the model fails at the starting values, at point 41 (x = 40): the value is not finite"},
      {"a*sqrt(b - x + 0.5)",
       "the model fails at the starting values, at point 41 (x = 40): the derivative in b is "
       "not finite"},
  };
  FitProblem problem;
  for (int i = 0; i < 50; ++i) {
    problem.x.push_back(i);
    problem.y.push_back(1.0);
  }
  // With b = 39.5, b - x is still 0.5 at x = 39 and becomes -0.5 at x = 40, where the logarithm
  // fails. The square root there is of 0: its value is finite, but its derivative in b divides by
  // that zero root.
  problem.start = {1, 39.5};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    problem.expression = Compile(c.text);
    const FitResult result = tarnex::Fit(problem);
    EXPECT_EQ(result.termination, Termination::kModelError);
    EXPECT_EQ(result.message, c.message);
  }
}

// EvaluateExpression() runs blocks of points: past the first block, each point
// has the value that Expression::Evaluate() gives it alone, NaN where that is
// not finite or where a column has ended.
TEST(ExpressionFit, EvaluateExpressionGivesEachPointItsOwnValue) {
  // Since z is a column, a is the one parameter and p needs a single value.
  const Expression expression = Compile("a*log(x - 10) + z", {"z"});
  const std::vector<double> p = {2.0};
  std::vector<double> x;
  std::vector<std::vector<double>> columns(1);
  // x runs from 0 to 34.5 and passes 10 after i = 20, so the logarithm is finite from i = 21. The
  // column z stops after 50 values, so the finite results are those for i = 21 to 49.
  for (int i = 0; i < 70; ++i) {
    x.push_back(0.5 * i);
    if (i < 50) columns[0].push_back(std::sin(i));
  }
  const std::vector<double> values = tarnex::EvaluateExpression(expression, p, x, columns);
  ASSERT_EQ(values.size(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    double expected = std::nan("");
    if (i < columns[0].size()) {
      double value = 0.0;
      // x comes first, then the columns in the order in which they were named to Compile.
      const double variables[] = {x[i], columns[0][i]};
      // When Evaluate() returns false, expected stays NaN.
      if (expression.Evaluate(variables, p, value)) expected = value;
    }
    // NaN is not equal to itself, so these points need a check of their own; the others must match
    // exactly.
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(values[i])) << i;
    } else {
      EXPECT_EQ(values[i], expected) << i;
    }
  }
  EXPECT_TRUE(std::isnan(values[20]));   // log(0)
  EXPECT_FALSE(std::isnan(values[40]));  // past the first block
  EXPECT_TRUE(std::isnan(values[60]));   // past z's end
}

TEST(ExpressionFit, OneExpressionServesFitsOnSeveralThreads) {
  FitProblem problem = DecayData();
  problem.expression = Compile("a*exp(-b*x) + c*exp(-d*x)");
  problem.start = {2, 1, 0.5, 0.1};
  const FitResult alone = tarnex::Fit(problem);
  // Sized before the threads start, because they hold references to its elements, which a growing
  // vector could move.
  std::vector<FitResult> results(4);
  std::vector<std::thread> threads;
  for (FitResult& result : results) {
    // The threads share one problem, and with it one Expression, but each writes to a result of
    // its own, so no lock is needed here.
    threads.emplace_back([&problem, &result] { result = tarnex::Fit(problem); });
  }
  // The results may be read only after the joins, which also keep problem and results alive for as
  // long as the threads use them.
  for (std::thread& thread : threads) thread.join();
  // A tolerance of 0.0 asks for the very numbers of the fit that ran alone.
  for (const FitResult& result : results) ExpectSameFit(result, alone, 0.0);
}

}  // namespace
