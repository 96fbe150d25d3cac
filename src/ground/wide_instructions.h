// Whether the processor runs AVX2 code, for the few loops that the build
// compiles a second time for it (the expression evaluator's and MRQMIN's check
// of the points, on x86-64). The baseline of x86-64 has 2-lane (SSE2) vectors;
// the AVX2 copy of a loop of element-wise arithmetic takes 4 lanes at a time
// and half the loads and stores. Both copies make the same operations in the
// same order on each element (the build forbids contraction into fused
// multiply-adds), so they give the same bits; which one runs is chosen by an
// ordinary branch on HasAvx2(), decided once.
#ifndef TARNEX_GROUND_WIDE_INSTRUCTIONS_H_
#define TARNEX_GROUND_WIDE_INSTRUCTIONS_H_

namespace tarnex {

inline bool HasAvx2() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

}  // namespace tarnex

#endif  // TARNEX_GROUND_WIDE_INSTRUCTIONS_H_
