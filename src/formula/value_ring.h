// The storage of the value list: positions 0 (the top) to 100, kept in a ring
// of 128 doubles with a moving base, so that the two moves the evaluator makes
// on every operand, a push at position 0 and a removal at position 1, cost a
// few stores instead of moving 100 entries. Position k is ring[(base + k) mod
// 128]; the 27 ring slots outside the window hold nothing of meaning.
//
// VLINS and VLDEL see the list as positions 0 to 100 through operator[] and
// move the entries one by one; PushFront and RemoveSecond have the same effect
// as VLINS at 0 and VLDEL at 1, the removal's duplicated entry at 100 included.
// Zero at load (a zero ring and base 0 are a list of 101 zeros), never cleared.
#ifndef TARNEX_FORMULA_VALUE_RING_H_
#define TARNEX_FORMULA_VALUE_RING_H_

#include <array>
#include <cstddef>

#include "ground/limits.h"

namespace tarnex::formula {

class ValueList {
 public:
  static constexpr std::size_t size() { return kValueListSize; }

  double& operator[](std::size_t k) { return ring_[(base_ + k) & kMask]; }
  const double& operator[](std::size_t k) const { return ring_[(base_ + k) & kMask]; }

  // VLINS at position 0: every entry moves one place up, the one at 100 is lost.
  void PushFront(double value) {
    base_ = (base_ - 1) & kMask;
    ring_[base_] = value;
  }

  // VLDEL at position 1, the removed value unused: the entries above 1 move
  // one place down, and position 100 keeps its entry, which now stands at 99
  // as well. Then position 0 takes top.
  void RemoveSecond(double top) {
    base_ = (base_ + 1) & kMask;
    ring_[base_] = top;
    DuplicateLast();
  }
  void RemoveSecond() { RemoveSecond((*this)[0]); }

  // Position 100 takes the entry at 99: what a push followed by a removal at 1
  // leaves at the far end, whatever happened at positions 0 and 1 meanwhile.
  void DuplicateLast() { (*this)[kLast] = (*this)[kLast - 1]; }

  // Equal when all 101 positions hold equal values (ring layouts may differ).
  friend bool operator==(const ValueList& a, const ValueList& b) {
    for (std::size_t k = 0; k < kValueListSize; ++k) {
      if (a[k] != b[k]) return false;
    }
    return true;
  }

 private:
  static constexpr std::size_t kRingSize = 128;
  static constexpr std::size_t kMask = kRingSize - 1;
  static constexpr std::size_t kLast = kValueListSize - 1;
  static_assert((kRingSize & kMask) == 0, "the ring size is a power of two");
  static_assert(kRingSize >= kValueListSize, "the 101 positions fit in the ring");

  std::array<double, kRingSize> ring_;
  std::size_t base_;  // ring index of position 0; always below kRingSize
};

}  // namespace tarnex::formula

#endif  // TARNEX_FORMULA_VALUE_RING_H_
