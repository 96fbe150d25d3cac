// VLINS and VLDEL on a list holding a0 = 0, a1 = 1, ..., a100 = 100.
#include "formula/value_list.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace tarnex::formula {
namespace {

// Each entry equals its own position, so after a move the value found shows where it came from.
ValueList Numbered() {
  ValueList list{};
  for (std::size_t i = 0; i < list.size(); ++i) list[i] = static_cast<double>(i);
  return list;
}

TEST(VLINS, PushesEntriesUpAndLosesTheLast) {
  ValueList list = Numbered();
  VLINS(list, -1.0, 0);
  EXPECT_EQ(list[0], -1.0);
  // Position 1 now holds 0 and position 100 holds 99; the old 100 has dropped off.
  for (std::size_t i = 1; i < list.size(); ++i) EXPECT_EQ(list[i], static_cast<double>(i - 1));
}

TEST(VLINS, AtTheLastPositionChangesOnlyThatPosition) {
  ValueList list = Numbered();
  VLINS(list, -1.0, 100);
  EXPECT_EQ(list[100], -1.0);
  for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(list[i], static_cast<double>(i));
}

TEST(VLDEL, ClosesTheGapAndRepeatsTheLastEntry) {
  ValueList list = Numbered();
  double removed = 0.0;
  VLDEL(list, removed, 1);
  EXPECT_EQ(removed, 1.0);
  EXPECT_EQ(list[0], 0.0);
  // Stops before position 100, which has no higher neighbour to take a value from.
  for (std::size_t i = 1; i < 100; ++i) EXPECT_EQ(list[i], static_cast<double>(i + 1));
  EXPECT_EQ(list[99], 100.0);
  EXPECT_EQ(list[100], 100.0);
}

TEST(VLDEL, AtTheLastPositionMovesNothing) {
  ValueList list = Numbered();
  double removed = 0.0;
  VLDEL(list, removed, 100);
  EXPECT_EQ(removed, 100.0);
  // The removed entry is copied out but also stays in place.
  EXPECT_EQ(list, Numbered());
}

TEST(ValueList, PositionsOutsideTheListChangeNothing) {
  ValueList list = Numbered();
  // Neither 0 nor an entry of the list, so the 0.0 expected below shows that VLDEL writes its
  // output even for a position outside.
  double removed = -5.0;
  VLINS(list, -1.0, 101);
  VLINS(list, -1.0, -1);
  VLDEL(list, removed, 101);
  EXPECT_EQ(removed, 0.0);
  EXPECT_EQ(list, Numbered());
}

}  // namespace
}  // namespace tarnex::formula
