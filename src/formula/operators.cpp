// Binary operators, functions and references of the formula language.
//
// "^" and "e" guard the decimal order of their result: t = log10(|a| + 1e-33)
// estimates the order of a, and a result whose estimated order reaches 74 in
// magnitude yields 0.0 with code 6, even where a double could hold it. A zero
// base counts as 1e-33. Outside these guards the math library's results,
// infinities and NaNs included, are passed on as they come.
#include "formula/operators.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace tarnex::formula {
namespace {

constexpr double kZeroBaseOffset = 1e-33;
constexpr double kMagnitudeLimit = 74.0;    // decimal orders
constexpr double kIntegralTolerance = 1e-08;
constexpr double kExpLimit = 80.0;
constexpr double kMaxIndex = 99.0;          // i[, p[, asig[
constexpr double kMaxYIndex = 9.0;          // y[

// The i table (entries 0 to 19) and the y table (entries 0 to 9). Entry 0 of
// each is reset to 0.0 at the start of every evaluation and nothing else ever
// writes them, so they hold zeros and nothing else.
constexpr std::array<double, 20> kITable{};
constexpr std::array<double, 10> kYTable{};

double Order(double a) { return std::log10(std::fabs(a) + kZeroBaseOffset); }

// The nearest integer to b, halves away from zero; b itself when it is no
// finite number (NaN and infinities never pass the tolerance test below).
double Nearest(double b) { return std::round(b); }

bool IsIntegral(double b) { return std::fabs(Nearest(b) - b) < kIntegralTolerance; }

double Divide(double a, double b, EvalError& error) {
  if (b == 0.0 || std::isnan(b)) {  // a NaN divisor counts as zero as well
    error = EvalError::kDivision;
    return 0.0;
  }
  return a / b;
}

double Power(double a, double b, EvalError& error) {
  if (std::fabs(Order(a) * b) >= kMagnitudeLimit) {
    error = EvalError::kMagnitude;
    return 0.0;
  }
  if (IsIntegral(b)) return std::pow(a, Nearest(b));  // a negative base is fine here
  if (a < 0.0) {
    error = EvalError::kDomain;
    return 0.0;
  }
  return std::pow(a, b);
}

double DecimalExponent(double a, double b, EvalError& error) {
  if (std::fabs(Order(a) + b) >= kMagnitudeLimit) {
    error = EvalError::kMagnitude;
    return 0.0;
  }
  if (IsIntegral(b)) return std::pow(10.0, Nearest(b)) * a;
  return std::pow(10.0, b) * a;
}

double Logarithm(double v, double (*log)(double), EvalError& error) {
  if (v > 0.0) return log(v);
  error = EvalError::kDomain;  // NaN included
  return 0.0;
}

// The index that v selects, rounded half up; false when v lies outside 0 to
// max (NaN included) or the index names no element of an array of size count
// whose first element has index first.
bool Select(double v, double max, int first, std::size_t count, std::size_t& element) {
  if (!(v >= 0.0 && v <= max)) return false;
  const int index = static_cast<int>(v + 0.5);
  if (index < first || index - first >= static_cast<int>(count)) return false;
  element = static_cast<std::size_t>(index - first);
  return true;
}

}  // namespace

double EXPSAF(double x) { return std::exp(x > kExpLimit ? kExpLimit : x); }

double ApplyBinary(Token op, double a, double b, EvalError& error) {
  switch (op) {
    case Token::kTimes: return a * b;
    case Token::kDivide: return Divide(a, b, error);
    case Token::kPlus: return a + b;
    case Token::kMinus: return a - b;
    case Token::kPower: return Power(a, b, error);
    case Token::kExponent: return DecimalExponent(a, b, error);
    default: return b;  // not a binary operator: the evaluator never asks
  }
}

double ApplyFunction(Token opener, double v, EvalError& error) {
  switch (opener) {
    case Token::kLog: return Logarithm(v, [](double x) { return std::log(x); }, error);
    case Token::kExp: return EXPSAF(v);
    case Token::kLog10: return Logarithm(v, [](double x) { return std::log10(x); }, error);
    case Token::kSin: return std::sin(v);
    case Token::kCos: return std::cos(v);
    case Token::kTan: return std::tan(v);
    case Token::kAsin: return std::asin(v);
    case Token::kAcos: return std::acos(v);
    case Token::kAtan: return std::atan(v);
    default: return v;  // the plain "["
  }
}

bool ReadReference(Token ref, double v, const References& arrays, double& result) {
  std::size_t element = 0;
  switch (ref) {
    case Token::kIndexRef:
      if (!Select(v, kMaxIndex, 0, kITable.size(), element)) return false;
      result = kITable[element];
      return true;
    case Token::kParameter:
      if (!Select(v, kMaxIndex, 1, arrays.parameters.size(), element)) return false;
      result = arrays.parameters[element];
      return true;
    case Token::kAbscissa:
      if (!Select(v, kMaxIndex, 1, arrays.abscissae.size(), element)) return false;
      result = arrays.abscissae[element];
      return true;
    case Token::kYRef:
      if (!Select(v, kMaxYIndex, 0, kYTable.size(), element)) return false;
      result = kYTable[element];
      return true;
    default:
      return false;
  }
}

}  // namespace tarnex::formula
