// LMSOLV: Gauss-Jordan elimination with full pivoting, in place.
#ifndef TARNEX_FIT_LMSOLV_H_
#define TARNEX_FIT_LMSOLV_H_

#include <cstdint>

#include "ground/codes.h"

namespace tarnex {

// Largest order the pivot bookkeeping holds.
inline constexpr int16_t kMaxSolveOrder = 50;

// Replaces the leading n x n block of a (leading dimension ld) by its inverse and
// the leading n x q block of b (same leading dimension) by the solutions, one per
// column. Returns kSingular when a chosen pivot is exactly 0.0; a and b are then
// partly transformed. n is 0 to 50, n <= ld; q = 0 leaves b unread.
[[nodiscard]] ErrorCode LMSOLV(double* a, int16_t n, int16_t ld, double* b, int16_t q);

}  // namespace tarnex

#endif  // TARNEX_FIT_LMSOLV_H_
