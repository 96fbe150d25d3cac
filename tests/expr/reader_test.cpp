// The expression language as the reader takes it: a table of texts with their
// fully parenthesised reading and value (precedence, associativity, unary
// signs, numbers, names, functions, conditionals), a table of texts that are
// no expression with the column and the words of the error, and the naming of
// parameters and data columns.
#include "expr/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "expr/program.h"
#include "support/random.h"

namespace tarnex::expr {
namespace {

struct Reading {
  bool ok = false;
  CompiledExpression compiled;
  ReadError error;
};

Reading Read(const std::string& text, std::vector<std::string> columns = {}) {
  Reading reading;
  reading.ok = ReadExpression(text, columns, reading.compiled, reading.error);
  return reading;
}

double ValueAt(const CompiledExpression& compiled, std::vector<double> variables,
               std::vector<double> p) {
  Workspace workspace;
  workspace.Reserve(compiled.program);
  std::vector<double> gradient(p.size() + 1);
  double value = 0.0;
  Evaluate(compiled.program, variables.data(), p.data(), workspace, value, gradient.data());
  return value;
}

struct Case {
  const char* text;
  const char* reading;
  double x;
  std::vector<double> p;  // in order of first appearance
  double value;
  double tolerance;       // relative; 0: exact
};

const double kPi = std::numbers::pi;

const Case kCases[] = {
    // Precedence and associativity.
    {"2^3^2", "(2^(3^2))", 0, {}, 512, 0},
    {"-x^2", "(-(x^2))", 3, {}, -9, 0},
    {"-2^2", "(-(2^2))", 0, {}, -4, 0},
    {"2^-2", "(2^(-2))", 0, {}, 0.25, 0},
    {"2^-x^2", "(2^(-(x^2)))", 1, {}, 0.5, 0},
    {"a/b/c", "((a / b) / c)", 0, {8, 2, 2}, 2, 0},
    {"a-b-c", "((a - b) - c)", 0, {1, 2, 3}, -4, 0},
    {"1+2*3", "(1 + (2 * 3))", 0, {}, 7, 0},
    {"(1+2)*3", "((1 + 2) * 3)", 0, {}, 9, 0},
    {"2*-x", "(2 * (-x))", 3, {}, -6, 0},
    {"--x", "(-(-x))", 3, {}, 3, 0},
    {"+x", "x", 3, {}, 3, 0},
    {"a*b^2/c", "((a * (b^2)) / c)", 0, {3, 2, 4}, 3, 0},
    {"p1^2*x/(p2+x)^2", "(((p1^2) * x) / ((p2 + x)^2))", 1, {2, 1}, 1, 0},
    {" a *\tb ", "(a * b)", 0, {2, 5}, 10, 0},
    // Numbers, read as C reads them.
    {"1e-3", "0.001", 0, {}, 1e-3, 0},
    {".5", "0.5", 0, {}, 0.5, 0},
    {"2.", "2", 0, {}, 2, 0},
    {"1E+2", "100", 0, {}, 100, 0},
    {"0.1", "0.1", 0, {}, 0.1, 0},
    {"3.14159265358979323846264", "3.141592653589793", 0, {}, kPi, 0},
    {"2.2250738585072011e-308", "2.225073858507201e-308", 0, {}, 2.2250738585072011e-308, 0},
    {"1e-400", "0", 0, {}, 0, 0},
    // Names: pi, and case matters (X is a parameter).
    {"pi", "3.141592653589793", 0, {}, kPi, 0},
    {"X*x", "(X * x)", 2, {5}, 10, 0},
    // Functions.
    {"exp(0)+log(1)", "(exp(0) + log(1))", 0, {}, 1, 0},
    {"log10(1000)", "log10(1000)", 0, {}, 3, 1e-15},
    {"sqrt(16)+abs(-3)", "(sqrt(16) + abs((-3)))", 0, {}, 7, 0},
    {"sin(pi/2)+cos(0)+tan(0)", "((sin((3.141592653589793 / 2)) + cos(0)) + tan(0))", 0, {}, 2,
     0},
    {"asin(1)+acos(1)+atan(1)", "((asin(1) + acos(1)) + atan(1))", 0, {}, 0.75 * kPi, 1e-15},
    {"atan2(1,-1)", "atan2(1, (-1))", 0, {}, 0.75 * kPi, 1e-15},
    {"sinh(0)+cosh(0)+tanh(0)", "((sinh(0) + cosh(0)) + tanh(0))", 0, {}, 1, 0},
    {"erf(0)+erfc(0)", "(erf(0) + erfc(0))", 0, {}, 1, 0},
    {"pow(2,10)", "(2^10)", 0, {}, 1024, 0},
    {"min(3,1,2)+max(3,5,2)", "(min(3, 1, 2) + max(3, 5, 2))", 0, {}, 6, 0},
    {"gaussian(x,2,1,2)", "gaussian(x, 2, 1, 2)", 2, {}, 1, 1e-15},
    {"lorentzian(x,2,1,2)", "lorentzian(x, 2, 1, 2)", 2, {}, 1, 0},
    {"voigt(x,3,1,0.5,0)", "voigt(x, 3, 1, 0.5, 0)", 1, {}, 3, 1e-15},
    {"voigt(x,3,1,2,0)", "voigt(x, 3, 1, 2, 0)", 2, {}, 1.5, 1e-14},       // a Gaussian
    {"voigt(x,3,1,1e-7,2)", "voigt(x, 3, 1, 1e-07, 2)", 2, {}, 1.5, 1e-6},  // a Lorentzian
    // Comparisons and conditionals (right-associative).
    {"x < 1 ? 10 : 20", "((x < 1) ? 10 : 20)", 0, {}, 10, 0},
    {"x < 1 ? 10 : 20", "((x < 1) ? 10 : 20)", 1, {}, 20, 0},
    {"x<1?1:x<2?2:3", "((x < 1) ? 1 : ((x < 2) ? 2 : 3))", 1.5, {}, 2, 0},
    {"(x<=1)+(x>=1)+(x==1)+(x!=1)+(x>1)", "(((((x <= 1) + (x >= 1)) + (x == 1)) + (x != 1)) + (x > 1))",
     1, {}, 3, 0},
    {"1+2 < 4", "((1 + 2) < 4)", 0, {}, 1, 0},
};

TEST(ExpressionReader, ReadsPrecedenceNumbersNamesFunctionsAndConditionals) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " at x = " + std::to_string(c.x));
    const Reading reading = Read(c.text);
    ASSERT_TRUE(reading.ok) << reading.error.Message();
    EXPECT_EQ(reading.compiled.reading, c.reading);
    ASSERT_EQ(reading.compiled.parameters.size(), c.p.size());
    const double value = ValueAt(reading.compiled, {c.x}, c.p);
    if (c.tolerance == 0) {
      EXPECT_EQ(value, c.value);
    } else {
      EXPECT_NEAR(value, c.value, c.tolerance * std::abs(c.value));
    }
  }
}

