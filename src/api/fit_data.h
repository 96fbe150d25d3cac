// The data of one fit as its session and the accurate covariance read them:
// the points with their sigmas, the parameter count and the fitted selection,
// and chi-square summed in the engine's order. Keeps nothing between calls; the
// arrays it points to belong to the problem or to the session.
#ifndef TARNEX_API_FIT_DATA_H_
#define TARNEX_API_FIT_DATA_H_

#include <array>
#include <cstdint>
#include <optional>

#include "api/engine.h"
#include "ground/limits.h"

namespace tarnex::api {

struct FitData {
  const double* x = nullptr;
  const double* y = nullptr;
  const double* sigma = nullptr;  // never null: unit sigmas when the problem has none
  int16_t points = 0;
  int16_t n = 0;                  // parameters p(1..n)
  int16_t m = 0;                  // fitted ones, p(selection[0..m-1])
  std::array<int16_t, kMaxParameters> selection{};
  // Bounds of p(k) at [k - 1]; infinite where there are none.
  bool bounded = false;
  std::array<double, kMaxParameters> lower{};
  std::array<double, kMaxParameters> upper{};

  double Weight(int i) const { return 1.0 / (sigma[i] * sigma[i]); }
  int Selected(int j) const { return selection[static_cast<std::size_t>(j)]; }  // zero-based j
};

// Chi-square at p, summed in the engine's order. Nothing when the model fails.
std::optional<double> ChiSquare(Engine& engine, const FitData& data, ParameterVector& p);

}  // namespace tarnex::api

#endif  // TARNEX_API_FIT_DATA_H_
