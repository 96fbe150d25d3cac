// LMCOVS: spreads the covariance of the fitted parameters into the covariance
// of all parameters, in natural parameter order, in place.
#ifndef TARNEX_FIT_LMCOVS_H_
#define TARNEX_FIT_LMCOVS_H_

#include <cstdint>

namespace tarnex {

// On entry the diagonal and upper part of the leading m x m block of v hold the
// covariance of parameters selection(1..m), in that order; on return the leading
// n x n block holds the symmetric covariance of parameters 1..n, with zero rows
// and columns for the parameters outside the selection. m = 0 gives the zero
// matrix. ld >= n; selection(1..m) are distinct indices in 1..n.
void LMCOVS(double* v, int16_t ld, int16_t n, const int16_t* selection, int16_t m);

}  // namespace tarnex

#endif  // TARNEX_FIT_LMCOVS_H_
