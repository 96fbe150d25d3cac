// tarnex C++ API: the version of the library, as the build gave it.
#ifndef TARNEX_VERSION_H_
#define TARNEX_VERSION_H_

#include <string_view>

namespace tarnex {

// "MAJOR.MINOR.PATCH" of the library these objects were built from.
std::string_view LibraryVersion();

}  // namespace tarnex

#endif  // TARNEX_VERSION_H_
