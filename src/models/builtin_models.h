// The seven built-in models of FUNCS, each a closed-form value with its partial
// derivatives. Kept between calls: nothing; every kernel writes each of its
// working values before it reads it.
//
// The kernels are inline so that LMCURV can pick one once per pass and run it in
// its point loop; FUNCS picks one per call. Both go through the same code, so the
// two ways into a model give the same bits. Parameters and derivatives are
// one-based in the comments: p(i) is p[i - 1].
#ifndef TARNEX_MODELS_BUILTIN_MODELS_H_
#define TARNEX_MODELS_BUILTIN_MODELS_H_

#include <cmath>
#include <cstdint>

#include "ground/codes.h"
#include "tarnex/model.h"

namespace tarnex::models {


// The model a model number selects; only valid for numbers up to 8.
constexpr Model SelectModel(int16_t model) {
  return model < 1 ? Model::kExponential : static_cast<Model>(model);
}

// The checks FUNCS makes before it writes anything: a model number above 8 is
// refused with code 3; a count that would reach past the caller's vectors with
// code 21 (below 1 for the sums and the polynomial, which read p(n) and write
// D(n); 3k + 2 for the triple models, whose last triple would start at n - 1;
// below 2 for models 5 and 6, which read p(1) and p(2) and write D(1) and D(2)
// whatever n is). Model 8 checks its own count.
[[nodiscard]] constexpr ErrorCode CheckModelCall(int16_t model, int16_t n) {
  if (model > kHighestModel) return ErrorCode::kBadModel;
  switch (SelectModel(model)) {
    case Model::kGaussian:
    case Model::kLorentzian:
      if (n % 3 == 2) return ErrorCode::kLimits;
      [[fallthrough]];
    case Model::kExponential:
    case Model::kPowerLaw:
    case Model::kPolynomial:
      return n < 1 ? ErrorCode::kLimits : ErrorCode::kOk;
    case Model::kInverseSquare:
    case Model::kLine:
      return n < 2 ? ErrorCode::kLimits : ErrorCode::kOk;
    case Model::kFormula:
      break;
  }
  return ErrorCode::kOk;
}

// Clamp of the exponent argument of models 1 and 3: the upper bound is applied
// first, then the lower one.
inline constexpr double kExponentClamp = 20.0;

inline double ClampExponent(double a) {
  if (a > kExponentClamp) a = kExponentClamp;
  if (a < -kExponentClamp) a = -kExponentClamp;
  return a;
}

// The scale c of the inverse-square model, a single-precision constant.
inline constexpr double kInverseSquareScale = 72.2997f;
static_assert(kInverseSquareScale == 72.2996978759765625);

// Every kernel has this shape: abscissa, parameters p(1..n), count n, the model
// value (written on success, and with the partial sum when model 4 fails) and
// the derivative vector D. It returns the code FUNCS reports.

// The frame of the group models 1 to 4: groups of kGroup consecutive parameters
// start at i = 1, 1 + kGroup, ... as long as i <= n - 1; each adds its term to
// the sum (term first) and writes its derivatives; then the offset p(n) is added
// and D(n) = 1.0, last, so that an offset shared with the last group ends as 1.0.
template <int kGroup, class Term>
[[nodiscard]] inline ErrorCode GroupSum(const double* p, int n, double& value, double* d,
                                        Term term) {
  double y = 0.0;
  for (int i = 1; i <= n - 1; i += kGroup) {
    if (!term(i, y)) {
      value = y;  // the earlier groups' sum, without the offset
      return ErrorCode::kBadModel;
    }
  }
  value = p[n - 1] + y;
  d[n - 1] = 1.0;
  return ErrorCode::kOk;
}

// Model 1: sum of p(i) * exp(-p(i+1) * x), plus p(n).
[[nodiscard]] inline ErrorCode ExponentialSum(double x, const double* p, int n, double& value,
                                              double* d) {
  return GroupSum<2>(p, n, value, d, [&](int i, double& y) {
    const double a = ClampExponent(-(p[i] * x));
    const double e = std::exp(a);
    y = p[i - 1] * e + y;
    d[i - 1] = e;
    d[i] = -((p[i - 1] * x) * e);
    return true;
  });
}

// Model 2: sum of p(i) * x^p(i+1), plus p(n). log(x) is taken once, and only
// when there is a pair; nothing guards a non-positive x.
[[nodiscard]] inline ErrorCode PowerLawSum(double x, const double* p, int n, double& value,
                                           double* d) {
  const double log_x = n >= 2 ? std::log(x) : 0.0;
  return GroupSum<2>(p, n, value, d, [&](int i, double& y) {
    const double power = std::pow(x, p[i]);
    y = p[i - 1] * power + y;
    d[i - 1] = power;
    d[i] = (p[i - 1] * log_x) * power;
    return true;
  });
}

// Model 3: sum of p(i) * exp(-((x - p(i+1)) / p(i+2))^2), plus p(n), with the
// clamped a = (x - p(i+1)) / p(i+2) used for the value and the derivatives.
[[nodiscard]] inline ErrorCode GaussianSum(double x, const double* p, int n, double& value,
                                           double* d) {
  return GroupSum<3>(p, n, value, d, [&](int i, double& y) {
    const double width = p[i + 1];
    const double a = ClampExponent((x - p[i]) / width);
    const double e = std::exp(-(a * a));
    const double f = p[i - 1] * e;
    const double t = (f * a) * 2.0;
    y = f + y;
    d[i - 1] = e;
    d[i] = t / width;
    d[i + 1] = (t * a) / width;
    return true;
  });
}

// Model 4: sum of p(i) * p(i+2) / (p(i+2)^2 + 4 (x - p(i+1))^2), plus p(n). A
// denominator of exactly 0.0 ends the call at that triple with code 3.
[[nodiscard]] inline ErrorCode LorentzianSum(double x, const double* p, int n, double& value,
                                             double* d) {
  return GroupSum<3>(p, n, value, d, [&](int i, double& y) {
    const double h = p[i - 1];
    const double w = p[i + 1];
    const double dist = x - p[i];
    const double q = w * w + (dist * dist) * 4.0;
    if (q == 0.0) return false;
    y = (w * h) / q + y;
    d[i - 1] = w / q;
    d[i] = (((dist * w) * h) * 8.0) / (q * q);
    d[i + 1] = (1.0 - ((w * w) * 2.0) / q) * (h / q);
    return true;
  });
}

// Model 5: (c p(1) / (x - p(2)))^2. Reads neither n nor D(3) onwards.
[[nodiscard]] inline ErrorCode InverseSquare(double x, const double* p, int /*n*/,
                                             double& value, double* d) {
  constexpr double c = kInverseSquareScale;
  const double dist = x - p[1];
  const double k = p[0] * c;
  value = (k / dist) * (k / dist);
  d[0] = (((c / dist) * (c / dist)) * p[0]) * 2.0;
  d[1] = ((k * k) * 2.0) / std::pow(dist, 3.0);
  return ErrorCode::kOk;
}

// Model 6: p(1) x + p(2). Reads neither n nor D(3) onwards.
[[nodiscard]] inline ErrorCode StraightLine(double x, const double* p, int /*n*/, double& value,
                                            double* d) {
  value = p[0] * x + p[1];
  d[0] = x;
  d[1] = 1.0;
  return ErrorCode::kOk;
}

// Model 7: p(n) + p(1) x + ... + p(n-1) x^(n-1), the terms added in ascending
// order of their power after the constant term.
[[nodiscard]] inline ErrorCode Polynomial(double x, const double* p, int n, double& value,
                                          double* d) {
  double y = p[n - 1];
  d[n - 1] = 1.0;
  for (int i = 1; i <= n - 1; ++i) {
    const double power = std::pow(x, static_cast<double>(i));
    d[i - 1] = power;
    y = p[i - 1] * power + y;
  }
  value = y;
  return ErrorCode::kOk;
}

using ModelKernel = ErrorCode (*)(double, const double*, int, double&, double*);

// The kernel of a built-in model; nullptr for the formula model.
constexpr ModelKernel BuiltinKernel(Model model) {
  switch (model) {
    case Model::kExponential: return ExponentialSum;
    case Model::kPowerLaw: return PowerLawSum;
    case Model::kGaussian: return GaussianSum;
    case Model::kLorentzian: return LorentzianSum;
    case Model::kInverseSquare: return InverseSquare;
    case Model::kLine: return StraightLine;
    case Model::kPolynomial: return Polynomial;
    case Model::kFormula: break;
  }
  return nullptr;
}

}  // namespace tarnex::models

#endif  // TARNEX_MODELS_BUILTIN_MODELS_H_
