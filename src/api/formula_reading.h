// The reading of a formula: the structure that the evaluator's left-to-right rule
// gives it, rendered with every operation in round brackets.
//
// The reader follows the evaluator step for step (blank normalisation, token
// recognition with the sign rule, the operator stack and the value list), with
// rendered texts where the evaluator keeps values. So it finds the same
// structural faults (codes 1, 2, 3, 7 and 9, and 4 for a literal index), and its
// rendering, read by the evaluator, computes the same value as the formula.
#ifndef TARNEX_API_FORMULA_READING_H_
#define TARNEX_API_FORMULA_READING_H_

#include <cstdint>
#include <string>
#include <vector>

#include "api/engine.h"

namespace tarnex::api {

struct FormulaStructure {
  int16_t code = 0;                      // evaluator code found from the text alone
  std::string normalised;                // after blank normalisation
  std::vector<std::string> expressions;  // rendering of each expression of the list
  std::vector<bool> supplied;            // false: uses values the formula did not supply
  int result_count = 0;                  // values delivered, at most 10
  int model_expression = 0;              // the expression that gives result element 1
  int highest_parameter = 0;             // highest literal k of a p[k]
  bool parameter_zero = false;           // a p[k] with a literal k that selects 0
};

// Reads a formula text that has been through CASE.
FormulaStructure ReadStructure(const FormulaText& text);

}  // namespace tarnex::api

#endif  // TARNEX_API_FORMULA_READING_H_
