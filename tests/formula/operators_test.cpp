// Binary operators with their guards, functions, EXPSAF and the index checks
// of the references.
#include "formula/operators.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace tarnex::formula {
namespace {

// Calls ApplyBinary, EXPSAF, ApplyFunction and ReadReference directly with values, so no formula
// text is parsed here. Except for EXPSAF and the NaN cases, the inputs stand in tables, and a loop
// runs each row under a trace that shows its inputs on failure. The functions report through a
// reference argument besides their return value, so the tests set that argument beforehand and
// check afterwards whether it was written or left alone.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One call of ApplyBinary with a as the left operand, so 2 minus 3 gives -1. Each row that expects
// a failure code also expects the result 0.0.
struct BinaryCase {
  Token op;
  double a, b;
  double result;
  EvalError error;  // kOk: the code is left as it was
};

// t = log10(|a| + 1e-33) is the decimal order of a; "^" fails its guard when
// |t * b| >= 74, "e" when |t + b| >= 74.
constexpr BinaryCase kBinary[] = {
    {Token::kTimes, 3.0, -2.0, -6.0, EvalError::kOk},
    {Token::kDivide, 7.0, 2.0, 3.5, EvalError::kOk},
    {Token::kDivide, 1.0, 0.0, 0.0, EvalError::kDivision},
    {Token::kDivide, 1.0, -0.0, 0.0, EvalError::kDivision},
    {Token::kDivide, 1.0, kNaN, 0.0, EvalError::kDivision},  // a NaN divisor counts as zero
    {Token::kDivide, 0.0, 5.0, 0.0, EvalError::kOk},
    {Token::kPlus, 1.5, 2.25, 3.75, EvalError::kOk},
    {Token::kMinus, 2.0, 3.0, -1.0, EvalError::kOk},
    {Token::kPower, 2.0, 10.0, 1024.0, EvalError::kOk},
    {Token::kPower, 2.0, 0.5, std::numbers::sqrt2, EvalError::kOk},
    {Token::kPower, -2.0, 3.0, -8.0, EvalError::kOk},
    {Token::kPower, -2.0, -2.0, 0.25, EvalError::kOk},
    {Token::kPower, -2.0, 3.000000005, -8.0, EvalError::kOk},  // within 1e-08 of 3
    {Token::kPower, -8.0, 1.0 / 3.0, 0.0, EvalError::kDomain},
    {Token::kPower, 10.0, 73.0, 1e73, EvalError::kOk},          // t * b = 73
    {Token::kPower, 10.0, 74.0, 0.0, EvalError::kMagnitude},    // t * b = 74
    {Token::kPower, 0.5, 300.0, 0.0, EvalError::kMagnitude},    // -0.30103 * 300 = -90.3
    {Token::kPower, 0.0, 2.0, 0.0, EvalError::kOk},             // -33 * 2 = -66
    {Token::kPower, 0.0, 3.0, 0.0, EvalError::kMagnitude},      // -33 * 3 = -99
    {Token::kPower, 0.0, -1.0, kInf, EvalError::kOk},           // 33: through to pow
    {Token::kExponent, 1.5, 2.0, 150.0, EvalError::kOk},
    {Token::kExponent, 2.0, -3.0, 0.002, EvalError::kOk},
    {Token::kExponent, 1.0, 73.0, 1e73, EvalError::kOk},
    {Token::kExponent, 9.0, 73.0, 9e73, EvalError::kOk},        // 0.954 + 73
    {Token::kExponent, 1.0, 74.0, 0.0, EvalError::kMagnitude},
    {Token::kExponent, 0.0, -41.0, 0.0, EvalError::kMagnitude}, // -33 - 41 = -74
    {Token::kExponent, 4.0, 0.5, 4.0 * 3.1622776601683795, EvalError::kOk},
};

// The row -2 ^ 3.000000005 shows that a nearly whole exponent is rounded first: pow itself gives
// NaN for a negative base with a fractional exponent, yet -8 is expected. With 1/3 the exponent is
// too far from a whole number, and kDomain results.
TEST(ApplyBinary, ComputesEachOperatorAndItsGuards) {
  for (const BinaryCase& c : kBinary) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.op) << ": " << c.a << ", " << c.b);
    // No row expects kIncomplete, so success that resets the code to kOk is told apart from
    // success that leaves it alone.
    EvalError error = EvalError::kIncomplete;  // a stand-in for an earlier code
    const double result = ApplyBinary(c.op, c.a, c.b, error);
    EXPECT_EQ(error, c.error == EvalError::kOk ? EvalError::kIncomplete : c.error);
    // The comparison allows 4 units in the last place, since pow need not be exact for values such
    // as 1e73. Equal infinities also pass, which the row 0 ^ -1 needs.
    EXPECT_DOUBLE_EQ(result, c.result);
  }
}

// For a NaN base t is NaN too, and |t * b| >= 74 is then false, so the power guard lets it through
// to pow. Both calls share one code, which must still be kOk at the end.
TEST(ApplyBinary, PassesNaNsOnWhereNoGuardCatchesThem) {
  EvalError error = EvalError::kOk;
  EXPECT_TRUE(std::isnan(ApplyBinary(Token::kPower, kNaN, 2.0, error)));
  EXPECT_TRUE(std::isnan(ApplyBinary(Token::kTimes, kNaN, 2.0, error)));
  EXPECT_EQ(error, EvalError::kOk);
}

