// Richardson-extrapolated central differences: the derivative of a function of
// one parameter from three central differences (steps h, h/2, h/4), so that the
// h^2 and h^4 error terms cancel. The relative step is small enough for a
// location parameter a hundred times its width (a peak centre), large enough
// that rounding costs no more than some 1e-12 of a rate or an amplitude. Used
// for the accurate covariance of a formula and for a callable model without a
// gradient. Keeps nothing between calls.
#ifndef TARNEX_API_RICHARDSON_H_
#define TARNEX_API_RICHARDSON_H_

#include <cmath>
#include <optional>

namespace tarnex::api {

inline constexpr double kRichardsonStep = 1e-4;  // relative step of the widest difference

// value_at(t) gives the function at the parameter value t, or nothing where it fails.
template <class ValueAt>
std::optional<double> RichardsonDerivative(ValueAt&& value_at, double at) {
  auto central = [&](double h) -> std::optional<double> {
    const double up = at + h;
    const double down = at - h;
    const std::optional<double> high = value_at(up);
    const std::optional<double> low = value_at(down);
    if (!high || !low) return std::nullopt;
    return (*high - *low) / (up - down);
  };
  const double h = at != 0.0 ? kRichardsonStep * std::abs(at) : kRichardsonStep;
  const std::optional<double> d1 = central(h);
  const std::optional<double> d2 = central(0.5 * h);
  const std::optional<double> d3 = central(0.25 * h);
  if (!d1 || !d2 || !d3) return std::nullopt;
  const double r1 = (4.0 * *d2 - *d1) / 3.0;
  const double r2 = (4.0 * *d3 - *d2) / 3.0;
  return (16.0 * r2 - r1) / 15.0;
}

}  // namespace tarnex::api

#endif  // TARNEX_API_RICHARDSON_H_
