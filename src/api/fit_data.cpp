// Chi-square of a fit's data at given parameters, on the fit's engine.
// Keeps nothing between calls.
#include "api/fit_data.h"

namespace tarnex::api {

std::optional<double> ChiSquare(Engine& engine, const FitData& data, ParameterVector& p) {
  double chi_square = 0.0;
  for (int16_t i = 0; i < data.points; ++i) {
    double value = 0.0;
    if (engine.Value(i, data.x[i], p, data.n, &value) != 0) return std::nullopt;
    const double w = data.Weight(i);
    const double r = data.y[i] - value;
    chi_square = chi_square + (r * r) * w;
  }
  return chi_square;
}

}  // namespace tarnex::api