TEST(EXPSAF, LimitsTheArgumentFromAboveOnly) {
  EXPECT_DOUBLE_EQ(EXPSAF(1.0), std::numbers::e);
  EXPECT_DOUBLE_EQ(EXPSAF(80.0), 5.5406223843935100e34);
  // Both arguments end at the same limit, so exact equality holds; exp(1000) alone would overflow
  // to infinity.
  EXPECT_EQ(EXPSAF(1000.0), EXPSAF(80.0));
  // exp(-1000) underflows to exactly zero. A lower limit of -80 would give about 1.8e-35 and fail
  // here.
  EXPECT_EQ(EXPSAF(-1000.0), 0.0);
}

// log(1) and log(0) both return 0.0, so only the code tells success from failure. The NaN row
// needs a guard that rejects whatever is not above zero, because v <= 0 is false for NaN. The exp
// row at 100 expects e^80, the limit of EXPSAF, and the plain bracket hands its value back
// unchanged.
TEST(ApplyFunction, GuardsTheLogarithmsAndPassesTheRestThrough) {
  struct Case {
    Token fn;
    double v, result;
    EvalError error;
  };
  const Case cases[] = {
      {Token::kLog, 1.0, 0.0, EvalError::kOk},
      {Token::kLog, std::numbers::e, 1.0, EvalError::kOk},
      {Token::kLog, 0.0, 0.0, EvalError::kDomain},
      {Token::kLog, kNaN, 0.0, EvalError::kDomain},
      {Token::kLog10, 1000.0, 3.0, EvalError::kOk},
      {Token::kLog10, -1.0, 0.0, EvalError::kDomain},
      {Token::kExp, 100.0, 5.5406223843935100e34, EvalError::kOk},
      {Token::kSin, std::numbers::pi / 2, 1.0, EvalError::kOk},
      {Token::kCos, 0.0, 1.0, EvalError::kOk},
      {Token::kTan, std::numbers::pi / 4, 1.0, EvalError::kOk},
      {Token::kAsin, 1.0, std::numbers::pi / 2, EvalError::kOk},
      {Token::kAcos, -1.0, std::numbers::pi, EvalError::kOk},
      {Token::kAtan, 1.0, std::numbers::pi / 4, EvalError::kOk},
      {Token::kOpen, -7.25, -7.25, EvalError::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.fn) << ": " << c.v);
    // Set anew for each row, so that kDomain from one row cannot show up in the next.
    EvalError error = EvalError::kOk;
    // tan(pi / 4) in doubles falls just short of 1, so an exact comparison would not do.
    EXPECT_DOUBLE_EQ(ApplyFunction(c.fn, c.v, error), c.result);
    EXPECT_EQ(error, c.error);
  }
  EvalError error = EvalError::kOk;
  EXPECT_TRUE(std::isnan(ApplyFunction(Token::kAsin, 2.0, error)));  // no guard: IEEE result
  EXPECT_EQ(error, EvalError::kOk);
}

// Indices for p[ and asig[ start at 1, those for i[ and y[ at 0. For p[ the upper bound is the
// number of parameters: 1.5 rounds to 2 and reads 102, while 2.5 rounds to 3 and is refused when
// there are two.
TEST(ReadReference, RoundsTheIndexHalfUpAndChecksItAgainstTheArray) {
  std::array<double, 99> parameters{};
  // Element k + 1 holds 100 + k + 1, so the value read tells which index was used: 101 for p[1],
  // 199 for p[99].
  for (std::size_t k = 0; k < parameters.size(); ++k) parameters[k] = 100.0 + static_cast<double>(k + 1);
  // The other 19 elements are zero, which is why asig[20] is found with the result 0.0.
  const std::array<double, 20> abscissae{5.0};
  struct Case {
    Token ref;
    double v;
    std::size_t p_count;
    bool found;
    double result;
  };
  const Case cases[] = {
      {Token::kParameter, 1.0, 2, true, 101.0},
      {Token::kParameter, 1.49, 2, true, 101.0},
      {Token::kParameter, 1.5, 2, true, 102.0},
      {Token::kParameter, 2.5, 2, false, 0.0},     // p[3] with two parameters
      {Token::kParameter, 0.2, 2, false, 0.0},     // p[0]
      {Token::kParameter, -0.2, 2, false, 0.0},
      {Token::kParameter, 1.0, 0, false, 0.0},     // no parameters at all
      {Token::kParameter, 99.0, 99, true, 199.0},
      {Token::kParameter, 98.5, 99, true, 199.0},
      {Token::kParameter, 99.2, 99, false, 0.0},   // the check is on v, before rounding
      {Token::kParameter, kNaN, 2, false, 0.0},
      {Token::kAbscissa, 1.0, 2, true, 5.0},
      {Token::kAbscissa, 20.0, 2, true, 0.0},
      {Token::kAbscissa, 21.0, 2, false, 0.0},
      {Token::kAbscissa, 0.0, 2, false, 0.0},
      {Token::kIndexRef, 0.0, 2, true, 0.0},
      {Token::kIndexRef, 19.0, 2, true, 0.0},
      {Token::kIndexRef, 20.0, 2, false, 0.0},
      {Token::kYRef, 9.0, 2, true, 0.0},
      {Token::kYRef, 9.2, 2, false, 0.0},          // the y check stops at 9.0
      {Token::kYRef, 10.0, 2, false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.ref) << "[" << c.v << "], n = " << c.p_count);
    // The span covers just the first p_count values, though the array behind it holds 99. A read
    // past the count would therefore return a plausible number such as 103, not crash.
    const References arrays{std::span<const double>(parameters.data(), c.p_count), abscissae};
    // No row yields -1, so finding it afterwards proves that a refused index leaves the result
    // unwritten.
    double result = -1.0;
    EXPECT_EQ(ReadReference(c.ref, c.v, arrays, result), c.found);
    EXPECT_EQ(result, c.found ? c.result : -1.0);
  }
}

}  // namespace
}  // namespace tarnex::formula
