// What every peer is given: weighted residuals r(i) = (f(x(i)) - y(i)) / s(i)
// and their Jacobian, from the same kernels as the floor kernel, with the
// reciprocal sigmas computed once when the peer is set up.
#ifndef TARNEX_BENCH_PEERS_RESIDUALS_H_
#define TARNEX_BENCH_PEERS_RESIDUALS_H_

#include <vector>

#include "problems.h"

namespace bench {

struct Residuals {
  explicit Residuals(const Problem& p) : problem(p), inverse_sigma(p.x.size()) {
    for (size_t i = 0; i < p.x.size(); ++i) inverse_sigma[i] = 1.0 / p.sigma[i];
  }
  int points() const { return static_cast<int>(problem.x.size()); }

  // r(i) into r[i * stride].
  template <class Kernel>
  void Values(const double* p, double* r, int stride = 1) const {
    const int n = problem.n;
    for (int i = 0; i < points(); ++i) {
      r[i * stride] = (Kernel::Value(problem.x[i], p, n) - problem.y[i]) * inverse_sigma[i];
    }
  }
  void Values(const double* p, double* r, int stride = 1) const {
    WithKernel(problem.kernel, [&](auto k) { Values<decltype(k)>(p, r, stride); });
  }

  // dr(i)/dp(j) into jac[i * row_stride + j * column_stride].
  template <class Kernel>
  void Jacobian(const double* p, double* jac, int row_stride, int column_stride) const {
    const int n = problem.n;
    double row[20] = {};
    for (int i = 0; i < points(); ++i) {
      Kernel::Row(problem.x[i], p, n, row);
      double* out = jac + static_cast<long>(i) * row_stride;
      for (int j = 0; j < n; ++j) out[static_cast<long>(j) * column_stride] = row[j] * inverse_sigma[i];
    }
  }
  void Jacobian(const double* p, double* jac, int row_stride, int column_stride) const {
    WithKernel(problem.kernel,
               [&](auto k) { Jacobian<decltype(k)>(p, jac, row_stride, column_stride); });
  }

  // Residuals and Jacobian in one pass, for the peers that ask for both at once.
  template <class Kernel>
  void Both(const double* p, double* r, double* jac, int row_stride, int column_stride) const {
    const int n = problem.n;
    double row[20] = {};
    for (int i = 0; i < points(); ++i) {
      const double f = Kernel::Row(problem.x[i], p, n, row);
      r[i] = (f - problem.y[i]) * inverse_sigma[i];
      double* out = jac + static_cast<long>(i) * row_stride;
      for (int j = 0; j < n; ++j) out[static_cast<long>(j) * column_stride] = row[j] * inverse_sigma[i];
    }
  }
  void Both(const double* p, double* r, double* jac, int row_stride, int column_stride) const {
    WithKernel(problem.kernel,
               [&](auto k) { Both<decltype(k)>(p, r, jac, row_stride, column_stride); });
  }

  const Problem& problem;
  std::vector<double> inverse_sigma;
};

// Chi-square of a parameter vector, summed as the library sums it, so that the
// table compares the end points and not the peers' ways of adding.
double ChiSquare(const Problem& problem, const double* p);

}  // namespace bench

#endif  // TARNEX_BENCH_PEERS_RESIDUALS_H_
