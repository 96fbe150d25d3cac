// The contestants built into this binary; a peer is listed only when its
// library was found when the benchmark was configured.
#include <memory>

#include "fitters.h"
#include "peers/residuals.h"

namespace bench {

// Recomputes chi-square from the kernel's own values at p, so end points from different
// contestants are measured alike, whatever sum each one reports. p must hold problem.n values. A
// point with y = 5, model value 3 and sigma 0.5 has w = 4 and r = 2, and adds 16.
double ChiSquare(const Problem& problem, const double* p) {
  return WithKernel(problem.kernel, [&](auto kernel) {
    double sum = 0.0;
    for (size_t i = 0; i < problem.x.size(); ++i) {
      const double w = 1.0 / (problem.sigma[i] * problem.sigma[i]);
      const double r = problem.y[i] - decltype(kernel)::Value(problem.x[i], p, problem.n);
      sum += (r * r) * w;
    }
    return sum;
  });
}

const std::vector<Contestant>& Contestants() {
  // Built on the first call and kept for the run. The order matters: RegisterFits in main.cpp
  // takes the first result as the library's end point, so "tarnex" stays at the front. Captureless
  // lambdas fix the extra flag and still convert to the plain function pointer in make.
  static const std::vector<Contestant> contestants = {
      {"tarnex", Contestant::Kind::kExported, MakeMrqminFitter},
#ifdef TARNEX_BENCH_HAVE_API
      {"tarnex-api", Contestant::Kind::kApi, [](const Problem& p) { return MakeApiFitter(p, false); }},
      {"tarnex-api-legacy", Contestant::Kind::kApi,
       [](const Problem& p) { return MakeApiFitter(p, true); }},
#endif
#ifdef TARNEX_BENCH_HAVE_GSL
      {"gsl-qr", Contestant::Kind::kPeer, [](const Problem& p) { return MakeGslFitter(p, false); }},
      {"gsl-chol", Contestant::Kind::kPeer, [](const Problem& p) { return MakeGslFitter(p, true); }},
      {"gsl-accel", Contestant::Kind::kPeer, MakeGslAcceleratedFitter},
#endif
#ifdef TARNEX_BENCH_HAVE_MINPACK
      {"minpack", Contestant::Kind::kPeer, MakeMinpackFitter},
#endif
#ifdef TARNEX_BENCH_HAVE_EIGEN
      {"eigen", Contestant::Kind::kPeer, MakeEigenFitter},
#endif
#ifdef TARNEX_BENCH_HAVE_CERES
      {"ceres", Contestant::Kind::kPeer, MakeCeresFitter},
#endif
  };
  return contestants;
}

}  // namespace bench
