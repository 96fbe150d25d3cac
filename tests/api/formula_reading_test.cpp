// Tests of ReadFormula(): the bracketed rendering of the left-to-right rule, the
// codes of faulty formulas, and agreement with the evaluator on random formulas.
#include "tarnex/formula.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "api/formula_reading.h"
#include "ground/codes.h"
#include "models/funcs.h"
#include "models/model_state.h"
#include "support/formula_text.h"
#include "support/random_formula.h"
#include "text/case.h"

namespace {

struct RenderingCase {
  const char* text;
  const char* normalised;
  const char* bracketed;
};

TEST(ReadFormula, RendersTheLeftToRightRuleWithBrackets) {
  const RenderingCase cases[] = {
      {"P(1)+P(2)*ASIG(1)", "p[1]+p[2]*asig[1]", "((p[1]+p[2])*asig[1])"},
      {"1+2*3", "1+2*3", "((1+2)*3)"},
      {"1+[2*3]", "1+[2*3]", "(1+(2*3))"},
      {"2^3^2", "2^3^2", "((2^3)^2)"},
      {"2*[-3]", "2*[-3]", "(2*(-3))"},  // a bare sign after "*" would be an operator
      {"-2^2", "-2^2", "(-2^2)"},       // the sign belongs to the literal
      {"2^-1", "2^-1", "(2^-1)"},
      {"2.5e3", "2.5e3", "(2.5e3)"},
      {"Exp(P(2) * Asig(1))", "exp[p[2]*asig[1]]", "exp[p[2]*asig[1]]"},
      {"log[[p[1]+1]*2]", "log[[p[1]+1]*2]", "log[(p[1]+1)*2]"},
      {"p[1] p[2]", "p[1],p[2]", "p[1],p[2]"},
      {"p[1] - 2", "p[1]-2", "(p[1]-2)"},
      {"p[1] -2", "p[1],-2", "p[1],-2"},
      {"5", "5", "5"},
  };
  for (const RenderingCase& c : cases) {
    SCOPED_TRACE(c.text);
    const tarnex::FormulaReading reading = tarnex::ReadFormula(c.text);
    EXPECT_EQ(reading.code, 0);
    EXPECT_FALSE(reading.fatal);
    EXPECT_EQ(reading.normalised, c.normalised);
    EXPECT_EQ(reading.bracketed, c.bracketed);
  }
}

TEST(ReadFormula, FaultyFormulasGiveTheEvaluatorsCodeAndNoRendering) {
  struct FaultCase { const char* text; int16_t code; };
  const FaultCase cases[] = {
      {"[]", 11}, {"2]", 12}, {"[p[1]2]", 13}, {"p[0]", 14}, {"2*-3", 17},
      {"2+", 19}, {"[2", 19}, {"1,", 19}, {"2p[1]", 11}, {"sin[1,2]", 12},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.text);
    const tarnex::FormulaReading reading = tarnex::ReadFormula(c.text);
    EXPECT_EQ(reading.code, c.code);
    EXPECT_TRUE(reading.fatal);
    EXPECT_EQ(reading.bracketed, "");
    EXPECT_FALSE(reading.meaning.empty());
  }
}

TEST(ReadFormula, RecoverableCodesAtTheProbePointKeepTheRendering) {
  const tarnex::FormulaReading reading = tarnex::ReadFormula("p[1]/[asig[1]-1]");
  EXPECT_EQ(reading.code, 15);
  EXPECT_FALSE(reading.fatal);
  EXPECT_EQ(reading.meaning, "formula: division by zero");
  EXPECT_EQ(reading.bracketed, "(p[1]/(asig[1]-1))");
  const std::array<double, 1> p = {3.0};
  EXPECT_EQ(tarnex::ReadFormula("p[1]/[asig[1]-1]", p, 2.0).code, 0);
}

