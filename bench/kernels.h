// The benchmark's model kernels: the model value and its derivative row at one
// abscissa, written out for the compiler to inline. The peers' residuals and
// Jacobians and the floor kernel are all built on these, so every contestant
// evaluates the same functions. The kernels of the built-in models perform the
// operations of the library's models in the same order (the clamps included),
// so the problems are the same problems and not approximations of them.
#ifndef TARNEX_BENCH_KERNELS_H_
#define TARNEX_BENCH_KERNELS_H_

#include <cmath>
#include <utility>

namespace bench {

enum class KernelKind { kGauss, kExp, kLine, kPoly, kRational };

// Sum of Gaussians p(i) * exp(-((x - p(i+1)) / p(i+2))^2) plus the offset p(n).
struct GaussKernel {
  static double Value(double x, const double* p, int n) {
    double y = 0.0;
    for (int i = 0; i + 2 < n; i += 3) {
      double a = (x - p[i + 1]) / p[i + 2];
      if (a > 20.0) a = 20.0;
      if (a < -20.0) a = -20.0;
      y = p[i] * std::exp(-(a * a)) + y;
    }
    return p[n - 1] + y;
  }
  static double Row(double x, const double* p, int n, double* d) {
    double y = 0.0;
    for (int i = 0; i + 2 < n; i += 3) {
      double a = (x - p[i + 1]) / p[i + 2];
      if (a > 20.0) a = 20.0;
      if (a < -20.0) a = -20.0;
      const double e = std::exp(-(a * a));
      const double f = p[i] * e;
      const double t = (f * a) * 2.0;
      y = f + y;
      d[i] = e;
      d[i + 1] = t / p[i + 2];
      d[i + 2] = (t * a) / p[i + 2];
    }
    d[n - 1] = 1.0;
    return p[n - 1] + y;
  }
};

// Sum of exponentials p(i) * exp(-p(i+1) * x) plus the offset p(n).
struct ExpKernel {
  static double Value(double x, const double* p, int n) {
    double y = 0.0;
    for (int i = 0; i + 1 < n; i += 2) {
      double a = -(p[i + 1] * x);
      if (a > 20.0) a = 20.0;
      if (a < -20.0) a = -20.0;
      y = p[i] * std::exp(a) + y;
    }
    return p[n - 1] + y;
  }
  static double Row(double x, const double* p, int n, double* d) {
    double y = 0.0;
    for (int i = 0; i + 1 < n; i += 2) {
      double a = -(p[i + 1] * x);
      if (a > 20.0) a = 20.0;
      if (a < -20.0) a = -20.0;
      const double e = std::exp(a);
      y = p[i] * e + y;
      d[i] = e;
      d[i + 1] = -((p[i] * x) * e);
    }
    d[n - 1] = 1.0;
    return p[n - 1] + y;
  }
};

// Straight line p(1) * x + p(2).
struct LineKernel {
  static double Value(double x, const double* p, int) { return p[0] * x + p[1]; }
  static double Row(double x, const double* p, int, double* d) {
    d[0] = x;
    d[1] = 1.0;
    return p[0] * x + p[1];
  }
};

// Polynomial p(n) + p(1) x + ... + p(n-1) x^(n-1), each power from pow() as the
// library's model takes it.
struct PolyKernel {
  static double Value(double x, const double* p, int n) {
    double y = p[n - 1];
    for (int i = 1; i < n; ++i) y = p[i - 1] * std::pow(x, static_cast<double>(i)) + y;
    return y;
  }
  static double Row(double x, const double* p, int n, double* d) {
    double y = p[n - 1];
    d[n - 1] = 1.0;
    for (int i = 1; i < n; ++i) {
      d[i - 1] = std::pow(x, static_cast<double>(i));
      y = p[i - 1] * d[i - 1] + y;
    }
    return y;
  }
};

// Quadratic over quadratic, (b1 + b2 x + b3 x^2) / (1 + b4 x + b5 x^2).
struct RationalKernel {
  static double Value(double x, const double* p, int) {
    return ((p[2] * x + p[1]) * x + p[0]) / ((p[4] * x + p[3]) * x + 1.0);
  }
  static double Row(double x, const double* p, int, double* d) {
    const double num = (p[2] * x + p[1]) * x + p[0];
    const double inv = 1.0 / ((p[4] * x + p[3]) * x + 1.0);
    const double f = num * inv;
    d[0] = inv;
    d[1] = x * inv;
    d[2] = x * x * inv;
    d[3] = -f * x * inv;
    d[4] = -f * x * x * inv;
    return f;
  }
};

// Calls body(kernel) with the kernel type of `kind`, so that code templated on
// the kernel gets the model inlined.
template <class Body>
decltype(auto) WithKernel(KernelKind kind, Body&& body) {
  switch (kind) {
    case KernelKind::kGauss: return std::forward<Body>(body)(GaussKernel{});
    case KernelKind::kExp: return std::forward<Body>(body)(ExpKernel{});
    case KernelKind::kLine: return std::forward<Body>(body)(LineKernel{});
    case KernelKind::kPoly: return std::forward<Body>(body)(PolyKernel{});
    case KernelKind::kRational: break;
  }
  return std::forward<Body>(body)(RationalKernel{});
}

}  // namespace bench

#endif  // TARNEX_BENCH_KERNELS_H_
