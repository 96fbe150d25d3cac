// Trimmed lengths, equality, position search and assignment of blank-padded texts.
#include "text/fixed_text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace tarnex::text {
namespace {

using namespace std::string_view_literals;

TEST(TrimmedLength, CountsUpToTheLastNonBlankAndOnlyTheBlankIsPadding) {
  struct Case {
    std::string_view text;
    int lentrm;
    int lentr1;
  };
  const std::string eighty_blanks(80, ' ');
  const std::string ends_at_80 = std::string(79, ' ') + "x";
  // Padding in whole runs of eight blanks and in runs that are not.
  const std::string x_and_16 = "x" + std::string(16, ' ');
  const std::string tab_after_7 = "a" + std::string(7, ' ') + "\t" + std::string(8, ' ');
  const std::string x_and_11 = "ab x" + std::string(11, ' ');
  const Case cases[] = {
      {x_and_16, 1, 1},
      {tab_after_7, 9, 9},
      {x_and_11, 4, 4},
      {eighty_blanks, 0, 1},
      {ends_at_80, 80, 80},
      {"", 0, 1},
      {"p[1]  ", 4, 4},
      {" a b ", 4, 4},
      {"ab\t", 3, 3},           // a tab is a character
      {"ab\0"sv, 3, 3},         // so is a zero byte
      {"ab\xa0", 3, 3},         // and a byte above 7F hex
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.text << "\" (" << c.text.size() << ")");
    EXPECT_EQ(LENTRM(c.text), c.lentrm);
    EXPECT_EQ(LENTR1(c.text), c.lentr1);
  }
}

TEST(TextEqual, ShorterTextCountsAsPaddedWithBlanks) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"exp[", "exp[", true},  {"exp[  ", "exp[", true}, {"exp[", "exp[  ", true},
      {"exp[x", "exp[", false}, {"exp[", "exp[x", false}, {"Exp[", "exp[", false},
      {"a\t", "a", false},     {"a", "a ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.a << "\" vs \"" << c.b << "\"");
    EXPECT_EQ(TextEqual(c.a, c.b), c.equal);
  }
}

TEST(TextFind, GivesTheOneBasedFirstPositionOrZero) {
  EXPECT_EQ(TextFind("1.2.3", "."), 2);
  EXPECT_EQ(TextFind(".5", "."), 1);
  EXPECT_EQ(TextFind("12", "."), 0);
  EXPECT_EQ(TextFind("ab", "abc"), 0);
  EXPECT_EQ(TextFind("p[1] p[2]", " "), 5);
}

TEST(Part, TakesOneBasedInclusiveRangesAndLeavesOutWhatLiesOutside) {
  EXPECT_EQ(Part("abcdef", 2, 4), "bcd");
  EXPECT_EQ(Part("abcdef", 1, 0), "");
  EXPECT_EQ(Part("abcdef", 7, 90), "");
  EXPECT_EQ(Part("abcdef", 5, 90), "ef");
  EXPECT_EQ(Part("abcdef", 0, 2), "ab");
}

TEST(TextAssign, TruncatesPadsAndReadsOverlappingSourcesFirst) {
  std::array<char, 6> dest;
  dest.fill('#');
  TextAssign(dest, {"ab", "cd"});
  EXPECT_EQ(View(dest), "abcd  ");

  TextAssign(dest, {"abc", "defgh"});
  EXPECT_EQ(View(dest), "abcdef");

  // Shift right by one, as in prefixing a zero: every source is read before
  // dest is written, so the result is no smear of the first character.
  TextAssign(dest, {"0", Part(View(dest), 1, 5)});
  EXPECT_EQ(View(dest), "0abcde");

  // Shift left by one, padding the freed end.
  TextAssign(dest, {Part(View(dest), 2, 6), " "});
  EXPECT_EQ(View(dest), "abcde ");

  // An empty view, which points at nothing, adds nothing.
  TextAssign(dest, {std::string_view{}, "xy", std::string_view{}});
  EXPECT_EQ(View(dest), "xy    ");
}

}  // namespace
}  // namespace tarnex::text