TEST(ReadFormula, NotesWhatIsLegalButLikelyUnmeant) {
  const tarnex::FormulaReading list = tarnex::ReadFormula("p[1] p[2]");
  EXPECT_EQ(list.expressions, 2);
  EXPECT_EQ(list.model_expression, 1);
  ASSERT_EQ(list.notes.size(), 1u);
  EXPECT_NE(list.notes[0].find("list of 2 expressions"), std::string::npos);

  const tarnex::FormulaReading orphan = tarnex::ReadFormula("*2+3");
  EXPECT_EQ(orphan.code, 0);
  EXPECT_NE(orphan.notes.at(0).find("does not supply"), std::string::npos);

  const tarnex::FormulaReading long_list = tarnex::ReadFormula("1,2,3,4,5,6,7,8,9,10,11,12");
  EXPECT_EQ(long_list.model_expression, 3);  // the results are the last ten
  EXPECT_EQ(tarnex::ReadFormula("p[7]*asig[1]").highest_parameter, 7);
}

// The column is in the text as given: blanks count, and a blank between two
// operands is the "," that the evaluator made of it.
TEST(ReadFormula, AFaultOfTheTextNamesItsTokenAndItsColumnAsTyped) {
  struct PlaceCase {
    const char* text;
    int parameters;  // 0: none given
    int16_t code;
    int column;
    const char* token;
  };
  const PlaceCase cases[] = {
      {"sqr[2]", 0, 11, 1, "sqr[2"},
      {"P(1) * Q(2)", 0, 11, 8, "q[2"},
      {"-asig[1]", 0, 11, 1, "-asig[1"},
      {"2*[]", 0, 11, 4, "]"},
      {"p[1]  2 ]", 0, 12, 9, "]"},
      {" [p[1]2]", 0, 13, 8, "]"},
      {"2*-3", 0, 17, 3, "-"},
      {"exp[2]*-sin[3]", 0, 17, 8, "-"},  // the operand after it is a bracket
      {"p[1]+  [*2]", 0, 17, 9, "*"},
      {"2+", 0, 19, 3, ""},                // one past the end
      {"p[1] , ", 0, 19, 7, ""},
      {"p[2]*p[5]", 2, 14, 9, "]"},        // past the parameter count: found by value
      {"p[p[1]+4]", 1, 14, 9, "]"},        // a computed index
      {"p[1]+asig[25]", 1, 14, 13, "]"},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<double> p(static_cast<std::size_t>(c.parameters), 1.0);
    const tarnex::FormulaReading reading = tarnex::ReadFormula(c.text, p);
    EXPECT_EQ(reading.code, c.code);
    EXPECT_EQ(reading.column, c.column);
    EXPECT_EQ(reading.token, c.token);
    EXPECT_EQ(reading.place, "column " + std::to_string(c.column) +
                                 (*c.token ? std::string(": '") + c.token + "'" : " (the end)"));
  }
  EXPECT_EQ(tarnex::ReadFormula("p[1]/asig[1]", {}, 0.0).column, 0);  // no fault of the text
}

