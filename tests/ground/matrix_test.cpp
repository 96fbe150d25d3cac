// The one-based, column-major index arithmetic of the interface matrices.
#include "ground/matrix.h"

#include <gtest/gtest.h>

namespace tarnex {
namespace {

TEST(Matrix, ElementRowColIsNumberColMinusOneTimesLdPlusRow) {
  EXPECT_EQ(Index(1, 1), 0u);
  EXPECT_EQ(Index(2, 1), 1u);
  EXPECT_EQ(Index(1, 2), 20u);
  EXPECT_EQ(Index(20, 20), 399u);
  EXPECT_EQ(Index(3, 2, 5), 7u);
}

}  // namespace
}  // namespace tarnex
