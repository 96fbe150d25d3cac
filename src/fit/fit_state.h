// The fit state of MRQMIN, carried from one call of a fit to the next, and the
// working vectors of the fitting engine.
#ifndef TARNEX_FIT_FIT_STATE_H_
#define TARNEX_FIT_FIT_STATE_H_

#include <array>

#include "frame/limits.h"

namespace tarnex::fit {

struct FitState {
  double previous_chi_square;                  // chi-square at the current best p
  std::array<double, kMaxParameters> gradient; // g(1..m), selection-list order
  std::array<double, kMaxParameters> trial;    // q(1..n), where a step is tried
  std::array<double, kMaxParameters> step;     // d(1..m): rhs, step, trial gradient
};

}  // namespace tarnex::fit

#endif  // TARNEX_FIT_FIT_STATE_H_