TEST(ReadFormula, NotesWhereOrdinaryPrecedenceReadsTheSameCharactersAsAnotherModel) {
  struct OrdinaryCase {
    const char* text;
    const char* ordinary;  // "": the same model, or no ordinary reading
  };
  const OrdinaryCase cases[] = {
      {"P(1)^2*ASIG(1)/(P(2)+ASIG(1))^2", "(((p1^2) * x) / ((p2 + x)^2))"},
      {"P(1)*EXP(-1*((ASIG(1)-P(2))/P(3))^2)+P(4)",
       "((p1 * exp(((-1) * (((x - p2) / p3)^2)))) + p4)"},
      {"p[1]+p[2]*asig[1]", "(p1 + (p2 * x))"},
      {"-2^2", "(-(2^2))"},
      {"1+2e2*p[1]", "(1 + (200 * p1))"},  // "2e2" is ordinarily a number
      {"p[1]*exp[-1*asig[1]/p[2]]+p[3]", ""},
      {"p[1]+[p[2]*asig[1]]", ""},
      {"2.5e3*p[1]", ""},
      {"p[1]+p[2] p[3]*asig[1]", ""},  // a list: no ordinary counterpart
      {"p[1]+i[1]*asig[1]", ""},
      // the same tree read either way: the values differ only by the library's
      // exp, which stops at exp(80)
      {"exp[81]", ""},
      {"p[1]*exp[100*asig[1]]", ""},
  };
  for (const OrdinaryCase& c : cases) {
    SCOPED_TRACE(c.text);
    const tarnex::FormulaReading reading = tarnex::ReadFormula(c.text);
    EXPECT_EQ(reading.ordinary_reading, c.ordinary);
    const bool noted =
        std::any_of(reading.notes.begin(), reading.notes.end(), [](const std::string& note) {
          return note.find("ordinary precedence") != std::string::npos;
        });
    EXPECT_EQ(noted, *c.ordinary != '\0');
  }
  // More start values than the parameters a formula can name: the comparison
  // stays within them (a sanitizer build would catch a read past them).
  const std::vector<double> many(150, 2.0);
  EXPECT_EQ(tarnex::ReadFormula("p[1]+p[2]*asig[1]", many).ordinary_reading, "(p1 + (p2 * x))");
}

// --- agreement with the evaluator on random formulas ---

struct Evaluation {
  double value;
  int16_t code;
};

// The oracle: FUNCS model 8 on a freshly loaded library, after CASE.
Evaluation Evaluate(const std::string& text, const std::array<double, 3>& p, double x) {
  tarnex::test_support::FormulaText formula = tarnex::test_support::PaddedText(text);
  tarnex::CASE(formula.data());
  tarnex::models::ModelState state{};
  std::array<double, 3> parameters = p;
  std::array<double, 20> derivatives{};
  double value = 0.0;
  const int16_t n = 3;
  const int16_t model = 8;
  int16_t error = 0;
  tarnex::FUNCS(state, &x, parameters.data(), &value, derivatives.data(), &n, &model,
                formula.data(), &error);
  return {value, error};
}

// The formulas: a narrow language of literals (signed ones after any
// operator too), the first three parameters and the first abscissa, the
// functions that accept any finite argument or report their own code, and
// brackets; some with a second expression, some slightly broken, some typed
// in capitals with round brackets.
constexpr const char* kLiterals[] = {"2", "0.5", "3.", "-1.5", "+2", ".25", "10", "7", "1.01"};
constexpr const char* kFunctions[] = {"log[", "exp[", "log10[", "sin[", "cos[", "tan[", "atan["};
constexpr const char* kReferences[] = {"p[1]", "p[2]", "p[3]", "asig[1]", "asig[1]", "asig[1]"};

class FormulaGenerator {
 public:
  explicit FormulaGenerator(uint64_t seed)
      : random_(seed),
        writer_(random_, {.nesting = 3,
                          .nested_operators = 3,
                          .functions = kFunctions,
                          .references = kReferences,
                          .index_edges = false,
                          .computed_indices = false,
                          .literals = kLiterals,
                          .written_literals = false,
                          .signs = false,
                          .lists = false,
                          .second_expression = 5}) {}

  std::string Next() {
    std::string text = writer_.Formula();
    if (random_.Below(10) < 3) text = tarnex::test_support::MutateSlightly(text, random_);
    if (random_.Below(10) < 3) text = tarnex::test_support::Shout(text);
    return text;
  }

 private:
  tarnex::test_support::Random random_;
  tarnex::test_support::FormulaWriter writer_;
};

// A fault in the text's structure, found without values: every fault of the
// text but an index out of range.
bool IsStructural(int16_t code) {
  return tarnex::IsFormulaTextFault(code) &&
         code != static_cast<int16_t>(tarnex::ErrorCode::kFormulaIndex);
}

