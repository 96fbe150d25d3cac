// FUNCS with the built-in models 1 to 7: values and derivatives of worked
// examples, the groups and the shared offset, the clamps, the model number and
// count checks with what each failure leaves behind, and a central-difference
// check of every derivative on random parameters.
#include "models/funcs.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "models/model_state.h"
#include "support/random.h"

namespace tarnex {
namespace {

constexpr double kUnwritten = -777.0;  // sentinel for entries a call must not touch
constexpr double kScale = 72.2996978759765625;
const double kE1 = std::exp(-1.0);

struct Outcome {
  double value = kUnwritten;
  std::array<double, 20> d;
  int16_t code = 0;
};

Outcome Call(int16_t model, double x, std::vector<double> p, int16_t n, int16_t code_in = 0) {
  models::ModelState state{};
  Outcome out;
  out.d.fill(kUnwritten);
  out.code = code_in;
  char formula[80] = {};
  FUNCS(state, &x, p.data(), &out.value, out.d.data(), &n, &model, formula, &out.code);
  return out;
}

Outcome Call(int16_t model, double x, std::vector<double> p) {
  const auto n = static_cast<int16_t>(p.size());
  return Call(model, x, std::move(p), n);
}

void ExpectNear(double actual, double expected) {
  EXPECT_NEAR(actual, expected, 1e-14 * std::max(1.0, std::fabs(expected)));
}

struct WorkedCase {
  const char* what;
  int16_t model;
  double x;
  std::vector<double> p;
  double value;
  std::vector<double> d;
};

// Expected values by hand from the model formulas.
const WorkedCase kWorked[] = {
    {"exponential pair", 1, 2.0, {2, 0.5, 1}, 2 * kE1 + 1, {kE1, -4 * kE1, 1.0}},
    {"exponent clamped at +20", 1, 1.0, {3, -100, 0},
     3 * std::exp(20.0), {std::exp(20.0), -3 * std::exp(20.0), 1.0}},
    {"exponent clamped at -20", 1, 1.0, {3, 100, 0},
     3 * std::exp(-20.0), {std::exp(-20.0), -3 * std::exp(-20.0), 1.0}},
    // n = 4: p(4) is the rate of the second pair and the offset; D(4) ends as 1.0.
    {"exponential, even count", 1, 1.0, {1, 1, 1, 2},
     kE1 + std::exp(-2.0) + 2, {kE1, -kE1, std::exp(-2.0), 1.0}},
    {"exponential, offset only", 1, 5.0, {4}, 4.0, {1.0}},
    // 4^0.5 = 2, so y = 3 * 2 + 1 and D(2) = 3 * log(4) * 2.
    {"power-law pair", 2, 4.0, {3, 0.5, 1}, 7.0, {2.0, 6 * std::log(4.0), 1.0}},
    // n = 2: 3 * 2^2 + p(2) = 14; D(2) is overwritten by the offset's 1.0.
    {"power-law, even count", 2, 2.0, {3, 2}, 14.0, {4.0, 1.0}},
    {"power-law, offset only", 2, -1.0, {4}, 4.0, {1.0}},
    // a = 1: e = exp(-1), f = 2e, t = 4e.
    {"gaussian triple", 3, 1.0, {2, 0, 1, 0.5}, 2 * kE1 + 0.5,
     {kE1, 4 * kE1, 4 * kE1, 1.0}},
    // a = 30 clamps to 20: e = exp(-400), t = 2 * e * 20, D(3) = t * 20.
    {"gaussian far from the centre", 3, 30.0, {1, 0, 1, 0}, std::exp(-400.0),
     {std::exp(-400.0), 40 * std::exp(-400.0), 800 * std::exp(-400.0), 1.0}},
    // n = 3: the width p(3) is also the offset.
    {"gaussian, count 3k", 3, 1.0, {2, 0, 1}, 2 * kE1 + 1, {kE1, 4 * kE1, 1.0}},
    {"gaussian, offset only", 3, 1.0, {-2}, -2.0, {1.0}},
    // q = 1: y = 2, D(3) = (1 - 2) * 2.
    {"lorentzian at its centre", 4, 0.0, {2, 0, 1, 0}, 2.0, {1.0, 0.0, -2.0, 1.0}},
    // q = 4 + 4 = 8: y = 4/8 + 0.5, D(2) = 32/64, D(3) = (1 - 8/8) * 2/8.
    {"lorentzian off centre", 4, 1.0, {2, 0, 2, 0.5}, 1.0, {0.25, 0.5, 0.0, 1.0}},
    {"lorentzian, offset only", 4, 1.0, {7}, 7.0, {1.0}},
    // d = c exactly, k = c: y = 1, D(1) = 2, D(2) = 2c^2 / c^3.
    {"inverse square", 5, 1.0 + kScale, {1, 1}, 1.0, {2.0, 2.0 / kScale}},
    // d = -2, k = 2c: y = (2c/-2)^2 = c^2, D(1) = (c/2)^2 * 2 * 2, D(2) = 8c^2 / -8.
    {"inverse square, negative distance", 5, 1.0, {2, 3}, kScale * kScale,
     {kScale * kScale, -kScale * kScale}},
    {"straight line", 6, 5.0, {2, 3}, 13.0, {5.0, 1.0}},
    {"polynomial", 7, 2.0, {2, 3, 5}, 21.0, {2.0, 4.0, 1.0}},
    {"polynomial, negative x", 7, -2.0, {2, 3, 5}, 13.0, {-2.0, 4.0, 1.0}},
    {"polynomial, constant only", 7, 3.0, {6}, 6.0, {1.0}},
};

TEST(Funcs, BuiltinModelsGiveTheirValuesAndDerivatives) {
  for (const WorkedCase& c : kWorked) {
    SCOPED_TRACE(c.what);
    const Outcome out = Call(c.model, c.x, c.p);
    EXPECT_EQ(out.code, 0);
    ExpectNear(out.value, c.value);
    for (std::size_t k = 0; k < c.d.size(); ++k) {
      SCOPED_TRACE(k + 1);
      ExpectNear(out.d[k], c.d[k]);
    }
    EXPECT_EQ(out.d[c.d.size()], kUnwritten);
  }
}

TEST(Funcs, ModelsFiveAndSixUseTwoParametersAndLeaveLaterDerivatives) {
  for (const int16_t model : {5, 6}) {
    for (const int16_t n : {2, 7}) {
      SCOPED_TRACE(testing::Message() << "model " << model << ", n " << n);
      const Outcome out = Call(model, 5.0, {2, 3, 4, 5, 6, 7, 8}, n);
      const Outcome reference = Call(model, 5.0, {2, 3});
      EXPECT_EQ(out.code, 0);
      EXPECT_EQ(out.value, reference.value);
      EXPECT_EQ(out.d[0], reference.d[0]);
      EXPECT_EQ(out.d[1], reference.d[1]);
      for (std::size_t k = 2; k < out.d.size(); ++k) EXPECT_EQ(out.d[k], kUnwritten);
    }
  }
}

TEST(Funcs, ModelNumbersOneAndBelowAllSelectTheExponentialSum) {
  const std::vector<double> p = {1.5, 0.3, -2.0, 0.7, 0.25};
  const Outcome one = Call(1, 1.7, p);
  for (const int16_t model : {0, -5, -32768}) {
    SCOPED_TRACE(model);
    const Outcome out = Call(model, 1.7, p);
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(out.value, one.value);
    EXPECT_EQ(out.d, one.d);
  }
}

struct RefusedCase {
  int16_t model;
  int16_t n;
  int16_t code;
};

// Model numbers above 8 are refused first; then counts that would reach past
// the vectors: below 1 for models 1 to 4 and 7, 3k + 2 for models 3 and 4,
// below 2 for models 5 and 6.
constexpr RefusedCase kRefused[] = {
    {9, 3, 3},  {100, 3, 3}, {32767, 3, 3}, {9, 0, 3},  {9, 2, 3},
    {1, 0, 21}, {0, 0, 21},  {-5, -1, 21},  {2, 0, 21}, {3, 0, 21},
    {4, -3, 21}, {7, 0, 21}, {3, 2, 21},    {3, 5, 21}, {4, 2, 21},
    {4, 8, 21}, {4, 20, 21}, {5, 1, 21},    {5, 0, 21}, {6, 1, 21},
    {6, -4, 21},
};

TEST(Funcs, RefusedCallsSetTheirCodeAndWriteNothingElse) {
  for (const RefusedCase& c : kRefused) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << ", n " << c.n);
    const Outcome out = Call(c.model, 1.0, std::vector<double>(20, 1.0), c.n, 7);
    EXPECT_EQ(out.code, c.code);
    EXPECT_EQ(out.value, kUnwritten);
    for (const double d : out.d) EXPECT_EQ(d, kUnwritten);
  }
}

