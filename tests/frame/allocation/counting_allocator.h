// Counts the calls of the global allocation functions while a window is open.
// The replacements live in counting_allocator.cpp and take over the whole
// program that links it.
#ifndef TARNEX_TESTS_FRAME_ALLOCATION_COUNTING_ALLOCATOR_H_
#define TARNEX_TESTS_FRAME_ALLOCATION_COUNTING_ALLOCATOR_H_

namespace tarnex::testing {

// Allocations counted since the last StartCounting(); counting stops at
// StopCounting(). Single-threaded use only.
void StartCounting();
long StopCounting();

}  // namespace tarnex::testing

#endif  // TARNEX_TESTS_FRAME_ALLOCATION_COUNTING_ALLOCATOR_H_
