// The codes of the formula evaluator: the library's formula codes (ground/codes.h)
// less 10, which the formula model adds back on their way out of FUNCS. Codes 5,
// 6 and 10 are recoverable: the operation yields 0.0 and the evaluation goes on;
// the others end it at once.
#ifndef TARNEX_FORMULA_EVAL_ERROR_H_
#define TARNEX_FORMULA_EVAL_ERROR_H_

#include <cstdint>

#include "ground/codes.h"

namespace tarnex::formula {

enum class EvalError : int16_t {
  kOk = 0,
  kLiteral = EvaluatorNumber(ErrorCode::kFormulaLiteral),        // 1
  kNoOpenBracket = EvaluatorNumber(ErrorCode::kFormulaNoOpen),   // 2
  kNoOpener = EvaluatorNumber(ErrorCode::kFormulaNoOpener),      // 3
  kIndex = EvaluatorNumber(ErrorCode::kFormulaIndex),            // 4
  kDivision = EvaluatorNumber(ErrorCode::kFormulaDivision),      // 5 (recoverable)
  kMagnitude = EvaluatorNumber(ErrorCode::kFormulaMagnitude),    // 6 (recoverable)
  kOperator = EvaluatorNumber(ErrorCode::kFormulaOperator),      // 7
  kIncomplete = EvaluatorNumber(ErrorCode::kFormulaIncomplete),  // 9
  kDomain = EvaluatorNumber(ErrorCode::kFormulaDomain),          // 10 (recoverable)
};

}  // namespace tarnex::formula

#endif  // TARNEX_FORMULA_EVAL_ERROR_H_
