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
// finite number (NaN and infinities never pass IsIntegral).
double Nearest(double b) { return std::round(b); }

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

// Whether the array has the element; if so, its value goes to result.
bool Take(std::optional<std::size_t> element, std::span<const double> array, double& result) {
  if (!element || *element >= array.size()) return false;
  result = array[*element];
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

std::optional<int> SelectIndex(Token ref, double v) {
  const double max = ref == Token::kYRef ? kMaxYIndex : kMaxIndex;
  if (!(v >= 0.0 && v <= max)) return std::nullopt;
  return static_cast<int>(v + 0.5);
}

std::optional<std::size_t> ElementOf(Token ref, int index) {
  const int first = ref == Token::kParameter || ref == Token::kAbscissa ? 1 : 0;
  if (index < first) return std::nullopt;
  return static_cast<std::size_t>(index - first);
}

bool ReadReference(Token ref, double v, const References& arrays, double& result) {
  if (!IsReference(ref)) return false;
  const std::optional<int> index = SelectIndex(ref, v);
  if (!index) return false;
  const std::optional<std::size_t> element = ElementOf(ref, *index);
  switch (ref) {
    case Token::kIndexRef: return Take(element, kITable, result);
    case Token::kParameter: return Take(element, arrays.parameters, result);
    case Token::kAbscissa: return Take(element, arrays.abscissae, result);
    default: return Take(element, kYTable, result);
  }
}

}  // namespace tarnex::formula
