// Blank normalisation and token recognition, with the sign rule.
#include "formula/scanner.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "text/fixed_text.h"

namespace tarnex::formula {
namespace {

// Puts short texts into the blank-padded work text, applies one scanner function to it and
// compares what is left or what was recognised. NormaliseBlanks and Cut change the work text in
// place, while Recognise reports the token at its front and how many characters it takes.
// Recognise also needs the token on top of the stack, with nullopt for an empty stack, because the
// meaning of a sign depends on it.
WorkText Work(std::string_view formula) {
  WorkText work;
  text::TextAssign(work, {formula});
  return work;
}

// Drops the padding but keeps leading blanks, so one that NormaliseBlanks failed to remove would
// show up in the comparison.
std::string Trimmed(const WorkText& work) {
  return std::string(work.data(), static_cast<std::size_t>(text::LENTRM(text::View(work))));
}

// A blank turns into a comma only if an operand ends before it and another begins after it. A sign
// begins one only when no blank follows it: "p[1] -2" becomes two expressions, "p[1] - 2" stays a
// subtraction.
TEST(NormaliseBlanks, TurnsABlankBetweenOperandsIntoACommaAndDropsTheRest) {
  struct Case {
    std::string_view typed, normalised;
  };
  const Case cases[] = {
      {"2 3", "2,3"},
      {"2 .5", "2,.5"},
      {"2. 5", "2.,5"},
      {"2 +.5", "2,+.5"},
      {"[1] [2]", "[1],[2]"},
      {"sin[1] cos[2]", "sin[1],cos[2]"},
      {"1 exp[2]", "1,exp[2]"},
      {"p[1] p[2]", "p[1],p[2]"},
      {"p[1] -2", "p[1],-2"},
      {"p[1] -[2]", "p[1],-[2]"},     // a sign before an opener still begins an operand
      {"p[1] - 2", "p[1]-2"},
      {"2 +3", "2,+3"},
      {"2 + 3", "2+3"},
      {"2+ 3", "2+3"},
      {"2 e5", "2e5"},                 // "e" alone is an operator, not an opener
      {"2e 5", "2e5"},
      {" 2", "2"},
      {"   2  *  3   ", "2*3"},
      {"x 2", "x2"},                   // x ends no operand
      {"2  3", "2,3"},                 // the first blank goes, the second then parts two operands
      {"asig[1] log10[2]", "asig[1],log10[2]"},
      {"1 [2]", "1,[2]"},
      {"1 e", "1e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    WorkText work = Work(c.typed);
    NormaliseBlanks(work);
    EXPECT_EQ(Trimmed(work), c.normalised);
    // Searches from just past the expected text, so characters left behind by the shifting are
    // caught without relying on LENTRM, as Trimmed does.
    EXPECT_EQ(text::View(work).find_first_not_of(' ', c.normalised.size()), std::string::npos);
  }
}

TEST(NormaliseBlanks, KeepsAFullLengthTextIntact) {
  // 80 characters followed by the 10 blanks of the work text: nothing to do.
  const std::string full = std::string(79, '1') + "]";
  // The closing bracket ends an operand and blanks follow, but no operand comes after them, so no
  // comma may be added.
  WorkText work = Work(full);
  NormaliseBlanks(work);
  EXPECT_EQ(Trimmed(work), full);
}

// The length of an opener includes its bracket: "exp[" takes 4 characters, where "e" alone takes
// 1. Recognise does not check that a literal is a number: "x" passes as an operand, and "P[1]"
// gives the literal "P[1", since names are matched by case.
TEST(Recognise, PrefersTheLongestTokenAndCutsLiteralsAtOneCharacterTokens) {
  struct Case {
    std::string_view front;
    std::optional<Token> top;
    Token token;
    int length;
  };
  const Case cases[] = {
      {"exp[1]", std::nullopt, Token::kExp, 4},
      {"e5", Token::kOperand, Token::kExponent, 1},
      {"log10[2]", std::nullopt, Token::kLog10, 6},
      {"log[2]", std::nullopt, Token::kLog, 4},
      {"asig[1]", std::nullopt, Token::kAbscissa, 5},
      {"asin[1]", std::nullopt, Token::kAsin, 5},
      {"i[1]", std::nullopt, Token::kIndexRef, 2},
      {"y[1]", std::nullopt, Token::kYRef, 2},
      {"[1]", std::nullopt, Token::kOpen, 1},
      {"],2", Token::kOperand, Token::kClose, 1},
      {",2", Token::kOperand, Token::kComma, 1},
      {"2.5e3", std::nullopt, Token::kOperand, 3},
      {"2p[1]", std::nullopt, Token::kOperand, 4},       // a literal does not stop at "["
      {"12345", std::nullopt, Token::kOperand, 5},
      {"3]*2", Token::kOpen, Token::kOperand, 1},
      {"x", std::nullopt, Token::kOperand, 1},
      {"P[1]", std::nullopt, Token::kOperand, 3},
      {"--3", std::nullopt, Token::kOperand, 1},           // the second "-" ends the literal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.front);
    const Recognised r = Recognise(Work(c.front), c.top);
    EXPECT_EQ(r.token, c.token);
    EXPECT_EQ(r.length, c.length);
  }
}

// A sign belongs to a literal when the stack is empty or its top is "^", "e" or an opener. After
// "*", "/", "+" or "-" it is an operator, so in "2*-3" the minus is not part of the 3.
TEST(Recognise, SignRuleReadsPlusAndMinusAsSignsOnlyWhereAnOperandBegins) {
  struct Case {
    std::optional<Token> top;
    bool sign;
  };
  const Case cases[] = {
      {std::nullopt, true},        {Token::kPower, true},    {Token::kExponent, true},
      {Token::kOpen, true},        {Token::kParameter, true}, {Token::kSin, true},
      {Token::kOperand, false},    {Token::kTimes, false},   {Token::kDivide, false},
      {Token::kPlus, false},       {Token::kMinus, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top ? static_cast<int>(*c.top) : -1);
    for (const auto& [front, op] : {std::pair{"-3", Token::kMinus}, std::pair{"+3", Token::kPlus}}) {
      const Recognised r = Recognise(Work(front), c.top);
      EXPECT_EQ(r.token, c.sign ? Token::kOperand : op);
      // As a sign it is taken together with the digit, 2 characters; as an operator it stands
      // alone.
      EXPECT_EQ(r.length, c.sign ? 2 : 1);
    }
  }
}

TEST(Cut, MovesTheRestToTheFrontAndPadsWithBlanks) {
  WorkText work = Work("exp[1]");
  Cut(work, 4);
  EXPECT_EQ(Trimmed(work), "1]");
  // Works on what the first cut left, "1]", and removes all of it. Without the padding, old
  // characters would remain and the length would not be 0.
  Cut(work, 2);
  EXPECT_EQ(text::LENTRM(text::View(work)), 0);
}

}  // namespace
}  // namespace tarnex::formula
