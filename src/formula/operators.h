// The arithmetic of the formula language: the six binary operators, the
// function openers with their guards, EXPSAF, and the four references.
// A guard that fails writes its recoverable code (5, 6 or 10) to error, and
// the operation yields 0.0; error is left alone otherwise. Nothing is kept
// between calls.
#ifndef TARNEX_FORMULA_OPERATORS_H_
#define TARNEX_FORMULA_OPERATORS_H_

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>

#include "formula/eval_error.h"
#include "formula/scanner.h"

namespace tarnex::formula {

// The integral-exponent test of "^" and "e": b lies within 1e-08 of its
// nearest integer, halves rounded away from zero (std::round). NaN and the
// infinities never pass.
inline constexpr double kIntegralTolerance = 1e-08;
inline bool IsIntegral(double b) { return std::fabs(std::round(b) - b) < kIntegralTolerance; }

// The exponential of x, with x limited to 80.0 from above.
double EXPSAF(double x);

// a op b for a binary operator (token 1 to 6).
double ApplyBinary(Token op, double a, double b, EvalError& error);

// The value of a function opener (token 12 to 20) or the plain "[" at v.
double ApplyFunction(Token opener, double v, EvalError& error);

// The arrays the references read: p[k] is parameters[k - 1] for k from 1 to
// its length, asig[k] is abscissae[k - 1] likewise.
struct References {
  std::span<const double> parameters;
  std::span<const double> abscissae;
};

// The index rule of the references (token 8 to 11), in its two halves.
// The index that the value v selects: v rounded half up; none when v lies
// outside 0 to 99, for y[ outside 0 to 9 (NaN included).
std::optional<int> SelectIndex(Token ref, double v);

// The zero-based element of the array behind ref that a selected index names:
// p[ and asig[ count from 1, i[ and y[ from 0. None for p[0] and asig[0],
// which name no element of any array; whether the element exists is a matter
// of the array's size.
std::optional<std::size_t> ElementOf(Token ref, int index);

// The element that reference opener ref selects with the index value v: false
// when v is out of range or names no element of the array behind it (code 4;
// result not written). The i table has 20 entries, the y table 10.
[[nodiscard]] bool ReadReference(Token ref, double v, const References& arrays, double& result);

}  // namespace tarnex::formula

#endif  // TARNEX_FORMULA_OPERATORS_H_
