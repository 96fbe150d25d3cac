// The prepared form of a formula: what an evaluation of its text does to the
// value list, as a list of steps, and how the evaluation ends.
//
// Everything an evaluation decides from the text alone is decided here once:
// the tokens, the sign rule, the moves of the operator stack, the value of
// every literal, and the codes 1, 2, 3, 7 and 9 with the place where they
// end it. What remains for each evaluation is the arithmetic on the value list
// and the codes that depend on values: 4 for an index that the parameters or
// abscissae supply, and the recoverable 5, 6 and 10.
//
// Plain data of fixed size, trivially constructible: it lives in the library
// state, where a zero object is "no formula prepared".
#ifndef TARNEX_FORMULA_PREPARED_PROGRAM_H_
#define TARNEX_FORMULA_PREPARED_PROGRAM_H_

#include <array>
#include <cstdint>

#include "formula/eval_error.h"
#include "formula/scanner.h"
#include "frame/limits.h"

namespace tarnex::formula {

// What a step does. "top" is value-list position 0, "second" position 1, op
// the step's token. p and asig steps name a constant element of the parameter
// or abscissa array; the evaluation ends with code 4 when the array has no
// such element.
enum class StepKind : uint8_t {
  kPush,            // push value
  kPushParameter,   // push p at element; value is the index literal
  kPushAbscissa,    // push asig at element; likewise
  kApplyLiteral,    // top = top op value; position 100 takes 99
  kApplyParameter,  // top = top op (p at element); position 100 takes 99
  kApplyAbscissa,   // top = top op (asig at element); likewise
  kBinary,          // top = second op top; second removed
  kFunction,        // top = op (a function opener) of top
  kReference,       // top = op (a reference opener) at the index that top holds
};

struct Step {
  double value;     // the literal; for the p and asig steps the index literal
  StepKind kind;
  Token token;      // the operator, function opener or reference opener
  int16_t element;  // the p and asig steps: zero-based element of the array
  int16_t count;    // list separators read before the step: the result count if it fails
};

// A push of a literal or of a reference with a literal index, followed by the
// operator it completes, is one step (the kApply kinds), and "[" is none, so
// every step stands for tokens of its own: an 80-character text never needs
// more than 80 steps.
inline constexpr std::size_t kMaxSteps = kFormulaLength;

struct PreparedFormula {
  bool ready;                                   // false: nothing prepared yet
  bool blank;                                   // the text is all blank: no step, no result
  std::array<char, kFormulaLength> text;        // the text it was prepared from
  std::array<char, kFormulaLength> normalised;  // its blank-normalised form
  EvalError end;   // kOk: the steps complete the formula; else the code that ends it after them
  int16_t count;   // the result count on completion; the separators read before the end
  int16_t size;    // steps in use
  std::array<Step, kMaxSteps> steps;
};

}  // namespace tarnex::formula

#endif  // TARNEX_FORMULA_PREPARED_PROGRAM_H_
