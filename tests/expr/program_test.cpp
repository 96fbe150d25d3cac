// The compiled gradient: on random expressions and random points it agrees
// with eighth-order central differences of the compiled value; the piecewise
// functions and conditionals give the derivative of the branch taken; and a
// point where the value or a derivative is not finite says which. A block of
// points gives each point what its evaluation alone gives, bit for bit, on
// either instruction set.
#include "expr/program.h"

#include <cerf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <string>
#include <vector>

#include "expr/reader.h"
#include "support/random.h"

namespace tarnex::expr {
namespace {

using test_support::Random;

constexpr int kParameters = 4;  // a, b, c, d

struct Compiled {
  CompiledExpression expression;
  Workspace workspace;

  explicit Compiled(const std::string& text) {
    ReadError error;
    EXPECT_TRUE(ReadExpression(text, {}, expression, error)) << text << ": " << error.Message();
    workspace.Reserve(expression.program);
  }
  double Value(double x, const std::vector<double>& p) {
    double value = 0.0;
    Evaluate(expression.program, &x, p.data(), workspace, value, nullptr);
    return value;
  }
  Outcome Gradient(double x, const std::vector<double>& p, double& value,
                   std::vector<double>& gradient) {
    gradient.assign(p.size(), 0.0);
    return Evaluate(expression.program, &x, p.data(), workspace, value, gradient.data());
  }
};

// A random expression in a, b, c, d and x whose every operation is smooth and
// finite for arguments of moderate size: divisions and logarithms of values
// bounded away from zero, roots of positive values, bounded exponents.
std::string RandomExpression(Random& random, int depth) {
  static const char* const kLeaves[] = {"a", "b", "c", "d", "x", "0.7", "2.5"};
  if (depth == 0 || random.OneIn(4)) return random.Pick(kLeaves);
  const std::string u = RandomExpression(random, depth - 1);
  const std::string v = RandomExpression(random, depth - 1);
  switch (random.Below(18)) {
    case 0: return "(" + u + " + " + v + ")";
    case 1: return "(" + u + " - " + v + ")";
    case 2: return u + " * " + v;
    case 3: return u + " / (1.5 + " + v + "^2)";
    case 4: return "-" + u;
    case 5: return "(" + u + ")^2";
    case 6: return "(2 + sin(" + u + "))^(" + "0.5 + cos(" + v + ")^2)";
    case 7: return "exp(tanh(" + u + "))";
    case 8: return "log(1 + " + u + "^2)";
    case 9: return "sqrt(2 + " + u + "^2) - log10(3 + cos(" + v + "))";
    case 10: return "atan(" + u + ") * sinh(tanh(" + v + "))";
    case 11: return "atan2(" + u + ", 2 + " + v + "^2) + cosh(tanh(" + u + "))";
    case 12: return "erf(" + u + ") - erfc(" + v + ")";
    case 13: return "asin(tanh(" + u + ")/2) + acos(tanh(" + v + ")/2) + tan(tanh(" + u + "))";
    case 14: return "gaussian(" + u + ", " + v + ", 0.3, 1.5 + sin(" + v + "))";
    case 15: return "lorentzian(" + u + ", " + v + ", -0.2, 1 + " + v + "^2)";
    case 16: return "voigt(" + u + ", " + v + ", 0.1, 1 + cos(" + v + ")^2, 0.5 + " + u + "^2)";
    default: return "pow(" + u + "^2 + 1, tanh(" + v + "))";
  }
}

// d value / d p[k] by eighth-order central differences.
double CentralDifference(Compiled& compiled, double x, std::vector<double> p, int k) {
  constexpr double kWeights[] = {4.0 / 5.0, -1.0 / 5.0, 4.0 / 105.0, -1.0 / 280.0};
  const double h = 1e-3 * std::max(1.0, std::abs(p[static_cast<std::size_t>(k)]));
  const double at = p[static_cast<std::size_t>(k)];
  double sum = 0.0;
  for (int i = 1; i <= 4; ++i) {
    p[static_cast<std::size_t>(k)] = at + i * h;
    const double up = compiled.Value(x, p);
    p[static_cast<std::size_t>(k)] = at - i * h;
    const double down = compiled.Value(x, p);
    sum += kWeights[i - 1] * (up - down);
  }
  return sum / h;
}

TEST(ExpressionProgram, GradientAgreesWithHighOrderCentralDifferences) {
  Random random(20261221);
  int compared = 0;
  for (int trial = 0; trial < 300; ++trial) {
    std::string text = RandomExpression(random, 4);
    text += " + 0*(a + b + c + d)";  // every parameter appears, in a fixed order
    Compiled compiled(text);
    SCOPED_TRACE(text);
    for (int point = 0; point < 3; ++point) {
      const double x = random.Between(-2, 2);
      std::vector<double> p(kParameters);
      for (double& v : p) v = random.Between(-1.5, 1.5);
      double value = 0.0;
      std::vector<double> gradient;
      if (compiled.Gradient(x, p, value, gradient).status != Status::kOk) continue;
      for (int k = 0; k < kParameters; ++k) {
        const double difference = CentralDifference(compiled, x, p, k);
        const double scale = std::max({1.0, std::abs(value), std::abs(difference)});
        EXPECT_NEAR(gradient[static_cast<std::size_t>(k)], difference, 1e-7 * scale)
            << compiled.expression.parameters[static_cast<std::size_t>(k)] << " at x = " << x;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 3000);  // most points are finite
}

// A parameter, negated or not, combined with x or a constant in either order:
// forms that the plan runs as one step; and a parameter whose derivative row
// is written by the factor that scales it.
TEST(ExpressionProgram, AParameterWithADatumDifferentiatesInEveryForm) {
  const char* const kForms[] = {
      "a*x",  "x*a",  "-a*x", "x*-a", "a*2.5", "a+x",  "x+a",  "-a+x",  "x+-a",
      "a-x",  "x-a",  "-a-x", "x--a", "a/x",   "x/a",  "-a/x", "x/-a",  "2.5/-a",
      "b*(a*x) + (x-a)/(-a/x)",
      // a parameter alone or scaled by a value of the data
      "a", "-a", "a*x^2", "x^2/a", "exp(x)*a + b",
  };
  for (const char* form : kForms) {
    SCOPED_TRACE(form);
    Compiled compiled{std::string(form)};
    const std::size_t n = compiled.expression.parameters.size();
    for (const double x : {0.6, 1.7}) {
      const std::vector<double> p = {1.3, -0.8};
      std::vector<double> at(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n));
      double value = 0.0;
      std::vector<double> gradient;
      ASSERT_EQ(compiled.Gradient(x, at, value, gradient).status, Status::kOk);
      for (std::size_t k = 0; k < n; ++k) {
        EXPECT_NEAR(gradient[k], CentralDifference(compiled, x, at, static_cast<int>(k)), 1e-9)
            << "p" << k << " at x = " << x;
      }
    }
  }
}

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// Random expressions of x and a column z, times sqrt(z - a) so that some
// points have no finite value (z < a) and one a derivative that is not finite
// (z == a). One workspace serves every expression without being reserved for
// it: each block must run the plan of its own program. The points alone run
// on the baseline instructions, the blocks on the widest the processor has.
TEST(ExpressionProgram, ABlockGivesEachPointTheBitsOfItsEvaluationAlone) {
  Random random(20261222);
  Workspace block;
  const std::string columns[] = {"z"};
  int seen[3] = {};  // points by Status
  for (int trial = 0; trial < 120; ++trial) {
    const std::string text = RandomExpression(random, 4) + " * (z + b*c) * sqrt(z - a) + 0*d";
    SCOPED_TRACE(text);
    CompiledExpression expression;
    ReadError error;
    ASSERT_TRUE(ReadExpression(text, columns, expression, error)) << error.Message();
    const Program& program = expression.program;
    const int parameters = program.parameters;
    std::vector<double> p(static_cast<std::size_t>(parameters));
    for (double& v : p) v = random.Between(-1.5, 1.5);
    // Blocks of every width the plan runs on (1, 8, 16, 32 lanes), full and short.
    for (const int count : {1, 7, 8, 9, 16, 17, kBlockPoints}) {
      std::vector<double> x(static_cast<std::size_t>(count));
      std::vector<double> z(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) {
        x[static_cast<std::size_t>(i)] = random.Between(-2, 2);
        z[static_cast<std::size_t>(i)] = random.Between(-1, 2);
      }
      z[static_cast<std::size_t>(count / 2)] = p[0];  // a is the first parameter
      const double* block_columns[] = {x.data(), z.data()};
      EvaluateBlock(program, count, block_columns, p.data(), block, true);
      std::vector<double> values(static_cast<std::size_t>(count));
      std::vector<double> rows(static_cast<std::size_t>(count * parameters));
      block.Rows(count, values.data(), rows.data());
      Workspace alone;
      alone.set_wide_instructions(false);
      alone.Reserve(program);
      for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const double variables[] = {x[at], z[at]};
        double value = 0.0;
        std::vector<double> gradient(static_cast<std::size_t>(parameters));
        const Outcome expected =
            Evaluate(program, variables, p.data(), alone, value, gradient.data());
        double row_value = 0.0;
        std::vector<double> row(static_cast<std::size_t>(parameters));
        const Outcome outcome = block.Row(i, row_value, row.data());
        EXPECT_EQ(outcome.status, expected.status) << "point " << i << " of " << count;
        EXPECT_EQ(outcome.parameter, expected.parameter);
        EXPECT_EQ(block.Finite(i), expected.status == Status::kOk);
        ++seen[static_cast<int>(expected.status)];
        EXPECT_EQ(Bits(row_value), Bits(value));
        EXPECT_EQ(Bits(values[at]), Bits(value));
        if (expected.status == Status::kValueNotFinite) continue;
        for (int k = 0; k < parameters; ++k) {
          const auto kk = static_cast<std::size_t>(k);
          EXPECT_EQ(Bits(row[kk]), Bits(gradient[kk])) << "point " << i << ", p" << k;
          EXPECT_EQ(Bits(rows[at * static_cast<std::size_t>(parameters) + kk]),
                    Bits(gradient[kk]));
        }
      }
    }
  }
  EXPECT_GT(seen[static_cast<int>(Status::kOk)], 1000);
  EXPECT_GT(seen[static_cast<int>(Status::kValueNotFinite)], 100);
  EXPECT_GT(seen[static_cast<int>(Status::kDerivativeNotFinite)], 30);
}

// Where a derivative is not the formula's: the branch taken, and a power of 0.
struct BranchCase {
  const char* text;
  double x;
  std::vector<double> p;
  std::vector<double> gradient;
};

const BranchCase kBranches[] = {
    {"x > a ? a*x : b", 2, {1, 5}, {2, 0}},
    {"x > a ? a*x : b", 0, {1, 5}, {0, 1}},
    {"abs(a - x)", 0, {-2}, {-1}},
    {"abs(a - x)", 0, {2}, {1}},
    {"min(a, b, 2*c)", 0, {3, 1, 4}, {0, 1, 0}},
    {"max(a, b, 2*c)", 0, {3, 1, 4}, {0, 0, 2}},
    {"(a < b) * a + c", 0, {1, 2, 3}, {1, 0, 1}},  // a comparison's own derivative is 0
    // a condition that depends on parameters; branches sharing a parameter
    {"(a - 1) ? b*a : c*x", 2, {3, 2, 5}, {2, 3, 0}},
    {"(a - 3) ? b*a : c*x", 2, {3, 2, 5}, {0, 0, 2}},
    {"x > 0 ? a*b : a + c", 1, {2, 3, 4}, {3, 2, 0}},
    {"x > 0 ? a*b : a + c", -1, {2, 3, 4}, {1, 0, 1}},
    // 0^b is 0 for every b > 0, so it does not change with b there, where
    // b 0^b log(0) would be 0 times -infinity
    {"a*x^b", 0, {2, 1.5}, {0, 0}},
    {"pow(x, b)", 0, {2.5}, {0}},
    {"(x - c)^b", 1, {1, 2.5}, {0, 0}},
};

TEST(ExpressionProgram, PiecewiseFunctionsAndPowersOfZeroDifferentiateAsTheyChange) {
  for (const BranchCase& c : kBranches) {
    SCOPED_TRACE(c.text);
    Compiled compiled(c.text);
    double value = 0.0;
    std::vector<double> gradient;
    ASSERT_EQ(compiled.Gradient(c.x, c.p, value, gradient).status, Status::kOk);
    EXPECT_EQ(gradient, c.gradient);
  }
}

// voigt(x, h, c, fg, fl) is libcerf's profile of sigma = fg / (2 sqrt(2 ln 2)) and
// gamma = fl / 2, scaled to h at c.
TEST(ExpressionProgram, VoigtIsLibcerfsProfileScaledToItsHeight) {
  Compiled compiled(std::string("voigt(x, h, c, fg, fl)"));
  const std::vector<double> p = {2.5, 1.0, 1.3, 0.7};
  const double sigma = p[2] / (2.0 * std::sqrt(2.0 * std::log(2.0)));
  const double gamma = p[3] / 2.0;
  for (const double x : {-1.0, 0.3, 1.0, 2.2, 5.0}) {
    const double expected = p[0] * voigt(x - p[1], sigma, gamma) / voigt(0.0, sigma, gamma);
    EXPECT_NEAR(compiled.Value(x, p), expected, 1e-14 * expected) << x;
  }
}

TEST(ExpressionProgram, SaysWhereTheValueOrADerivativeIsNotFinite) {
  double value = 0.0;
  std::vector<double> gradient;
  Compiled log(std::string("log(a - x)"));
  EXPECT_EQ(log.Gradient(1, {0.5}, value, gradient).status, Status::kValueNotFinite);
  // sqrt(b) at b = 0 has the value 0 but an infinite derivative in b.
  Compiled root(std::string("a + sqrt(b)"));
  const Outcome outcome = root.Gradient(1, {1, 0}, value, gradient);
  EXPECT_EQ(outcome.status, Status::kDerivativeNotFinite);
  EXPECT_EQ(outcome.parameter, 1);
  // 0^b is 1 at b = 0 and 0 beyond: no derivative in b.
  Compiled power(std::string("a*x^b"));
  EXPECT_EQ(power.Gradient(0, {2, 0}, value, gradient).status, Status::kDerivativeNotFinite);
  // The branch not taken does not count.
  Compiled guarded(std::string("x > 0 ? log(x*a) : a"));
  EXPECT_EQ(guarded.Gradient(-1, {2}, value, gradient).status, Status::kOk);
  EXPECT_EQ(value, 2);
}

}  // namespace
}  // namespace tarnex::expr