TEST(Funcs, CountsOutsideTheTriplePatternAreAcceptedWhereNoTripleIsCut) {
  // 3k and 3k + 1 are whole triples (3k shares its offset); pairs take any n >= 1.
  for (const int16_t model : {3, 4}) {
    for (const int16_t n : {1, 3, 4, 6, 7, 19}) {
      EXPECT_EQ(Call(model, 1.0, std::vector<double>(20, 1.0), n).code, 0);
    }
  }
  for (const int16_t n : {1, 2, 5, 20}) {
    EXPECT_EQ(Call(1, 1.0, std::vector<double>(20, 1.0), n).code, 0);
    EXPECT_EQ(Call(2, 1.0, std::vector<double>(20, 1.0), n).code, 0);
    EXPECT_EQ(Call(7, 1.0, std::vector<double>(20, 1.0), n).code, 0);
  }
}

TEST(Funcs, LorentzianZeroDenominatorStopsAtThatTriple) {
  // First triple: width 0 at its centre; nothing but y = 0.0 is written.
  const Outcome first = Call(4, 1.0, {2, 1, 0, 0.5});
  EXPECT_EQ(first.code, 3);
  EXPECT_EQ(first.value, 0.0);
  for (const double d : first.d) EXPECT_EQ(d, kUnwritten);

  // Second triple fails: q1 = 1 + 4 = 5 gives y = 2/5, D = (1/5, 16/25, 0.6 * 0.4);
  // D(4..7), the offset included, stay as they were.
  const Outcome second = Call(4, 1.0, {2, 0, 1, 3, 1, 0, 0.5});
  EXPECT_EQ(second.code, 3);
  ExpectNear(second.value, 0.4);
  ExpectNear(second.d[0], 0.2);
  ExpectNear(second.d[1], 0.64);
  ExpectNear(second.d[2], 0.24);
  for (std::size_t k = 3; k < second.d.size(); ++k) EXPECT_EQ(second.d[k], kUnwritten);

  // Both squares underflow: q = 1e-200^2 + 4 * (1e-200)^2 == 0.0.
  const Outcome underflow = Call(4, 1e-200, {1, 0, 1e-200, 0});
  EXPECT_EQ(underflow.code, 3);
}

