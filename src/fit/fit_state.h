// The fit state of MRQMIN, carried from one call of a fit to the next, and the
// working vectors of the fitting engine that a later call can observe.
#ifndef TARNEX_FIT_FIT_STATE_H_
#define TARNEX_FIT_FIT_STATE_H_

#include <array>

#include "ground/limits.h"

namespace tarnex::fit {

struct FitState {
  double previous_chi_square;                  // chi-square at the current best p
  std::array<double, kMaxParameters> gradient; // g(1..m) at the best p, selection-list order
  std::array<double, kMaxParameters> trial;    // q(1..n), where a step is tried; unfitted
                                               // entries as copied from p at the start
  std::array<double, kMaxParameters> step;     // d(1..m): rhs, then step, then trial gradient
  // D(1..n) of the last model evaluation of LMCURV. Models 5 and 6 write only
  // D(1) and D(2), so a fit of theirs that names a third parameter sees what an
  // earlier evaluation left there (0.0 after loading).
  std::array<double, kMaxParameters> derivatives;
};

}  // namespace tarnex::fit

#endif  // TARNEX_FIT_FIT_STATE_H_
