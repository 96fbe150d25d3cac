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

// One point's terms of the sums: the row j of the triangle gains
// row[j] w row[k] for k <= j, the gradient r w row[j], chi-square r^2 w. n is
// kCount where the parameter count is known when the loop is compiled (up to
// six, as the engine's own loop: the loops over the row are then unrolled
// whole, so that the sums stay in registers), or 0.
template <int kCount>
inline void AddPoint(const double* row, int n, double w, double r, double* lower,
                     double* gradient, double& chi_square) {
  if constexpr (kCount > 0) n = kCount;
  double* triangle = lower;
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

// Calls pass.template operator()<kCount> with kCount the parameter count n
// where the loops have a version of their own for it, else 0.
template <class Pass>
inline void WithCount(int n, Pass pass) {
  switch (n) {
    case 1: pass.template operator()<1>(); break;
    case 2: pass.template operator()<2>(); break;
    case 3: pass.template operator()<3>(); break;
    case 4: pass.template operator()<4>(); break;
    case 5: pass.template operator()<5>(); break;
    case 6: pass.template operator()<6>(); break;
    default: pass.template operator()<0>(); break;
  }
}

// The sums stay in locals during the loop (the triangle packed, so that a
// row's terms lie side by side) and are stored once at the end.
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
    AddPoint<kCount>(row.data(), n, w, y[i] - f, lower.data(), gradient.data(), chi_square);
  }
  sums.lower = lower;
  sums.gradient = gradient;
  sums.chi_square = chi_square;
}

inline void FloorPass(const Problem& problem, const double* p, FloorSums& sums) {
  WithKernel(problem.kernel, [&](auto kernel) {
    using Kernel = decltype(kernel);
    WithCount(problem.n,
              [&]<int kCount>() { FloorPass<Kernel, kCount>(problem, p, sums); });
  });
}

}  // namespace bench

#endif  // TARNEX_BENCH_FLOOR_KERNEL_H_
