// VLINS and VLDEL: insertion into and removal from the value list. An insertion
// pushes the entries at and above its position one place up and loses the
// entry at 100; a removal closes the gap and leaves position 100 as it was.
#ifndef TARNEX_FORMULA_VALUE_LIST_H_
#define TARNEX_FORMULA_VALUE_LIST_H_

#include <cstdint>

#include "formula/evaluator_state.h"

namespace tarnex::formula {

// Inserts value at position k (0 to 100). A k outside 0 to 100 changes nothing.
void VLINS(ValueList& list, double value, int32_t k);

// Removes the entry at position k (0 to 100) into value. A k outside 0 to 100
// changes nothing and gives 0.0.
void VLDEL(ValueList& list, double& value, int32_t k);

}  // namespace tarnex::formula

#endif  // TARNEX_FORMULA_VALUE_LIST_H_
