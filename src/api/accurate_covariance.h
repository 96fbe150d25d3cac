// The accurate covariance of a formula fit. The engine's derivatives of a
// formula are forward differences, which limit the covariance to five or six
// correct digits. Here the curvature is recomputed from Richardson-extrapolated
// central differences of the same formula, evaluated by the library's evaluator
// on the fit's own engine; the parameters are polished with Gauss-Newton steps
// on it, and the covariance is taken from its inverse. A point model with a
// gradient of its own (an expression, a formula's program differentiated) and
// a built-in model with its analytic derivatives are polished the same way on
// those: the engine's stop rule settles a little short of the minimum, and the
// Gauss-Newton steps take it the rest. Keeps nothing between calls: every
// model value comes from the engine it is given.
#ifndef TARNEX_API_ACCURATE_COVARIANCE_H_
#define TARNEX_API_ACCURATE_COVARIANCE_H_

#include <optional>

#include "api/engine.h"
#include "api/fit_data.h"
#include "api/small_matrix.h"

namespace tarnex::api {

struct AccurateFit {
  ParameterVector p;        // the polished parameters
  double chi_square = 0.0;  // at p
  SquareMatrix covariance;  // in natural parameter order; zero in rows of fixed ones
  bool moved = false;       // at least one Gauss-Newton step was taken
  bool settled = false;     // the last step promised less than the polish tolerance
};

// The curvature (fitted rows and columns), gradient and chi-square at the
// start of a polish where the fit's own passes already summed them on the
// engine's point model: what the polish's first pass would sum, bit for bit.
struct KnownSums {
  const SquareMatrix& curvature;
  const double* gradient;  // of the fitted parameters, in selection order
  double chi_square;
};

// Polishes p with Gauss-Newton steps on accurate derivatives and returns the
// covariance there. The polish stops when a full step promises less than
// kPolishTolerance x tolerance x chi-square + floor; a step is shortened
// where it does not lower chi-square, unless it promised no more than
// rounding (chi-square's own rounding error): such a step is tried whole and
// taken unless chi-square rises by more than rounding. Nothing when the accurate
// derivatives fail (the model fails near p, or the curvature is not positive
// definite). known, where given, stands for the first pass.
std::optional<AccurateFit> PolishWithAccurateDerivatives(Engine& engine, const FitData& data,
                                                         const ParameterVector& p,
                                                         double tolerance, double floor,
                                                         double rounding,
                                                         const KnownSums* known = nullptr);

}  // namespace tarnex::api

#endif  // TARNEX_API_ACCURATE_COVARIANCE_H_
