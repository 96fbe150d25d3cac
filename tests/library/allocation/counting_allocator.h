// Counts the calls of the global allocation functions while a window is open.
// The replacements live in counting_allocator.cpp and take over the whole
// program that links it.
#ifndef TARNEX_TESTS_FRAME_ALLOCATION_COUNTING_ALLOCATOR_H_
#define TARNEX_TESTS_FRAME_ALLOCATION_COUNTING_ALLOCATOR_H_

#include <cstdlib>  // defines __GLIBC__ where it applies

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define TARNEX_COUNTS_MALLOC 1
#else
#define TARNEX_COUNTS_MALLOC 0
#endif

namespace tarnex::testing {

// Whether malloc and its family are counted, besides operator new.
inline constexpr bool kCountsMalloc = TARNEX_COUNTS_MALLOC;

// Allocations counted since the last StartCounting(); counting stops at
// StopCounting(). Single-threaded use only.
void StartCounting();
long StopCounting();

}  // namespace tarnex::testing

#endif  // TARNEX_TESTS_FRAME_ALLOCATION_COUNTING_ALLOCATOR_H_
