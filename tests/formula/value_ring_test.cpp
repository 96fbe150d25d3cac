// The ring behind the value list against a plain array of 101 doubles worked
// the way the list is defined: a push at 0 moves entries 0 to 99 up and loses
// the one at 100; a removal at 1 moves entries 2 to 100 down and leaves the one
// at 100 in place, so that it stands at 99 and 100. Long random runs of pushes,
// removals and in-place writes carry the ring's base round many times, and
// VLINS and VLDEL at every position are checked on a ring whose base has moved.
#include "formula/value_ring.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <random>

#include "formula/value_list.h"

namespace tarnex::formula {
namespace {

using Plain = std::array<double, 101>;

void PlainPush(Plain& list, double value) {
  for (std::size_t i = 100; i >= 1; --i) list[i] = list[i - 1];
  list[0] = value;
}

void PlainRemoveSecond(Plain& list) {
  for (std::size_t i = 2; i <= 100; ++i) list[i - 1] = list[i];
}

void ExpectSame(const Plain& plain, const ValueList& ring) {
  for (std::size_t k = 0; k < plain.size(); ++k) ASSERT_EQ(ring[k], plain[k]) << "position " << k;
}

TEST(ValueRing, AFreshListHoldsZerosAtEveryPosition) {
  const ValueList list{};
  EXPECT_EQ(ValueList::size(), 101u);
  ExpectSame(Plain{}, list);
  EXPECT_EQ(list, ValueList{});
}

TEST(ValueRing, PushesAndRemovalsMoveEntriesAsTheListDefinesThem) {
  std::mt19937_64 engine(7);
  ValueList ring{};
  Plain plain{};
  double next = 1.0;
  for (int move = 0; move < 20000; ++move) {
    // Runs of pushes carry entries off the far end; runs of removals repeat
    // the last entry down the list.
    const bool pushing = (move / 300) % 2 == 0;
    switch (engine() % 6) {
      case 0:
      case 1:
      case 2:
        if (pushing) {
          ring.PushFront(next);
          PlainPush(plain, next);
        } else {
          ring.RemoveSecond();
          PlainRemoveSecond(plain);
        }
        next += 1.0;
        break;
      case 3:
        ring.RemoveSecond();
        PlainRemoveSecond(plain);
        break;
      case 4:
        ring.PushFront(-next);
        PlainPush(plain, -next);
        break;
      default:  // the evaluator's in-place work on positions 0 and 1
        ring[0] = ring[1] * 0.5;
        plain[0] = plain[1] * 0.5;
        ring.DuplicateLast();
        plain[100] = plain[99];
        break;
    }
    ExpectSame(plain, ring);
    if (HasFatalFailure()) return;
  }
}

// VLINS and VLDEL keep to the list's positions whatever the ring's base: at
// every position of a list whose base has gone round.
TEST(ValueRing, VlinsAndVldelSeePositionsZeroToHundred) {
  for (int32_t k = 0; k <= 100; ++k) {
    SCOPED_TRACE(k);
    ValueList ring{};
    Plain plain{};
    for (int i = 0; i < 150 + k; ++i) {
      ring.PushFront(i);
      PlainPush(plain, i);
    }
    VLINS(ring, -1.0, k);
    for (std::size_t i = 100; i >= static_cast<std::size_t>(k) + 1; --i) plain[i] = plain[i - 1];
    plain[static_cast<std::size_t>(k)] = -1.0;
    ExpectSame(plain, ring);

    double removed = 0.0;
    VLDEL(ring, removed, k);
    EXPECT_EQ(removed, plain[static_cast<std::size_t>(k)]);
    for (std::size_t i = static_cast<std::size_t>(k) + 1; i <= 100; ++i) plain[i - 1] = plain[i];
    ExpectSame(plain, ring);
  }
}

// The list compares by position, not by the layout of the ring.
TEST(ValueRing, ListsWithTheSameEntriesCompareEqualWhateverTheirBase) {
  ValueList pushed{};
  for (int i = 0; i < 101; ++i) pushed.PushFront(0.0);  // base moved, entries all zero
  EXPECT_EQ(pushed, ValueList{});
  pushed[100] = 1.0;
  EXPECT_FALSE(pushed == ValueList{});
}

}  // namespace
}  // namespace tarnex::formula
