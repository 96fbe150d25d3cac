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
  std::array<double, 400> curvature{};  // lower triangle, column-major, ld 20
  std::array<double, 20> gradient{};
  double chi_square = 0.0;
};

template <class Kernel>
void FloorPass(const Problem& problem, const double* p, FloorSums& sums) {
  const int n = problem.n;
  const int points = static_cast<int>(problem.x.size());
  for (int j = 0; j < n; ++j) {
    sums.gradient[j] = 0.0;
    for (int k = 0; k <= j; ++k) sums.curvature[k * 20 + j] = 0.0;
  }
  double chi_square = 0.0;
  std::array<double, 20> row;
  for (int i = 0; i < points; ++i) {
    const double f = Kernel::Row(problem.x[i], p, n, row.data());
    const double w = 1.0 / (problem.sigma[i] * problem.sigma[i]);
    const double r = problem.y[i] - f;
    for (int j = 0; j < n; ++j) {
      const double t = row[j] * w;
      for (int k = 0; k <= j; ++k) sums.curvature[k * 20 + j] += t * row[k];
      sums.gradient[j] += r * t;
    }
    chi_square += (r * r) * w;
  }
  sums.chi_square = chi_square;
}

inline void FloorPass(const Problem& problem, const double* p, FloorSums& sums) {
  WithKernel(problem.kernel, [&](auto kernel) {
    FloorPass<decltype(kernel)>(problem, p, sums);
  });
}

}  // namespace bench

#endif  // TARNEX_BENCH_FLOOR_KERNEL_H_
