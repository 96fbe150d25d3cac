// Placeholder until the formula model lands: refuses every call.
#include "models/formula_model.h"

#include "frame/error_code.h"

namespace tarnex {

void FormulaModel(LibraryState&, const double*, double*, double*, double*, const int16_t*,
                  char*, int16_t* error) {
  *error = static_cast<int16_t>(ErrorCode::kBadModel);
}

}  // namespace tarnex
