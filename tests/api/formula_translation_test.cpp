// Tests of ToLibraryFormula(): model expressions written as formulas of the
// library's language. A table of expressions with the formula expected (the
// brackets that the left-to-right rule needs and no more), a table of those
// that have none and why, and random expressions whose formulas are evaluated
// by the library against the expression at points of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/random.h"
#include "tarnex/expression.h"
#include "tarnex/formula.h"

namespace {

tarnex::LibraryFormula Translate(const std::string& text,
                                 const std::vector<std::string>& columns = {}) {
  const std::optional<tarnex::Expression> expression = tarnex::Expression::Compile(text, columns);
  EXPECT_TRUE(expression.has_value()) << text;
  if (!expression) return {};
  return tarnex::ToLibraryFormula(*expression);
}

TEST(ToLibraryFormula, WritesTheBracketsTheLeftToRightRuleNeedsAndNoMore) {
  struct Case {
    const char* expression;
    const char* formula;
  };
  const Case cases[] = {
      {"a*exp(-b*x) + c", "p[1]*exp[-1*p[2]*asig[1]]+p[3]"},
      // A right operand that is more than one operand is bracketed ...
      {"P1^2*x/(P2+x)^2", "p[1]^2*asig[1]/[p[2]+asig[1]^2]"},
      {"b1/(1+exp(b2-b3*x))", "p[1]/[1+exp[p[2]-[p[3]*asig[1]]]]"},
      {"2^3^x", "2^[3^asig[1]]"},
      // ... unless the operation commutes and the other order needs none.
      {"a + b*x", "p[2]*asig[1]+p[1]"},
      {"a + b*x + c*x^2", "p[2]*asig[1]+p[1]+[asig[1]^2*p[3]]"},
      {"b1*(1-exp(-b2*x))", "1-exp[-1*p[2]*asig[1]]*p[1]"},
      // Signs: a literal keeps its own, -(a*b) is (-a)*b, a+(-b) is a-b.
      {"-x^2", "-1*[asig[1]^2]"},
      {"-a*x", "-1*p[1]*asig[1]"},
      {"a - -3*x", "3*asig[1]+p[1]"},
      {"-a + b*x", "p[2]*asig[1]-p[1]"},
      {"a*x^-2", "asig[1]^-2*p[1]"},
      {"x*(-2)", "-2*asig[1]"},
      // Functions by the language's spelling; sqrt as a power; pi exactly.
      {"log10(a*x) + sin(x)/cos(x)", "sin[asig[1]]/cos[asig[1]]+log10[p[1]*asig[1]]"},
      {"sqrt(a*x)", "p[1]*asig[1]^.5"},
      {"exp(x)", "exp[asig[1]]"},
      {"a*sin(pi*x)", "p[1]*sin[4*atan[1]*asig[1]]"},
      {"pow(x, a) + 1e-3", "asig[1]^p[1]+.001"},
      {"7", "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    const tarnex::LibraryFormula formula = Translate(c.expression);
    EXPECT_EQ(formula.text.value_or("none: " + formula.note), c.formula);
    // Given a formula, the note says only what the library does otherwise.
    const bool has_exp = std::string(c.formula).find("exp[") != std::string::npos;
    EXPECT_EQ(formula.note.find("exp(80)") != std::string::npos, has_exp) << formula.note;
  }
}

TEST(ToLibraryFormula, SaysWhyWhereTheLanguageCannotHoldTheExpression) {
  struct Case {
    const char* expression;
    const char* why;
  };
  const Case cases[] = {
      {"a*x + b*t", "variables beside x"},
      {"a*tanh(b*x)", "no function 'tanh'"},
      {"a*abs(x)", "no function 'abs'"},
      {"x < c ? a*x : a*c", "no comparisons or conditionals"},
      {"a*(x > 1)", "no comparisons or conditionals"},
      {"0.12345678901234*x", "the literal 0.12345678901234 needs more digits"},
      {"1e-300*x", "the literal 1e-300 needs more digits"},
      {"a*exp(-b*x) + c*exp(-d*x) + e*exp(-f*x) + g*exp(-h*x) + k", "more than 80 characters"},
      // Where the two are nowhere both defined, nothing is checked, so nothing is given.
      {"log(-1 - a*a*x*x)", "could not be checked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    const tarnex::LibraryFormula formula = Translate(c.expression, {"t"});
    EXPECT_FALSE(formula.text.has_value()) << *formula.text;
    EXPECT_NE(formula.note.find(c.why), std::string::npos) << formula.note;
  }
}

// Random expressions of one variable in the functions, operators and signs
// that both languages have.
class ExpressionWriter {
 public:
  explicit ExpressionWriter(uint64_t seed) : random_(seed) {}

  std::string Next() { return Term(4); }

 private:
  std::string Term(int depth) {
    if (depth == 0 || random_.OneIn(4)) return Leaf();
    constexpr const char* kFunctions[] = {"log", "sin", "cos", "atan", "sqrt", "log10"};
    switch (random_.Below(9)) {
      case 0: return "-" + Term(depth - 1);
      // The library's exp stops at exp(80), by design; its argument stays below.
      case 8: return "exp(atan(" + Term(depth - 1) + "))";
      case 1: return std::string(random_.Pick(kFunctions)) + "(" + Term(depth - 1) + ")";
      case 2: return "(" + Term(depth - 1) + ")^" + random_.Pick({"2", "3", "-1", "0.5", "a"});
      default: {
        constexpr const char* kOperators[] = {" + ", " - ", "*", "/"};
        const std::string op = random_.Pick(kOperators);
        const bool bracket = random_.OneIn(2);
        return (bracket ? "(" : "") + Term(depth - 1) + op + Term(depth - 1) + (bracket ? ")" : "");
      }
    }
  }
  std::string Leaf() {
    constexpr const char* kLeaves[] = {"a", "b", "c", "x", "x", "2", "0.5", "3", "1.25", "10"};
    return random_.Pick(kLeaves);
  }

  tarnex::test_support::Random random_;
};

TEST(ToLibraryFormula, TheLibraryEvaluatesEachFormulaAsTheExpressionOnRandomExpressions) {
  ExpressionWriter writer(20261221);
  tarnex::test_support::Random values(11);
  int translated = 0;
  int compared = 0;
  int expressions = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = writer.Next();
    const std::optional<tarnex::Expression> expression = tarnex::Expression::Compile(text);
    ASSERT_TRUE(expression.has_value()) << text;
    ++expressions;
    const tarnex::LibraryFormula formula = tarnex::ToLibraryFormula(*expression);
    SCOPED_TRACE(text + "  ->  " + formula.text.value_or(formula.note));
    // The check by evaluation is a guard; a right translation never trips it.
    EXPECT_EQ(formula.note.find("disagree"), std::string::npos);
    if (!formula.text) continue;
    ++translated;
    ASSERT_LE(formula.text->size(), 80u);
    const std::size_t n = expression->parameters().size();
    for (int point = 0; point < 4; ++point) {
      std::vector<double> p(n);
      for (double& v : p) v = values.Between(0.2, 2.5);
      const double x = values.Between(0.05, 4.0);
      const tarnex::FormulaReading library = tarnex::ReadFormula(*formula.text, p, x);
      double value = 0.0;
      const std::array<double, 1> variables = {x};
      if (!expression->Evaluate(variables, p, value) || library.code != 0) continue;
      ++compared;
      EXPECT_NEAR(library.value, value, 1e-12 * std::max(1.0, std::fabs(value)))
          << "x = " << x;
    }
  }
  // Most of these fit in 80 characters; a translator that gave up would pass
  // the comparison vacuously.
  EXPECT_GT(translated, expressions / 2);
  EXPECT_GT(compared, 3000);
}

}  // namespace
