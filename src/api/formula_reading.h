// The formula reader as the C++ API uses it: the stack machine's renderings
// back end (formula/rendering.h) over a formula text of the API.
#ifndef TARNEX_API_FORMULA_READING_H_
#define TARNEX_API_FORMULA_READING_H_

#include <span>
#include <string_view>

#include "api/engine.h"
#include "formula/rendering.h"
#include "tarnex/formula.h"

namespace tarnex::api {

using formula::FormulaStructure;

// Reads a formula text that has been through CASE.
FormulaStructure ReadStructure(const FormulaText& text);

// tarnex::ReadFormula, which is this with compare_ordinary: whether to
// compare the left-to-right reading with the ordinary one (by evaluating
// both at a few points), which the check before a fit does without.
FormulaReading ReadFormula(std::string_view text, std::span<const double> parameters, double x,
                           bool compare_ordinary);

// The same for a text already through CASE, as `formula`, and read, as
// `structure`: text is the text as given less its trailing blanks and
// newlines, at most 80 characters.
FormulaReading ReadFormula(std::string_view text, const FormulaText& formula,
                           const FormulaStructure& structure, std::span<const double> parameters,
                           double x, bool compare_ordinary);

}  // namespace tarnex::api

#endif  // TARNEX_API_FORMULA_READING_H_
