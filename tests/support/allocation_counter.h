// Counts the heap allocations that the current thread makes while a window is
// open. A program that links allocation_counter.cpp has its allocations
// counted one of three ways, chosen when it is compiled:
//  - under AddressSanitizer, by the sanitizer allocator's hooks, which see
//    every malloc, calloc, realloc and operator new once;
//  - on glibc otherwise, by replacements of operator new and delete (plain and
//    aligned; the array, nothrow and sized forms of the standard library
//    forward to these) and of the malloc family, which forward to glibc's own
//    entry points; operator new counts itself and the malloc it calls;
//  - elsewhere, by the replacements of operator new only.
#ifndef TARNEX_TESTS_SUPPORT_ALLOCATION_COUNTER_H_
#define TARNEX_TESTS_SUPPORT_ALLOCATION_COUNTER_H_

#include <cstdlib>  // defines __GLIBC__ where it applies

#if defined(__SANITIZE_ADDRESS__)
#define TARNEX_ALLOCATION_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNEX_ALLOCATION_HOOKS 1
#endif
#endif
#ifndef TARNEX_ALLOCATION_HOOKS
#define TARNEX_ALLOCATION_HOOKS 0
#endif

#if !TARNEX_ALLOCATION_HOOKS && defined(__GLIBC__)
#define TARNEX_REPLACES_MALLOC 1
#else
#define TARNEX_REPLACES_MALLOC 0
#endif

namespace tarnex::test_support {

// How many counts one operator new and one malloc add.
inline constexpr long kCountsPerNew = TARNEX_REPLACES_MALLOC ? 2 : 1;
inline constexpr long kCountsPerMalloc = TARNEX_ALLOCATION_HOOKS || TARNEX_REPLACES_MALLOC ? 1 : 0;

// Opens the window with a count of zero.
void StartCountingAllocations();
// Closes it and returns the allocations counted since it opened.
long StopCountingAllocations();

}  // namespace tarnex::test_support

#endif  // TARNEX_TESTS_SUPPORT_ALLOCATION_COUNTER_H_
