// MRQMIN's check of the points, both copies (the baseline one, compiled into
// this test, and the AVX2 one where the processor has it), against the plain
// rule: every x and y finite, every sigma finite with a square above zero. One
// bad value at every position of every count up to a few vectors' worth, so
// that the vector loops' remainders are covered.
#include "fit/points_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "ground/wide_instructions.h"

namespace tarnex::fit {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct BadValue {
  const char* name;
  char column;  // x, y or s
  double value;
  bool usable;  // what the rule says of a point with it
};

const BadValue kValues[] = {
    {"x NaN", 'x', kNaN, false},
    {"y minus infinity", 'y', -kInfinity, false},
    {"sigma infinite", 's', kInfinity, false},
    {"sigma NaN", 's', -kNaN, false},
    {"sigma zero", 's', 0.0, false},
    {"sigma minus zero", 's', -0.0, false},
    {"sigma whose square underflows", 's', 1e-200, false},
    {"sigma whose square is subnormal", 's', 1e-160, true},
    {"sigma negative", 's', -2.0, true},
    {"x largest", 'x', std::numeric_limits<double>::max(), true},
    {"y subnormal", 'y', 5e-324, true},
};

TEST(PointsCheck, BothCopiesFollowTheRuleAtEveryPosition) {
#if TARNEX_FIT_AVX2
  const bool avx2 = HasAvx2();
#else
  const bool avx2 = false;
#endif
  if (!avx2) std::printf("no AVX2 copy here: the baseline copy alone is checked\n");
  for (int points = 0; points <= 11; ++points) {
    std::vector<double> x(static_cast<std::size_t>(points), 1.5);
    std::vector<double> y(static_cast<std::size_t>(points), -3.0);
    std::vector<double> s(static_cast<std::size_t>(points), 0.25);
    EXPECT_TRUE(PointsAreUsable(x.data(), y.data(), s.data(), points)) << points;
#if TARNEX_FIT_AVX2
    if (avx2) {
      EXPECT_TRUE(PointsAreUsableAvx2(x.data(), y.data(), s.data(), points)) << points;
    }
#endif
    for (const BadValue& bad : kValues) {
      for (int at = 0; at < points; ++at) {
        SCOPED_TRACE(std::string(bad.name) + " at " + std::to_string(at) + " of " +
                     std::to_string(points));
        std::vector<double>& column = bad.column == 'x' ? x : bad.column == 'y' ? y : s;
        const double saved = column[static_cast<std::size_t>(at)];
        column[static_cast<std::size_t>(at)] = bad.value;
        EXPECT_EQ(PointsAreUsable(x.data(), y.data(), s.data(), points), bad.usable);
#if TARNEX_FIT_AVX2
        if (avx2) {
          EXPECT_EQ(PointsAreUsableAvx2(x.data(), y.data(), s.data(), points), bad.usable);
        }
#endif
        column[static_cast<std::size_t>(at)] = saved;
      }
    }
  }
}

}  // namespace
}  // namespace tarnex::fit
