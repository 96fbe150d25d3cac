// A prepared formula as a program of the expression evaluator (expr/program.h),
// which evaluates it with its exact gradient in the parameters by forward
// mode. The steps become the evaluator's instructions in the same order: "*",
// "+" and "-" its own, every other operator, function and reference an
// operation hosted here that computes its value with the formula language's
// own arithmetic (operators.h), guards and clamps included. So the program
// gives the value of the formula's first result bit for bit wherever the
// language gives one, and refuses the point (Status::kRefused) wherever the
// language would give a code; its derivative is that of the operations as
// they compute (zero beyond the clamp of exp, none in the index of a
// reference, the integer's power within 1e-08 of an integer exponent), but in
// the exponent of "^" and "e", where it is the continuous power's (value times
// the logarithm of the base, 0 for a base not above 0): the rounding of an
// exponent to an integer is a matter of accuracy, not a step of the model.
//
// The abscissae are as the formula model hands them to the evaluator: asig[1]
// is the point's x (variable 0 of the program), asig[2] onwards are 0.0.
// Keeps nothing between calls.
#ifndef TARNEX_FORMULA_TRANSLATION_H_
#define TARNEX_FORMULA_TRANSLATION_H_

#include <cstddef>
#include <optional>

#include "expr/program.h"
#include "formula/prepared_program.h"

namespace tarnex::formula {

// Why a prepared formula has no program.
enum class Untranslated {
  kNone,
  kNoValue,             // blank, or ends in a code whatever the values: no value anywhere
  kNoElement,           // names p[k] or asig[k] beyond the arrays: code 4 at every point
  kReadsEarlierValues,  // uses values that earlier evaluations left in the value list
  kTooManyParameters,   // more parameters than the expression evaluator takes
};

struct Translation {
  std::optional<expr::Program> program;
  Untranslated why = Untranslated::kNone;
};

// The program of a prepared formula for parameters p[1..parameters] and
// abscissae asig[1..abscissae].
Translation Translate(const PreparedFormula& prepared, int parameters, std::size_t abscissae);

}  // namespace tarnex::formula

#endif  // TARNEX_FORMULA_TRANSLATION_H_
