// Placeholder until formula normalisation lands: leaves the text as it is.
#include "text/case.h"

namespace tarnex {

void CASE(char*) {}

}  // namespace tarnex
