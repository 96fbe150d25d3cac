// The formula reader: the structure that the left-to-right rule gives a
// formula, each expression rendered with every operation in round brackets.
// It is EVALF's stack machine (stack_machine.h) with a back end that keeps
// rendered texts where the evaluator keeps values, so it finds the same
// structural faults (codes 1, 2, 3, 7 and 9, and 4 for a literal index out of
// range), and a rendering, read by the evaluator, computes the same value as
// the formula. Nothing is kept between calls.
#ifndef TARNEX_FORMULA_RENDERING_H_
#define TARNEX_FORMULA_RENDERING_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ground/limits.h"

namespace tarnex::formula {

struct FormulaStructure {
  int16_t code = 0;                      // evaluator code (EvalError) found from the text alone
  std::string normalised;                // after blank normalisation
  std::vector<std::string> expressions;  // rendering of each expression of the list
  std::vector<bool> supplied;            // false: uses values the formula did not supply
  int result_count = 0;                  // values delivered, at most 10
  int model_expression = 0;              // the expression that gives result element 1
  int highest_parameter = 0;             // highest literal k of a p[k]
  bool parameter_zero = false;           // a p[k] with a literal k that selects 0
  // Where a fatal reading stopped: the 1-based column in `normalised` of the
  // token it failed on (one past the end for code 9) and that token's text.
  int stop_column = 0;
  std::string stop_token;
  // Every reference in the order its "]" is read, with the column of that "]".
  struct Reference {
    std::string opener;        // "p[", "asig[", "i[" or "y["
    std::optional<int> index;  // the index a literal selects; none when computed
    int column = 0;
  };
  std::vector<Reference> references;
};

// Reads an 80-character formula text (one that has been through CASE, or
// the reading finds its capitals no tokens).
FormulaStructure ReadStructure(std::span<const char, kFormulaLength> formula);

}  // namespace tarnex::formula

#endif  // TARNEX_FORMULA_RENDERING_H_
