// The arithmetic of the formula language: the six binary operators, the
// function openers with their guards, EXPSAF, and the four references.
// A guard that fails writes its recoverable code (5, 6 or 10) to error, and
// the operation yields 0.0; error is left alone otherwise. Nothing is kept
// between calls.
#ifndef TARNEX_FORMULA_OPERATORS_H_
#define TARNEX_FORMULA_OPERATORS_H_

#include <span>

#include "formula/eval_error.h"
#include "formula/scanner.h"

namespace tarnex::formula {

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

// The element that reference opener ref (token 8 to 11) selects with the index
// value v: false when v is out of range or names no element of the array
// behind it (code 4; result not written).
[[nodiscard]] bool ReadReference(Token ref, double v, const References& arrays, double& result);

}  // namespace tarnex::formula

#endif  // TARNEX_FORMULA_OPERATORS_H_
