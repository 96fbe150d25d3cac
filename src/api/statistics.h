// The statistics of a fitted result that papers ask for: Student's t quantile
// for the confidence intervals, the probability of the chi-square, the
// coefficient of determination and the derived table of peaks. Quantiles and
// the incomplete gamma function come from Boost.Math. Keeps nothing between calls.
#ifndef TARNEX_API_STATISTICS_H_
#define TARNEX_API_STATISTICS_H_

#include <span>
#include <vector>

#include "tarnex/fit.h"

namespace tarnex::api {

// The 97.5 % quantile of Student's t with dof degrees of freedom; NaN for dof < 1.
double StudentT975(int dof);

// Q(dof / 2, chi_square / 2): the probability of a chi-square at least this
// large; NaN for dof < 1 or a chi-square that is negative or not finite.
double ChiSquareProbability(double chi_square, int dof);

// 1 - sum (y - fit)^2 / sum (y - mean y)^2; NaN when the y are all the same or
// a model value is not finite.
double RSquared(std::span<const double> y, std::span<const double> fit);

// The peaks of a Gaussian or Lorentzian sum from the parameters and the
// covariance of `result`; empty for the other models.
std::vector<Peak> Peaks(const FitResult& result);

}  // namespace tarnex::api

#endif  // TARNEX_API_STATISTICS_H_
