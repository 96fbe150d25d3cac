// EVALF on whole formula texts: the left-to-right rule, signs, the codes, the
// results, the rewritten text, and what the value list carries from one
// evaluation to the next.
#include "formula/evaluator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "support/formula_text.h"

namespace tarnex::formula {
namespace {

constexpr double kUntouched = -12345.0;  // what the result array holds before a call

struct Outcome {
  std::array<double, 10> results;
  int16_t count;
  int16_t error;
  std::string text;  // the 80 characters afterwards
};

using test_support::Padded;

// Evaluates with p = (2, 3) and the abscissa 5 unless told otherwise.
Outcome Evaluate(EvaluatorState& state, std::string_view formula,
                 const std::vector<double>& p = {2.0, 3.0}, double x = 5.0) {
  Outcome out;
  out.text = Padded(formula);
  out.results.fill(kUntouched);
  out.count = -1;
  out.error = -1;
  std::array<double, 20> abscissae{};
  abscissae[0] = x;
  EVALF(state, std::span<char, 80>(out.text.data(), 80), p, abscissae, out.results, out.count,
        out.error);
  return out;
}

Outcome EvaluateFresh(std::string_view formula) {
  EvaluatorState state{};
  return Evaluate(state, formula);
}

struct ValueCase {
  std::string_view formula;
  double first;   // element 1 of the results
  int16_t error;  // 0 or a recoverable code
};

void ExpectValues(const ValueCase* begin, const ValueCase* end) {
  for (const ValueCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->formula);
    const Outcome out = EvaluateFresh(c->formula);
    EXPECT_EQ(out.error, c->error);
    EXPECT_EQ(out.count, 1);
    EXPECT_DOUBLE_EQ(out.results[0], c->first);
  }
}

TEST(EVALF, AppliesAllOperatorsLeftToRightAndOnlyBracketsGroup) {
  const ValueCase cases[] = {
      {"1+2*3", 9.0, 0},        // [1+2]*3
      {"1+[2*3]", 7.0, 0},
      {"2*3+4", 10.0, 0},
      {"2+[3*4]", 14.0, 0},
      {"2^3^2", 64.0, 0},       // [2^3]^2, not 2^9
      {"8/2/2", 2.0, 0},
      {"2-3-4", -5.0, 0},
      {"2^3*2", 16.0, 0},
      {"1+2e2", 300.0, 0},      // [1+2] x 10^2
      {"2e2+1", 201.0, 0},
      {"[[[2]]]", 2.0, 0},
      {"p[1]*asig[1]+p[2]", 13.0, 0},
      {"p[1]+[p[2]*asig[1]]", 17.0, 0},
      {"exp[p[1]*0]*p[2]", 3.0, 0},
  };
  ExpectValues(std::begin(cases), std::end(cases));
}

TEST(EVALF, ReadsASignOnlyWhereAnOperandBegins) {
  const ValueCase cases[] = {
      {"-3", -3.0, 0},
      {"+3", 3.0, 0},
      {"2-3", -1.0, 0},
      {"-2^2", 4.0, 0},         // the sign belongs to the literal
      {"2^-1", 0.5, 0},
      {"1e-3", 0.001, 0},
      {"2e-3", 0.002, 0},
      {"2*[-3]", -6.0, 0},
      {"[-3]", -3.0, 0},
      {"sin[-0]", 0.0, 0},
      {"2.5e3", 2500.0, 0},     // literal 2.5, operator e, literal 3
      {"-.5", -0.5, 0},
  };
  ExpectValues(std::begin(cases), std::end(cases));
}

TEST(EVALF, ComputesFunctionsAndReferences) {
  const ValueCase cases[] = {
      {"7/2", 3.5, 0},
      {"0/5", 0.0, 0},
      {"2^10", 1024.0, 0},
      {"2^0.5", std::numbers::sqrt2, 0},
      {"-2^3", -8.0, 0},
      {"-2^-2", 0.25, 0},
      {"10^73", 1e73, 0},
      {"1.5e2", 150.0, 0},
      {"9e73", 9e73, 0},
      {"0^2", 0.0, 0},
      {"exp[1]", std::numbers::e, 0},
      {"exp[80]", 5.5406223843935100e34, 0},
      {"exp[1000]", 5.5406223843935100e34, 0},
      {"log[1]", 0.0, 0},
      {"log10[1000]", 3.0, 0},
      {"sin[0]", 0.0, 0},
      {"cos[0]", 1.0, 0},
      {"tan[0]", 0.0, 0},
      {"asin[1]", std::numbers::pi / 2, 0},
      {"acos[1]", 0.0, 0},
      {"atan[1]*4", std::numbers::pi, 0},
      {"p[1.4]", 2.0, 0},
      {"p[1.5]", 3.0, 0},
      {"p[0.5+1]", 3.0, 0},
      {"asig[1]", 5.0, 0},
      {"asig[2]", 0.0, 0},
      {"asig[20]", 0.0, 0},
      {"y[9]", 0.0, 0},
      {"y[0]", 0.0, 0},
      {"i[5]", 0.0, 0},
      {"i[19]", 0.0, 0},
  };
  ExpectValues(std::begin(cases), std::end(cases));
}

TEST(EVALF, RecoverableCodesYieldZeroAndTheEvaluationGoesOn) {
  const ValueCase cases[] = {
      {"1/0", 0.0, 5},
      {"1/0+1", 1.0, 5},
      {"1/asig[2]", 0.0, 5},
      {"log[0]", 0.0, 10},
      {"log10[-1]", 0.0, 10},
      {"-8^[1/3]", 0.0, 10},
      {"10^74", 0.0, 6},
      {"1e74", 0.0, 6},
      {"0.5^300", 0.0, 6},
      {"0^3", 0.0, 6},
      {"0e-41", 0.0, 6},
      {"1/0*2+7", 7.0, 5},        // the code outlives later literals
      {"log[0]+1/0+4", 4.0, 5},   // and a later code replaces it
      {"1/0+log[0]+4", 4.0, 10},
  };
  ExpectValues(std::begin(cases), std::end(cases));
}

TEST(EVALF, PassesMathLibraryResultsOnWhereNoGuardStandsInFront) {
  const Outcome asin = EvaluateFresh("asin[2]");
  EXPECT_EQ(asin.error, 0);
  EXPECT_TRUE(std::isnan(asin.results[0]));

  const Outcome pole = EvaluateFresh("0^-1");  // the guard lets exponents near 0 through
  EXPECT_EQ(pole.error, 0);
  EXPECT_EQ(pole.results[0], std::numeric_limits<double>::infinity());
}

TEST(EVALF, FatalErrorsEndTheEvaluationWithTheirCodes) {
  struct Case {
    std::string_view formula;
    int16_t error;
    int16_t count;  // list separators read before the fault
  };
  const Case cases[] = {
      {"[]", 1, 0},        {"[2+]", 1, 0},      {"P[1]", 1, 0},     {"p(1)", 1, 0},
      {"2p[1]", 1, 0},     {"x 2", 1, 0},       {"abc", 1, 0},      {"1.2.3", 1, 0},
      {"'1'", 1, 0},       {"p[1] -[2]", 1, 1}, {"2--3", 7, 0},
      {"-asig[1]", 1, 0},  // a sign begins only a number
      {"2]", 2, 0},        {"1,]", 2, 1},       {"sin[1,2]", 2, 1}, {"1,2,]", 2, 2},
      {"[p[1]2]", 3, 0},   {"[2]3]", 3, 0},
      {"p[3]", 4, 0},      {"p[0]", 4, 0},      {"p[99.5]", 4, 0},  {"p[-0.2]", 4, 0},
      {"asig[0]", 4, 0},   {"asig[21]", 4, 0},  {"i[20]", 4, 0},    {"y[10]", 4, 0},
      {"p[log[0]]", 4, 0},  // log[0] gives 0.0, p[0] is no parameter
      {"2*-3", 7, 0},      {"[*2]", 7, 0},      {"2/*3", 7, 0},
      {"2+", 9, 0},        {"[2", 9, 0},        {"p[1]2", 9, 0},    {"1,", 9, 1},
      {"*2", 9, 0},        {"1/0+", 9, 0},      {"sin[1", 9, 0},    {"2exp[1]", 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    const Outcome out = EvaluateFresh(c.formula);
    EXPECT_EQ(out.error, c.error);
    EXPECT_EQ(out.count, c.count);
    for (double r : out.results) EXPECT_EQ(r, kUntouched);
    EXPECT_EQ(out.text, Padded(c.formula));  // not rewritten
  }
}

TEST(EVALF, ReturnsOneResultPerExpressionUpToTheLastTen) {
  const Outcome three = EvaluateFresh("1,2,3");
  EXPECT_EQ(three.error, 0);
  ASSERT_EQ(three.count, 3);
  EXPECT_EQ(three.results[0], 1.0);
  EXPECT_EQ(three.results[1], 2.0);
  EXPECT_EQ(three.results[2], 3.0);
  EXPECT_EQ(three.results[3], kUntouched);

  const Outcome twelve = EvaluateFresh("1,2,3,4,5,6,7,8,9,10,11,12");
  EXPECT_EQ(twelve.error, 0);
  ASSERT_EQ(twelve.count, 10);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(twelve.results[k], k + 3.0);
}

TEST(EVALF, AnAllBlankFormulaIsNoErrorAndWritesNothing) {
  EvaluatorState state{};
  const Outcome out = Evaluate(state, "");
  EXPECT_EQ(out.error, 0);
  EXPECT_EQ(out.count, 0);
  for (double r : out.results) EXPECT_EQ(r, kUntouched);
  EXPECT_EQ(out.text, Padded(""));
  EXPECT_EQ(state.values, ValueList{});
}

TEST(EVALF, RewritesTheTextInBlankNormalisedFormOnCompletion) {
  struct Case {
    std::string_view typed, normalised;
    int16_t count;
    int16_t error;
  };
  const Case cases[] = {
      {"p[1] p[2]", "p[1],p[2]", 2, 0},
      {"2 - 1", "2-1", 1, 0},
      {" p[1] * asig[1] ", "p[1]*asig[1]", 1, 0},
      {"2 +3", "2,+3", 2, 0},
      {"1 / 0", "1/0", 1, 5},   // a recoverable code still rewrites
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const Outcome out = EvaluateFresh(c.typed);
    EXPECT_EQ(out.error, c.error);
    EXPECT_EQ(out.count, c.count);
    EXPECT_EQ(out.text, Padded(c.normalised));
  }
  // Every one of the 80 characters is written back, and nothing past them.
  std::string text = Padded("1 2") + "#";
  EvaluatorState state{};
  std::array<double, 10> results{};
  std::array<double, 20> abscissae{};
  int16_t count = 0;
  int16_t error = 0;
  EVALF(state, std::span<char, 80>(text.data(), 80), {}, abscissae, results, count, error);
  EXPECT_EQ(text, Padded("1,2") + "#");
}

// The value list is never cleared: formulas that use more operands than they
// supply read what earlier evaluations left in it.
class ValueListCarryOver : public testing::Test {
 protected:
  EvaluatorState state_{};
};

TEST_F(ValueListCarryOver, AnEmptyFirstExpressionReadsAnOlderValue) {
  const Outcome fresh = Evaluate(state_, ",5");
  EXPECT_EQ(fresh.error, 0);
  ASSERT_EQ(fresh.count, 2);
  EXPECT_EQ(fresh.results[0], 0.0);  // position 1 of a freshly loaded list
  EXPECT_EQ(fresh.results[1], 5.0);

  // The list now holds 5, 0, ...; «7» pushes 7 in front: 7, 5, 0, ...
  Evaluate(state_, "7");
  const Outcome later = Evaluate(state_, ",5");
  EXPECT_EQ(later.results[0], 7.0);
  EXPECT_EQ(later.results[1], 5.0);
}

TEST_F(ValueListCarryOver, AnOperatorWithoutLeftOperandTakesTheValueBelow) {
  Evaluate(state_, "4");              // list: 4, 0, ...
  const Outcome out = Evaluate(state_, "*2+3");
  // «*2» computes 4 * 2 = 8 from the old 4 and leaves the stack empty, so «+3»
  // is a new operand: the result is 3, and 8 stays below it.
  EXPECT_EQ(out.error, 0);
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.results[0], 3.0);
  EXPECT_EQ(state_.values[0], 3.0);
  EXPECT_EQ(state_.values[1], 8.0);

  const Outcome tail = Evaluate(state_, "*2");
  EXPECT_EQ(tail.error, 9);           // nothing stands for the result at the end
  EXPECT_EQ(state_.values[0], 6.0);   // 3 * 2, pushed anyway
}

TEST_F(ValueListCarryOver, AFatalErrorKeepsWhatWasPushed) {
  const Outcome out = Evaluate(state_, "1,2,]");
  EXPECT_EQ(out.error, 2);
  EXPECT_EQ(state_.values[0], 2.0);
  EXPECT_EQ(state_.values[1], 1.0);
  const Outcome next = Evaluate(state_, ",,9");
  ASSERT_EQ(next.count, 3);
  EXPECT_EQ(next.results[0], 1.0);
  EXPECT_EQ(next.results[1], 2.0);
  EXPECT_EQ(next.results[2], 9.0);
}

// Regression: a lone opener or operator as the last expression («sin[», «[»,
// «*») left one stack entry, so the evaluation succeeded and delivered the
// newest value of the list. It is an unfinished expression: code 9, with the
// result array and the text left alone, and the count of separators read.
TEST_F(ValueListCarryOver, ALoneOpenerOrOperatorAtTheEndIsIncomplete) {
  for (const std::string_view formula : {"sin[", "[", "*", "p[", "1,sin["}) {
    SCOPED_TRACE(formula);
    Evaluate(state_, "6.5");
    const Outcome out = Evaluate(state_, formula);
    EXPECT_EQ(out.error, 9);
    EXPECT_EQ(out.count, formula.front() == '1' ? 1 : 0);
    EXPECT_EQ(out.results[0], kUntouched);
    EXPECT_EQ(out.text, Padded(formula));
  }
}

// Pairs of formulas that must give the same value.
TEST(EVALF, EquivalentFormulasAgree) {
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"1+2*3", "[1+2]*3"},
      {"2^3^2", "[2^3]^2"},
      {"p[1]*asig[1]+p[2]", "p[2]+[p[1]*asig[1]]"},
      {"2.5e3", "2.5*[10^3]"},
      {"-2^2", "[-2]^2"},
      {"exp[log[7]]", "7"},
      {"[sin[1]^2]+[cos[1]^2]", "1"},
      {"2+3*4", "[2+3]*4"},
      // the ways of writing around the left-to-right rule that users are shown
      {"p[1]+[p[2]*asig[1]]", "p[2]*asig[1]+p[1]"},
      {"p[1]+[p[2]*asig[1]]+[asig[1]^2*p[1]]", "[p[1]*[asig[1]^2]]+p[1]+[p[2]*asig[1]]"},
      {"-1*[asig[1]^2]", "0-[asig[1]*asig[1]]"},
      {"-1*asig[1]^2", "asig[1]*asig[1]"},
  };
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(testing::Message() << a << " == " << b);
    const Outcome left = EvaluateFresh(a);
    const Outcome right = EvaluateFresh(b);
    EXPECT_EQ(left.error, 0);
    EXPECT_EQ(right.error, 0);
    EXPECT_DOUBLE_EQ(left.results[0], right.results[0]);
  }
}

}  // namespace
}  // namespace tarnex::formula
