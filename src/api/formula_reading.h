// The formula reader as the C++ API uses it: the stack machine's renderings
// back end (formula/rendering.h) over a formula text of the API.
#ifndef TARNEX_API_FORMULA_READING_H_
#define TARNEX_API_FORMULA_READING_H_

#include "api/engine.h"
#include "formula/rendering.h"

namespace tarnex::api {

using formula::FormulaStructure;

// Reads a formula text that has been through CASE.
FormulaStructure ReadStructure(const FormulaText& text);

}  // namespace tarnex::api

#endif  // TARNEX_API_FORMULA_READING_H_
