// CASE: letters, brackets and quotes of a formula text, changed in place.
#include "text/case.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/formula_text.h"
#include "tarnex.h"

namespace tarnex {
namespace {

using test_support::Padded;

std::string Cased(std::string_view text) {
  std::string formula = Padded(text);
  CASE(formula.data());
  return formula;
}

TEST(CASE, ConvertsOutsideQuotesAndLeavesQuotedTextAsTyped) {
  struct Case {
    std::string_view typed, normalised;
  };
  const Case cases[] = {
      {"", ""},
      {"A(B){C}", "a[b][c]"},
      {"P(1)*EXP(P(2)*ASIG(1))+P(3)", "p[1]*exp[p[2]*asig[1]]+p[3]"},
      {"X'Y'Z", "x\"Y\"z"},                   // apostrophes become quotes and still quote
      {"\"A(B)\"C", "\"A(B)\"c"},
      {"P\"Q(R", "p\"Q(R"},                    // an unclosed quote runs to the end
      {"\"A'B'C\"", "\"A\"b\"C\""},            // the first apostrophe closes the quote
      {"p[1]*exp[p[2]]", "p[1]*exp[p[2]]"},
      {"Z@[\\]^_`{|}~", "z@[\\]^_`[|]~"},     // only A-Z, ( { ) } change
      {"\xc4(\"\xc4(\"", "\xc4[\"\xc4(\""},    // bytes above 7F stay in either state
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(Cased(c.typed), Padded(c.normalised));
  }
}

TEST(CASE, SecondCallChangesNothingOnTextWithoutQuotes) {
  const std::string once = Cased("SIN(P(1))+{LOG10(ASIG(1))}");
  EXPECT_EQ(Cased(once), once);
}

TEST(CASE, LeavesEveryPositionAfterTheLastNonBlankUntouched) {
  // The trailing blanks are no part of the text CASE visits: nothing moves.
  std::string formula = Padded("A B");
  CASE(formula.data());
  EXPECT_EQ(formula, Padded("a b"));

  // A full 80-character text is converted up to its last byte, and no further.
  std::string full(80, 'Q');
  full += "Q";
  CASE(full.data());
  EXPECT_EQ(full, std::string(80, 'q') + "Q");
}

TEST(CASE, IsExportedUnderItsOwnName) {
  std::string formula = Padded("ASIG(1)");
  ::CASE(formula.data());
  EXPECT_EQ(formula, Padded("asig[1]"));
}

}  // namespace
}  // namespace tarnex
