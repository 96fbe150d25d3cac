// LMSOLV: Gauss-Jordan elimination with full pivoting, in place. The inverse is
// built in the storage of the matrix, its columns in pivot order until the last
// step puts them back. The pivot bookkeeping is rebuilt on every call. Orders 1
// to 6 have loops of their own.
#include "fit/lmsolv.h"

#include <array>
#include <cmath>
#include <utility>

#include "ground/matrix.h"

namespace tarnex {
namespace {

struct Pivot {
  int row;
  int col;
};

using UseCounts = std::array<int16_t, kMaxSolveOrder + 1>;  // one-based

// kOrder: the order n where it is known when the loops are compiled (small
// systems get loops of their own, unrolled whole, with the same operations in
// the same order), or 0.

// The largest remaining element; among equal magnitudes the last one met, row by
// row and column by column, wins. The first candidate is the fallback, so that a
// search in which no comparison holds (all candidates NaN) still picks an
// element of the remaining block.
template <int kOrder>
Pivot SearchPivot(const double* a, int n, int ld, const UseCounts& use) {
  if constexpr (kOrder > 0) n = kOrder;
  Pivot pivot{0, 0};
  double largest = 0.0;
#pragma GCC unroll 6
  for (int j = 1; j <= n; ++j) {
    if (use[j] == 1) continue;
#pragma GCC unroll 6
    for (int k = 1; k <= n; ++k) {
      if (use[k] != 0) continue;
      if (pivot.row == 0) pivot = {j, k};
      const double magnitude = std::fabs(At(a, j, k, ld));
      if (magnitude >= largest) {
        largest = magnitude;
        pivot = {j, k};
      }
    }
  }
  return pivot;
}

template <int kOrder>
void SwapRows(double* m, int r1, int r2, int cols, int ld) {
  if constexpr (kOrder > 0) cols = kOrder;
#pragma GCC unroll 6
  for (int l = 1; l <= cols; ++l) std::swap(At(m, r1, l, ld), At(m, r2, l, ld));
}

template <int kOrder>
void SwapColumns(double* m, int c1, int c2, int rows, int ld) {
  if constexpr (kOrder > 0) rows = kOrder;
#pragma GCC unroll 6
  for (int l = 1; l <= rows; ++l) std::swap(At(m, l, c1, ld), At(m, l, c2, ld));
}

// Divides the pivot row by the pivot, the pivot element itself becoming the
// reciprocal: the inverse grows in place.
template <int kOrder>
void ScalePivotRow(double* a, double* b, int n, int q, int ld, int pc) {
  if constexpr (kOrder > 0) n = kOrder;
  const double reciprocal = 1.0 / At(a, pc, pc, ld);
  At(a, pc, pc, ld) = 1.0;
#pragma GCC unroll 6
  for (int l = 1; l <= n; ++l) At(a, pc, l, ld) *= reciprocal;
  for (int l = 1; l <= q; ++l) At(b, pc, l, ld) *= reciprocal;
}

// Clears the pivot column from every other row, in ascending row order.
template <int kOrder>
void EliminateColumn(double* a, double* b, int n, int q, int ld, int pc) {
  if constexpr (kOrder > 0) n = kOrder;
#pragma GCC unroll 6
  for (int r = 1; r <= n; ++r) {
    if (r == pc) continue;
    const double factor = At(a, r, pc, ld);
    At(a, r, pc, ld) = 0.0;
#pragma GCC unroll 6
    for (int l = 1; l <= n; ++l) At(a, r, l, ld) = At(a, r, l, ld) - At(a, pc, l, ld) * factor;
    for (int l = 1; l <= q; ++l) At(b, r, l, ld) = At(b, r, l, ld) - At(b, pc, l, ld) * factor;
  }
}

template <int kOrder>
ErrorCode Solve(double* a, int n, int ld, double* b, int q) {
  if constexpr (kOrder > 0) n = kOrder;
  UseCounts use{};
  std::array<Pivot, kMaxSolveOrder + 1> pivots;  // one-based, by elimination step
  for (int i = 1; i <= n; ++i) {
    const Pivot pivot = SearchPivot<kOrder>(a, n, ld, use);
    ++use[pivot.col];
    if (pivot.row != pivot.col) {
      SwapRows<kOrder>(a, pivot.row, pivot.col, n, ld);
      SwapRows<0>(b, pivot.row, pivot.col, q, ld);
    }
    pivots[i] = pivot;
    if (At(a, pivot.col, pivot.col, ld) == 0.0) return ErrorCode::kSingular;
    ScalePivotRow<kOrder>(a, b, n, q, ld, pivot.col);
    EliminateColumn<kOrder>(a, b, n, q, ld, pivot.col);
  }
  for (int l = n; l >= 1; --l) {
    if (pivots[l].row != pivots[l].col) {
      SwapColumns<kOrder>(a, pivots[l].row, pivots[l].col, n, ld);
    }
  }
  return ErrorCode::kOk;
}

}  // namespace

ErrorCode LMSOLV(double* a, int16_t n, int16_t ld, double* b, int16_t q) {
  switch (n) {
    case 1: return Solve<1>(a, n, ld, b, q);
    case 2: return Solve<2>(a, n, ld, b, q);
    case 3: return Solve<3>(a, n, ld, b, q);
    case 4: return Solve<4>(a, n, ld, b, q);
    case 5: return Solve<5>(a, n, ld, b, q);
    case 6: return Solve<6>(a, n, ld, b, q);
    default: return Solve<0>(a, n, ld, b, q);
  }
}

}  // namespace tarnex