struct ErrorCase {
  std::string text;
  int column;
  std::string what;
};

// x + 1 + 1 + ... with `pluses` operators, each at a column of 4 after the first.
std::string Chain(int pluses) {
  std::string text = "x";
  for (int k = 0; k < pluses; ++k) text += " + 1";
  return text;
}

std::string Parameters(int count) {
  std::string text = "p1";
  for (int k = 2; k <= count; ++k) text += "+p" + std::to_string(k);
  return text;
}

const ErrorCase kErrors[] = {
    {"a*sqr(x)", 3, "unknown function 'sqr'"},
    {"a*exp(-b*x", 11, "')' expected"},
    {"max(1)", 1, "'max' needs 2 or more arguments"},
    {"exp(1, 2)", 1, "'exp' takes 1 argument, not 2"},
    {"gaussian(x, 1, 2)", 1, "'gaussian' takes 4 arguments, not 3"},
    {"1 +", 4, "a number, a name or '(' expected at the end"},
    {"", 1, "a number, a name or '(' expected at the end"},
    {"1 2", 3, "operator expected before '2'"},
    {"(1))", 4, "')' without '('"},
    {"x > 0 ? 1", 10, "':' expected"},
    {"1 < 2 < 3", 7, "comparisons do not chain: use '?:' or brackets"},
    {"2*1e", 5, "digits expected in the exponent"},
    {"1e999", 1, "number out of range"},
    {"x*.", 3, "digits expected after '.'"},
    {"a # b", 3, "operator expected before '#'"},
    {"a*(#)", 4, "unexpected '#'"},
    {"a*x**2", 4, "a power is written '^' (x^2), not '**'"},
    {"a* *2", 4, "unexpected '*'"},
    {"sqrt[x]", 5, "brackets are round: '(' and ')'"},
    {"x*", 3, "a number, a name or '(' expected at the end"},
    {Parameters(21), static_cast<int>(Parameters(21).size()) - 2, "a 21st parameter 'p21': at most 20 are allowed"},
    // Each bracket is an expression inside a signed operand: two levels of 256.
    {std::string(300, '(') + "x" + std::string(300, ')'), 129, "nested too deeply"},
    // A chain without brackets nests too, and on across a bracket: the 1000th +
    // is the 1001st level.
    {Chain(1000), 3999, "more than 1000 operations inside each other (each + of a + b + c + ... counts)"},
    {"(" + Chain(600) + ")" + Chain(400).substr(1), 4001,
     "more than 1000 operations inside each other (each + of a + b + c + ... counts)"},
    // A NUL is no end of the text; a character outside ASCII is named whole.
    {std::string("a*x\0+b", 6), 4, "operator expected before character 0x00"},
    {std::string("a*\0", 3), 3, "unexpected character 0x00"},
    {"a*\xc3\xa9+b", 3, "unexpected '\xc3\xa9'"},
    {"a*x \xc2\xb5", 5, "operator expected before '\xc2\xb5'"},
    {"a*\xff", 3, "unexpected character 0xff"},
    {"a*\xc3", 3, "unexpected character 0xc3"},
    {"a*\x01", 3, "unexpected character 0x01"},
};

