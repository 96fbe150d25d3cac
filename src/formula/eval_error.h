// The codes of the formula evaluator. The formula model raises them by 10 on
// their way out of FUNCS. Codes 5, 6 and 10 are recoverable: the operation
// yields 0.0 and the evaluation goes on; the others end it at once.
#ifndef TARNEX_FORMULA_EVAL_ERROR_H_
#define TARNEX_FORMULA_EVAL_ERROR_H_

#include <cstdint>

namespace tarnex::formula {

enum class EvalError : int16_t {
  kOk = 0,
  kLiteral = 1,         // no valid literal or name; a "]" closing an empty or unfinished bracket
  kNoOpenBracket = 2,   // a "]" with no open bracket
  kNoOpener = 3,        // a "]" whose operand is not preceded by an opener
  kIndex = 4,           // the index of a reference outside its range
  kDivision = 5,        // division by zero (recoverable)
  kMagnitude = 6,       // magnitude guard of "^" or "e" failed (recoverable)
  kOperator = 7,        // an operator after an operator or an opener
  kIncomplete = 9,      // the formula is incomplete at its end
  kDomain = 10,         // log of a value not above 0; negative base, non-integral exponent
};

}  // namespace tarnex::formula

#endif  // TARNEX_FORMULA_EVAL_ERROR_H_
