// TXTINT and TXTNUM: digit runs, completion of literals, the digit cut-off
// and the rejection of everything that is no literal.
#include "text/numeric_literal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnex::text {
namespace {

TEST(TXTINT, PassesOverBlanksAndSignsThenReadsDigits) {
  struct Case {
    std::string_view text;
    std::int64_t number;
    std::int64_t skipped;
    int16_t error;
  };
  const Case cases[] = {
      {" +-7", -7, 0, 0},       // the last sign wins
      {"-+7", 7, 0, 0},
      {"  ", 0, 0, 0},          // only blanks: zero, no error
      {"+-", 0, 0, 0},
      {"", 0, 0, 0},
      {"0042", 42, 0, 0},
      {"12a", 0, 0, 1},
      {"1 2", 0, 0, 1},         // an embedded blank is no digit
      {"1-2", 0, 0, 1},         // nor is a sign after the first digit
      {"\xb5", 0, 0, 1},        // a byte above 7F hex
      // 1073741822 is below the cut-off, so one more digit is accumulated.
      {"10737418229", 10737418229, 0, 0},
      // 1234567890 reaches the cut-off: the rest is counted, even a letter.
      {"123456789012", 1234567890, 2, 0},
      {"1234567890xy", 1234567890, 2, 0},
      {"-1234567890123", -1234567890, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::int64_t number = -99;
    std::int64_t skipped = -99;
    int16_t error = 7;
    TXTINT(c.text, number, skipped, error);
    EXPECT_EQ(error, c.error);
    if (c.error == 0) {
      EXPECT_EQ(number, c.number);
      EXPECT_EQ(skipped, c.skipped);
    }
  }
}

struct LiteralCase {
  std::string_view text;
  double value;
  int16_t error;
};

// Expected values: the digits read by hand, then |a| + b / 10^(digits after
// the point) scaled by 10^(skipped integer digits).
constexpr LiteralCase kLiterals[] = {
    {"5", 5.0, 0},
    {"5.", 5.0, 0},
    {"-5.25", -5.25, 0},
    {"+2.5", 2.5, 0},
    {".5", 0.5, 0},
    {"-.5", -0.5, 0},
    {".", 0.0, 0},
    {"0.000001", 1e-06, 0},
    {"3.141593", 3.141593, 0},
    {"0.99999", 0.99999, 0},
    {"40000", 40000.0, 0},
    {"123456789012", 123456789000.0, 0},        // 1234567890 x 10^2
    {"0.12345678901234", 0.123456789, 0},       // fraction cut after 1234567890, not rounded
    {"1.+5", 1.05, 0},                          // the + is passed over but still a character
    {"+-3", 3.0, 0},                            // only a minus in position 1 negates
    {"--1", -1.0, 0},                           // the second minus is passed over
    {"  7", 7.0, 0},
    {"-0", 0.0, 0},
    {"", 0.0, 1},
    {"   ", 0.0, 1},
    {"-", 0.0, 1},
    {"1.2.3", 0.0, 1},
    {"1.-5", 0.0, 1},
    {"abc", 0.0, 1},
    {"1 2", 0.0, 1},
    {"2p[1", 0.0, 1},
};

TEST(TXTNUM, ConvertsLiteralsAndRejectsTheRest) {
  for (const LiteralCase& c : kLiterals) {
    SCOPED_TRACE(c.text);
    double value = -99.0;
    int16_t error = 7;
    TXTNUM(c.text, value, error);
    EXPECT_EQ(error, c.error);
    EXPECT_DOUBLE_EQ(value, c.value);
  }
}

TEST(TXTNUM, ReadsTheSameValueFromAFullFormulaLengthText) {
  // 80 ones: ten are accumulated, 70 counted, so the value is 1111111111e70.
  double value = 0.0;
  int16_t error = 7;
  TXTNUM(std::string(80, '1'), value, error);
  EXPECT_EQ(error, 0);
  EXPECT_DOUBLE_EQ(value, 1111111111e70);

  // Padding after the literal is not part of it.
  TXTNUM("2.5" + std::string(77, ' '), value, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(value, 2.5);
}

// A text whose completion cannot fit the 90-character buffer: no literal.
TEST(TXTNUM, RejectsATextWhoseCompletionDoesNotFit) {
  const std::string cases[] = {std::string(89, '1'), std::string(90, '1'),
                               std::string(89, '1') + "."};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.size());
    double value = -99.0;
    int16_t error = 0;
    TXTNUM(text, value, error);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(value, 0.0);
  }
}

}  // namespace
}  // namespace tarnex::text
