// LMCOVS: the fitted block spread into natural parameter order, for several
// selections; what the entry holds below the diagonal and outside the fitted
// block does not matter; nothing outside the n x n block is written.
#include "fit/lmcovs.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "ground/matrix.h"

namespace tarnex {
namespace {

using Matrix = std::array<double, 400>;

TEST(Lmcovs, WorkedExampleWithOneParameterLeftOut) {
  // n = 3, m = 2, L = 3, 1, 2 with entry values a, b, c at (1,1), (1,2), (2,2).
  const double a = 1.5, b = -0.25, c = 4.0;
  Matrix v;
  v.fill(99.0);
  At(v.data(), 1, 1) = a;
  At(v.data(), 1, 2) = b;
  At(v.data(), 2, 2) = c;
  const int16_t selection[] = {3, 1, 2};
  LMCOVS(v.data(), 20, 3, selection, 2);
  const double expected[3][3] = {{c, 0, b}, {0, 0, 0}, {b, 0, a}};
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(At(v.data(), i, j), expected[i - 1][j - 1]);
  }
}

struct SpreadCase {
  int16_t n;
  std::vector<int16_t> selection;  // the fitted part, L(1..m)
};

const SpreadCase kSpreads[] = {
    {1, {1}},          {3, {1, 2, 3}},    {3, {3, 2, 1}},       {4, {4, 2, 1}},
    {5, {2, 5}},       {5, {5}},          {6, {6, 1, 4, 3, 2, 5}}, {20, {20, 1, 7, 13}},
    {20, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
};

// Expected from the definition: V(L(j), L(k)) = V(L(k), L(j)) = entry (j, k) for
// j <= k, and 0.0 everywhere else in the n x n block.
TEST(Lmcovs, SpreadsTheUpperFittedBlockToNaturalOrder) {
  for (const SpreadCase& c : kSpreads) {
    const auto m = static_cast<int16_t>(c.selection.size());
    SCOPED_TRACE(testing::Message() << "n " << c.n << ", m " << m);
    Matrix entry;
    for (std::size_t i = 0; i < entry.size(); ++i) entry[i] = 1000.0 + static_cast<double>(i);
    Matrix v = entry;
    LMCOVS(v.data(), 20, c.n, c.selection.data(), m);

    Matrix expected = entry;
    for (int i = 1; i <= c.n; ++i) {
      for (int j = 1; j <= c.n; ++j) At(expected.data(), i, j) = 0.0;
    }
    for (int j = 1; j <= m; ++j) {
      for (int k = j; k <= m; ++k) {
        const int pj = c.selection[j - 1], pk = c.selection[k - 1];
        At(expected.data(), pj, pk) = At(entry.data(), j, k);
        At(expected.data(), pk, pj) = At(entry.data(), j, k);
      }
    }
    EXPECT_EQ(v, expected);  // outside the n x n block: untouched
  }
}

TEST(Lmcovs, NothingFittedGivesTheZeroMatrix) {
  Matrix v;
  v.fill(5.0);
  const int16_t selection[] = {2, 1, 3};
  LMCOVS(v.data(), 20, 3, selection, 0);
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(At(v.data(), i, j), 0.0);
  }
  EXPECT_EQ(At(v.data(), 4, 1), 5.0);
}

}  // namespace
}  // namespace tarnex
