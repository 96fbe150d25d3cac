// Tests of what happens to a data set after reading: the --range texts and the
// points they keep.
#include "cli/data_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks the two steps behind --range: turning a text such as "1:2" into limits, and dropping the
// points outside the given ranges. An open end becomes an infinity, so later comparisons need no
// special case.
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(DataSelection, RangesAreReadWithEitherEndOpen) {
  struct Case { const char* text; bool ok; double low, high; };
  const Case cases[] = {
      {"1:2", true, 1, 2},      {":2", true, -kInf, 2}, {"1:", true, 1, kInf},
      {":", true, -kInf, kInf}, {"-1e3:+5", true, -1000, 5}, {"2:2", true, 2, 2},
      {"3:1", false, 0, 0},     {"1-2", false, 0, 0},   {"1:2:3", false, 0, 0},
      {"a:2", false, 0, 0},     {"nan:1", false, 0, 0}, {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<cli::XRange> range = cli::ParseRange(c.text);
    // Has to stop the test on a mismatch, because the limits below are read through the optional.
    ASSERT_EQ(range.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(range->low, c.low);
      EXPECT_EQ(range->high, c.high);
    }
  }
}

TEST(DataSelection, KeepRangesKeepsTheUnionWithItsLinesAndSigmas) {
  cli::DataSet data;
  data.x = {0, 1, 2, 3, 4};
  data.y = {10, 11, 12, 13, 14};
  data.sigma = {1, 2, 3, 4, 5};
  data.lines = {5, 6, 7, 8, 9};
  // A false result means no error. x = 3 lies in both the second and the third range and is still
  // kept once; 1 and 4 lie in none.
  ASSERT_FALSE(cli::KeepRanges(data, {{-kInf, 0.5}, {2, 3}, {2.5, 3.5}}, "f"));
  EXPECT_EQ(data.x, (std::vector<double>{0, 2, 3}));
  EXPECT_EQ(data.y, (std::vector<double>{10, 12, 13}));
  EXPECT_EQ(data.sigma, (std::vector<double>{1, 3, 4}));
  EXPECT_EQ(data.lines, (std::vector<int>{5, 7, 8}));
}

}  // namespace