TEST(ExpressionReader, RefusesTextsThatAreNoExpressionNamingTheColumn) {
  for (const ErrorCase& c : kErrors) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const Reading reading = Read(c.text);
    ASSERT_FALSE(reading.ok);
    EXPECT_EQ(reading.error.column, c.column);
    EXPECT_EQ(reading.error.what, c.what);
  }
  EXPECT_EQ(Read("a*sqr(x)").error.Message(), "column 3: unknown function 'sqr'");
}

TEST(ExpressionReader, NumbersParametersByFirstAppearanceAndReachesColumnsByName) {
  const Reading reading = Read("b2*exp(-b1*x1) + b2*x2 + x", {"x1", "x2"});
  ASSERT_TRUE(reading.ok) << reading.error.Message();
  EXPECT_EQ(reading.compiled.parameters, (std::vector<std::string>{"b2", "b1"}));
  EXPECT_EQ(reading.compiled.variables, (std::vector<std::string>{"x", "x1", "x2"}));
  EXPECT_EQ(ValueAt(reading.compiled, {1, 0, 5}, {3, 7}), 3 + 15 + 1);
  // A column the expression does not name is no variable of it.
  EXPECT_EQ(Read("a*x2", {"x1", "x2"}).compiled.variables, (std::vector<std::string>{"x", "x2"}));
  // Without the columns their names are parameters.
  EXPECT_EQ(Read("b2*exp(-b1*x1)").compiled.parameters,
            (std::vector<std::string>{"b2", "b1", "x1"}));
}

// Random texts over the language's characters: each is either an expression
// whose reading reads back to the same program, or refused at a column inside
// the text or just past its end.
TEST(ExpressionReader, EveryTextIsReadOrRefusedAtAColumnInsideIt) {
  static const char* const kPieces[] = {"a", "x", "b2", "1", ".5", "2e", "3e-2", "(", ")", "+",
                                        "-", "*", "/", "^", "<", "<=", "==", "?", ":", ",",
                                        " ", "exp(", "max(", "pi", "#", "gaussian(", "[", "sqr("};
  test_support::Random random(11);
  int read = 0;
  for (int trial = 0; trial < 5000; ++trial) {
    std::string text;
    const std::size_t pieces = 1 + random.Below(12);
    for (std::size_t i = 0; i < pieces; ++i) text += random.Pick(kPieces);
    SCOPED_TRACE(text);
    const Reading reading = Read(text);
    if (!reading.ok) {
      EXPECT_GE(reading.error.column, 1);
      EXPECT_LE(reading.error.column, static_cast<int>(text.size()) + 1);
      EXPECT_FALSE(reading.error.what.empty());
      continue;
    }
    ++read;
    const Reading again = Read(reading.compiled.reading);
    ASSERT_TRUE(again.ok) << reading.compiled.reading << ": " << again.error.Message();
    EXPECT_EQ(again.compiled.reading, reading.compiled.reading);
    EXPECT_EQ(again.compiled.parameters, reading.compiled.parameters);
  }
  EXPECT_GT(read, 100);
}

TEST(ExpressionReader, ReadsModelsOfAnyLength) {
  std::string text = "a";
  for (int i = 0; i < 800; ++i) text += " + a*x";
  ASSERT_GT(text.size(), 4096u);
  const Reading reading = Read(text);
  ASSERT_TRUE(reading.ok) << reading.error.Message();
  EXPECT_EQ(ValueAt(reading.compiled, {2}, {1}), 1601);
}

}  // namespace
}  // namespace tarnex::expr
