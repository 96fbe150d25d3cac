// Placeholder until the built-in models land: refuses every call.
#include "models/funcs.h"

#include "frame/error_code.h"

namespace tarnex {

void FUNCS(LibraryState&, const double*, double*, double*, double*, const int16_t*,
           const int16_t*, char*, int16_t* error) {
  *error = static_cast<int16_t>(ErrorCode::kBadModel);
}

}  // namespace tarnex
