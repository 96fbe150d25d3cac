// The floor kernel: the least work one Levenberg-Marquardt iteration has to do.
// One pass over the data computing, per point, the model value, the derivative
// row, the weight 1 / sigma^2, the lower triangle of J'WJ and the vector J'Wr,
// plus chi-square; the model inlined, no selection list, no call per point.
#ifndef TARNEX_BENCH_FLOOR_KERNEL_H_
#define TARNEX_BENCH_FLOOR_KERNEL_H_

#include <array>

#include "problems.h"

namespace bench {

struct FloorSums {
  std::array<double, 210> lower{};  // lower triangle with the diagonal, row by row
  std::array<double, 20> gradient{};
  double chi_square = 0.0;
};

// The sums stay in locals during the loop (the triangle packed, so that a
// row's terms lie side by side) and are stored once at the end. kCount is the
// parameter count where it is known when the loop is compiled (up to six, as
// the engine's own loop: the loops over the row are then unrolled whole, so
// that the sums stay in registers), or 0.
template <class Kernel, int kCount>
void FloorPass(const Problem& problem, const double* p, FloorSums& sums) {
  const int n = kCount > 0 ? kCount : problem.n;
  const int points = static_cast<int>(problem.x.size());
  const double* x = problem.x.data();
  const double* y = problem.y.data();
  const double* s = problem.sigma.data();
  std::array<double, 210> lower{};
  std::array<double, 20> gradient{};
  std::array<double, 20> row{};
  double chi_square = 0.0;
  for (int i = 0; i < points; ++i) {
    const double f = Kernel::Row(x[i], p, n, row.data());
    const double w = 1.0 / (s[i] * s[i]);
    const double r = y[i] - f;
    double* triangle = lower.data();
#pragma GCC unroll 6
    for (int j = 0; j < n; ++j) {
      const double t = row[j] * w;
#pragma GCC unroll 6
      for (int k = 0; k <= j; ++k) triangle[k] += t * row[k];
      triangle += j + 1;
      gradient[j] += r * t;
    }
    chi_square += (r * r) * w;
  }
  sums.lower = lower;
  sums.gradient = gradient;
  sums.chi_square = chi_square;
}

inline void FloorPass(const Problem& problem, const double* p, FloorSums& sums) {
  WithKernel(problem.kernel, [&](auto kernel) {
    using Kernel = decltype(kernel);
    switch (problem.n) {
      case 1: FloorPass<Kernel, 1>(problem, p, sums); break;
      case 2: FloorPass<Kernel, 2>(problem, p, sums); break;
      case 3: FloorPass<Kernel, 3>(problem, p, sums); break;
      case 4: FloorPass<Kernel, 4>(problem, p, sums); break;
      case 5: FloorPass<Kernel, 5>(problem, p, sums); break;
      case 6: FloorPass<Kernel, 6>(problem, p, sums); break;
      default: FloorPass<Kernel, 0>(problem, p, sums); break;
    }
  });
}

}  // namespace bench

#endif  // TARNEX_BENCH_FLOOR_KERNEL_H_
