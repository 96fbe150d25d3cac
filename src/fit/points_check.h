// The check of MRQMIN's points, for the two files that compile it: mrqmin.cpp
// for the processor's baseline instruction set and points_check_avx2.cpp for
// AVX2, chosen at run time (ground/wide_instructions.h). The loop is in an
// unnamed namespace, so that each file has its own copy, compiled its own way;
// it works on the bits alone, so both copies decide alike.
#ifndef TARNEX_FIT_POINTS_CHECK_H_
#define TARNEX_FIT_POINTS_CHECK_H_

#include <bit>
#include <cstdint>

namespace tarnex::fit {

// PointsAreUsable() compiled for AVX2: where TARNEX_FIT_AVX2 is set.
bool PointsAreUsableAvx2(const double* xs, const double* ys, const double* sigmas, int points);

namespace {

// True when every x and y is finite and every sigma is finite with a square
// above zero (the weight is 1 / sigma^2): one pass over the three arrays with
// no branch and no comparison in it, on the bits. An exponent field of all ones
// (infinite or NaN) carries into the sign bit when one is added to it; a square
// that is +0 is the only one whose bits minus one set the sign bit (a square is
// never negative, and a NaN square comes from a NaN sigma, caught already).
inline bool PointsAreUsable(const double* xs, const double* ys, const double* sigmas,
                            int points) {
  constexpr uint64_t kExponent = 0x7ff0000000000000u;
  constexpr uint64_t kExponentOne = uint64_t{1} << 52;
  constexpr uint64_t kSign = uint64_t{1} << 63;
  uint64_t bad = 0;
#pragma omp simd reduction(| : bad)
  for (int i = 0; i < points; ++i) {
    const double s = sigmas[i];
    const uint64_t x = std::bit_cast<uint64_t>(xs[i]) & kExponent;
    const uint64_t y = std::bit_cast<uint64_t>(ys[i]) & kExponent;
    const uint64_t sigma = std::bit_cast<uint64_t>(s) & kExponent;
    const uint64_t square = std::bit_cast<uint64_t>(s * s);
    bad |= (x + kExponentOne) | (y + kExponentOne) | (sigma + kExponentOne) | (square - 1);
  }
  return (bad & kSign) == 0;
}

}  // namespace
}  // namespace tarnex::fit

#endif  // TARNEX_FIT_POINTS_CHECK_H_