TEST(ReadFormula, TheRenderingAgreesWithTheEvaluatorOnRandomFormulas) {
  FormulaGenerator generator(20261220);
  tarnex::test_support::Random values(7);
  int rendered = 0;
  int faulty = 0;
  for (int i = 0; i < 6000; ++i) {
    const std::string text = generator.Next();
    if (text.size() > 80) continue;
    SCOPED_TRACE(text);
    const std::array<double, 3> p = {values.Between(-3.0, 3.0), values.Between(-3.0, 3.0),
                                     values.Between(-3.0, 3.0)};
    const double x = values.Between(-3.0, 3.0);
    const Evaluation original = Evaluate(text, p, x);

    tarnex::api::FormulaText formula = tarnex::api::MakeFormulaText(text);
    tarnex::CASE(formula.data());
    const tarnex::api::FormulaStructure structure = tarnex::api::ReadStructure(formula);
    if (IsStructural(original.code)) {
      EXPECT_EQ(structure.code + 10, original.code);
      ++faulty;
      continue;
    }
    // An index out of range is found from values, which the reader does not
    // compute: it may read on to a later fault of the text.
    if (original.code == 14) continue;
    ASSERT_EQ(structure.code, 0);
    if (std::find(structure.supplied.begin(), structure.supplied.end(), false) !=
        structure.supplied.end()) {
      continue;  // reads values the formula does not supply: noted, not rendered
    }
    const tarnex::FormulaReading reading = tarnex::ReadFormula(text, p, x);
    EXPECT_EQ(reading.code, original.code);
    if (reading.bracketed.size() > 80) continue;
    const Evaluation again = Evaluate(reading.bracketed, p, x);
    EXPECT_EQ(again.code, original.code) << reading.bracketed;
    if (std::isnan(original.value)) {
      EXPECT_TRUE(std::isnan(again.value)) << reading.bracketed;
    } else {
      EXPECT_EQ(again.value, original.value) << reading.bracketed;
    }
    ++rendered;
  }
  // The generator must exercise both sides, or the test proves little.
  EXPECT_GT(rendered, 1500);
  EXPECT_GT(faulty, 300);
}

// A literal index is read with TXTNUM, as the evaluator reads it: past the
// tenth digit of a run TXTINT counts characters without reading them, so
// «2.4999999999999999» is 2.4999999999 and selects p[2], not p[3], and
// «12345678901x» is 1234567890 x 10^2, a number and no faulty literal.
TEST(ReadStructure, ReadsLiteralsPastTheDigitCutOffAsTheEvaluatorDoes) {
  struct CutOffCase {
    const char* text;
    int highest_parameter;
    bool parameter_zero;
    double value;  // with p = {1, 2, 3}
    int16_t evaluator_code;
  };
  const CutOffCase cases[] = {
      {"p[2.4999999999999999]", 2, false, 2.0, 0},
      {"p[0.49999999999999999]", 0, true, 0.0, 14},
      {"12345678901x*p[1]", 1, false, 123456789000.0, 0},
  };
  for (const CutOffCase& c : cases) {
    SCOPED_TRACE(c.text);
    tarnex::api::FormulaText formula = tarnex::api::MakeFormulaText(c.text);
    tarnex::CASE(formula.data());
    const tarnex::api::FormulaStructure structure = tarnex::api::ReadStructure(formula);
    EXPECT_EQ(structure.code, 0);
    EXPECT_EQ(structure.highest_parameter, c.highest_parameter);
    EXPECT_EQ(structure.parameter_zero, c.parameter_zero);
    const Evaluation evaluated = Evaluate(c.text, {1.0, 2.0, 3.0}, 0.0);
    EXPECT_EQ(evaluated.code, c.evaluator_code);
    if (c.evaluator_code == 0) {
      EXPECT_EQ(evaluated.value, c.value);
    }
  }
}

}  // namespace
