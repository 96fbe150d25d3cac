// The library's version: the project version, which the build passes in as
// TARNEX_VERSION. Keeps nothing between calls.
#include "tarnex/version.h"

#ifndef TARNEX_VERSION
#error "the build defines TARNEX_VERSION"
#endif

namespace tarnex {

std::string_view LibraryVersion() { return TARNEX_VERSION; }

}  // namespace tarnex