TEST(Funcs, ASuccessfulCallClearsTheCodeItWasGiven) {
  EXPECT_EQ(Call(6, 1.0, {1, 2}, 2, 7).code, 0);
  EXPECT_EQ(Call(3, 1.0, {1, 2, 3, 4}, 4, 2).code, 0);
}

TEST(Funcs, UnguardedMathFaultsFlowIntoTheResultsWithoutACode) {
  const Outcome log_of_negative = Call(2, -1.0, {1, 0.5, 0});  // pow(-1, 0.5), log(-1)
  EXPECT_EQ(log_of_negative.code, 0);
  EXPECT_TRUE(std::isnan(log_of_negative.value));
  EXPECT_TRUE(std::isnan(log_of_negative.d[1]));

  const Outcome log_of_zero = Call(2, 0.0, {1, 2, 0});  // 0^2 = 0, log(0) = -inf
  EXPECT_EQ(log_of_zero.code, 0);
  EXPECT_EQ(log_of_zero.value, 0.0);

  const Outcome at_the_pole = Call(5, 2.0, {1, 2});  // x = p(2)
  EXPECT_EQ(at_the_pole.code, 0);
  EXPECT_TRUE(std::isinf(at_the_pole.value));

  const Outcome zero_width = Call(3, 0.0, {1, 0, 0, 0});  // a = 0/0
  EXPECT_EQ(zero_width.code, 0);
  EXPECT_TRUE(std::isnan(zero_width.value));

  // Off the centre a zero width gives a = inf, clamped to 20, and D(2) = t / 0.
  const Outcome zero_width_off = Call(3, 1.0, {1, 0, 0, 0});
  EXPECT_EQ(zero_width_off.code, 0);
  EXPECT_EQ(zero_width_off.value, std::exp(-400.0));
  EXPECT_TRUE(std::isinf(zero_width_off.d[1]));
}

// Central differences of the model value against every derivative, on random
// parameters away from the clamps and poles. The counts are 2k + 1 and 3k + 1,
// where the offset is a parameter of its own.
struct Domain {
  int16_t model;
  int16_t n;
  double x_low, x_high;
  std::vector<std::array<double, 2>> ranges;  // cycled over the parameters
};

const Domain kDomains[] = {
    {1, 5, 0.0, 3.0, {{-3, 3}, {0.1, 2.0}}},
    {2, 5, 0.5, 3.0, {{-3, 3}, {-2.0, 2.0}}},
    {3, 7, -1.0, 3.0, {{-3, 3}, {0.0, 2.0}, {0.5, 2.0}}},
    {4, 7, -1.0, 3.0, {{-3, 3}, {0.0, 2.0}, {0.5, 2.0}}},
    {5, 2, 1.0, 3.0, {{-3, 3}, {-1.0, 0.0}}},
    {6, 2, -3.0, 3.0, {{-3, 3}}},
    {7, 6, -2.0, 2.0, {{-3, 3}}},
};

TEST(Funcs, DerivativesAgreeWithCentralDifferences) {
  test_support::Random random(20240611);
  for (const Domain& dom : kDomains) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<double> p(dom.n);
      for (int k = 0; k < dom.n; ++k) {
        const auto& range = dom.ranges[k % dom.ranges.size()];
        p[k] = random.Between(range[0], range[1]);
      }
      const double x = random.Between(dom.x_low, dom.x_high);
      SCOPED_TRACE(testing::Message() << "model " << dom.model << ", x " << x);
      const Outcome out = Call(dom.model, x, p);
      ASSERT_EQ(out.code, 0);
      for (int k = 0; k < dom.n; ++k) {
        const double h = 1e-5 * std::max(1.0, std::fabs(p[k]));
        std::vector<double> up = p, down = p;
        up[k] += h;
        down[k] -= h;
        const double slope = (Call(dom.model, x, up).value - Call(dom.model, x, down).value) /
                             (up[k] - down[k]);
        EXPECT_NEAR(out.d[k], slope, 1e-6 * std::max(1.0, std::fabs(slope))) << "D(" << k + 1
                                                                               << ")";
      }
    }
  }
}

}  // namespace
}  // namespace tarnex
