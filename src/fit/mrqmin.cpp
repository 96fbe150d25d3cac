// Placeholder until the fitting engine lands: refuses every call.
#include "fit/mrqmin.h"

#include "frame/error_code.h"

namespace tarnex {

void MRQMIN(LibraryState&, const double*, const double*, const double*, double*,
            const int16_t*, double*, const int16_t*, int16_t*, const int16_t*, double*,
            const int16_t*, double*, double*, const int16_t*, char*, int16_t* error) {
  *error = static_cast<int16_t>(ErrorCode::kLimits);
}

}  // namespace tarnex
