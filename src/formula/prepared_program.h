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
#include "ground/limits.h"

namespace tarnex::formula {

// Where the operand of a step comes from: a literal of the formula, or a
// parameter or abscissa that a reference with a literal index names.
enum class Source : uint8_t { kLiteral = 0, kParameter = 1, kAbscissa = 2 };
inline constexpr int kSourceCount = 3;

// What a step does. "top" is value-list position 0, "second" position 1,
// "operand" the step's operand and op its token.
//
// A push followed at once by the operator that the pushed value completes is
// one step that works on the top in place (the kinds from kTimes to kScale):
// the push at 0 and the removal at 1 together leave positions 1 to 99 as they
// were and repeat the entry of 99 at 100.
enum class StepKind : uint8_t {
  kPush,             // push operand
  kPushTimes,        // push operand, then top = top * second operand
  kPushPlus,         // push operand, then top = top + second operand
  kPushMinus,        // push operand, then top = top - second operand
  kTimes,            // top = top * operand
  kPlus,             // top = top + operand
  kMinus,            // top = top - operand
  kApply,            // top = top op operand, any binary operator
  kPowerIntegral,    // top = top ^ value, value a literal within 1e-08 of the integer factor
  kPowerFractional,  // top = top ^ value, value a literal no integer
  kScale,            // top = top e value, value a literal; factor is 10 to its power
  kBinary,           // top = second op top; second removed
  kFunction,         // top = op (a function opener) of top
  kReference,        // top = op (a reference opener) at the index that top holds
};

// The steps with a literal exponent know beforehand for which tops the
// magnitude guard of "^" or "e" passes: for every top of a magnitude from low
// to high. Other tops, NaN among them, take the operator's full course.
struct Step {
  double value;  // a literal operand; for a parameter or abscissa, its index literal
  double low;    // kPowerIntegral, kPowerFractional, kScale: the tops that pass the guard
  double high;
  double factor;
  StepKind kind;
  Source source;  // of the operand
  // The in-place kinds: position 100 must take the entry at 99. Once one
  // step has done so, the next need not until a push moves the list again.
  bool repeat_last;
  Token token;      // the operator, function opener or reference opener
  int16_t element;  // of the operand: zero-based, in the constants or the caller's array
  int16_t count;    // list separators read before the step: the result count if it fails
  // The kPush kinds with an operator: the second operand, as value, source
  // and element are for the first.
  double value2;
  Source source2;
  int16_t element2;
};

// Every step stands for tokens of its own (a literal, a reference with its
// index and "]", an operator, an opener; "[" makes none): an 80-character text
// never needs more than 80 steps.
inline constexpr std::size_t kMaxSteps = kFormulaLength;

// What an expensive step (a function, or an operator other than "*", "+" and
// "-") computed in the last evaluation that was not a repeated one: its
// operands, bit for bit, its result and the code it set. The evaluations for
// the derivatives change one parameter each and find most of these as they
// were; a pure operation on the same operands gives the same result.
struct Memo {
  uint64_t a;
  uint64_t b;
  double result;
  EvalError error;
  bool valid;
};

struct PreparedFormula {
  bool ready;                                   // false: nothing prepared yet
  bool blank;                                   // the text is all blank: no step, no result
  std::array<char, kFormulaLength> text;        // the text it was prepared from
  std::array<char, kFormulaLength> normalised;  // its blank-normalised form
  EvalError end;  // kOk: the steps complete the formula; else the code that ends it after them
  int16_t count;  // the result count on completion; the separators read before the end
  int16_t size;   // steps in use
  // The largest element of the parameters and of the abscissae that a step
  // names, plus one: an evaluation with at least these many needs no check.
  std::array<int16_t, kSourceCount> named;
  std::array<Step, kMaxSteps> steps;
  std::array<double, kMaxSteps> constants;  // the literal operands
  std::array<Memo, kMaxSteps> memos;        // by step
};

}  // namespace tarnex::formula

#endif  // TARNEX_FORMULA_PREPARED_PROGRAM_H_
