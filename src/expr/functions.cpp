// The function table of model expressions: values and partial derivatives in
// closed form. The Voigt profile and its derivatives come from the Faddeeva
// function w(z) of libcerf, with w'(z) = -2 z w(z) + 2i/sqrt(pi).
#include "expr/functions.h"

#ifndef TARNEX_HAVE_CERF
#define TARNEX_HAVE_CERF 0
#endif

#if TARNEX_HAVE_CERF
#include <cerf.h>
#endif

#include <cmath>
#include <limits>
#include <numbers>

namespace tarnex::expr {
namespace {

constexpr double kFourLn2 = 4.0 * std::numbers::ln2;
constexpr double kTwoOverSqrtPi = 2.0 * std::numbers::inv_sqrtpi;
// sigma = fwhm / (2 sqrt(2 ln 2)) for a Gaussian of that full width at half maximum.
const double kSigmaPerFwhm = 1.0 / (2.0 * std::sqrt(2.0 * std::numbers::ln2));

double Exp(const double* a, double* d) { return d[0] = std::exp(a[0]); }
double Log(const double* a, double* d) { d[0] = 1.0 / a[0]; return std::log(a[0]); }
double Log10(const double* a, double* d) {
  d[0] = 1.0 / (a[0] * std::numbers::ln10);
  return std::log10(a[0]);
}
double Sqrt(const double* a, double* d) {
  const double v = std::sqrt(a[0]);
  d[0] = 0.5 / v;
  return v;
}
// Piecewise: the derivative of the branch taken, +1 at 0.
double Abs(const double* a, double* d) {
  d[0] = a[0] < 0.0 ? -1.0 : 1.0;
  return std::abs(a[0]);
}
double Sin(const double* a, double* d) { d[0] = std::cos(a[0]); return std::sin(a[0]); }
double Cos(const double* a, double* d) { d[0] = -std::sin(a[0]); return std::cos(a[0]); }
double Tan(const double* a, double* d) {
  const double c = std::cos(a[0]);
  d[0] = 1.0 / (c * c);
  return std::tan(a[0]);
}
double Asin(const double* a, double* d) {
  d[0] = 1.0 / std::sqrt(1.0 - a[0] * a[0]);
  return std::asin(a[0]);
}
double Acos(const double* a, double* d) {
  d[0] = -1.0 / std::sqrt(1.0 - a[0] * a[0]);
  return std::acos(a[0]);
}
double Atan(const double* a, double* d) {
  d[0] = 1.0 / (1.0 + a[0] * a[0]);
  return std::atan(a[0]);
}
double Sinh(const double* a, double* d) { d[0] = std::cosh(a[0]); return std::sinh(a[0]); }
double Cosh(const double* a, double* d) { d[0] = std::sinh(a[0]); return std::cosh(a[0]); }
double Tanh(const double* a, double* d) {
  const double v = std::tanh(a[0]);
  d[0] = 1.0 - v * v;
  return v;
}
double Erf(const double* a, double* d) {
  d[0] = kTwoOverSqrtPi * std::exp(-a[0] * a[0]);
  return std::erf(a[0]);
}
double Erfc(const double* a, double* d) {
  d[0] = -kTwoOverSqrtPi * std::exp(-a[0] * a[0]);
  return std::erfc(a[0]);
}
// atan2(y, x).
double Atan2(const double* a, double* d) {
  const double r2 = a[0] * a[0] + a[1] * a[1];
  d[0] = a[1] / r2;
  d[1] = -a[0] / r2;
  return std::atan2(a[0], a[1]);
}
// a^b; the reader compiles ^ and pow() into the evaluator's own power
// instructions, which skip the logarithm where b is constant.
double Pow(const double* a, double* d) {
  const double v = std::pow(a[0], a[1]);
  d[0] = a[1] == 0.0 ? 0.0 : a[1] * std::pow(a[0], a[1] - 1.0);
  d[1] = a[0] == 0.0 && v == 0.0 ? 0.0 : v * std::log(a[0]);  // 0^b = 0 for every b > 0
  return v;
}
// Piecewise: the derivative of the argument taken (the first on a tie).
double Min(const double* a, double* d) {
  const bool first = a[0] <= a[1];
  d[0] = first ? 1.0 : 0.0;
  d[1] = first ? 0.0 : 1.0;
  return first ? a[0] : a[1];
}
double Max(const double* a, double* d) {
  const bool first = a[0] >= a[1];
  d[0] = first ? 1.0 : 0.0;
  d[1] = first ? 0.0 : 1.0;
  return first ? a[0] : a[1];
}
// gaussian(x, height, center, fwhm) = height exp(-4 ln2 (x - center)^2 / fwhm^2).
double Gaussian(const double* a, double* d) {
  const double u = a[0] - a[2];
  const double w = a[3];
  const double e = std::exp(-kFourLn2 * u * u / (w * w));
  const double v = a[1] * e;
  d[0] = v * (-2.0 * kFourLn2 * u / (w * w));
  d[1] = e;
  d[2] = -d[0];
  d[3] = v * (2.0 * kFourLn2 * u * u / (w * w * w));
  return v;
}
// lorentzian(x, height, center, fwhm) = height / (1 + 4 (x - center)^2 / fwhm^2).
double Lorentzian(const double* a, double* d) {
  const double u = a[0] - a[2];
  const double w = a[3];
  const double l = 1.0 / (1.0 + 4.0 * u * u / (w * w));
  const double hl2 = a[1] * l * l;
  d[0] = -hl2 * 8.0 * u / (w * w);
  d[1] = l;
  d[2] = -d[0];
  d[3] = hl2 * 8.0 * u * u / (w * w * w);
  return a[1] * l;
}

#if TARNEX_HAVE_CERF
// w(z) and w'(z) at z = (zr, zi).
struct Faddeeva {
  double wr, wi, dr, di;
};
Faddeeva FaddeevaAt(double zr, double zi) {
  Faddeeva f{re_w_of_z(zr, zi), im_w_of_z(zr, zi), 0.0, 0.0};
  f.dr = -2.0 * (zr * f.wr - zi * f.wi);
  f.di = -2.0 * (zr * f.wi + zi * f.wr) + kTwoOverSqrtPi;
  return f;
}

// voigt(x, height, center, fwhm_gauss, fwhm_lorentz): Re w(z) / Re w(z0) with
// z = (x - center + i gamma) / (sigma sqrt 2) and z0 its value at the centre,
// so the profile is height there.
double Voigt(const double* a, double* d) {
  const double sigma = a[3] * kSigmaPerFwhm;
  const double gamma = 0.5 * a[4];
  const double r = 1.0 / (sigma * std::numbers::sqrt2);
  const double zr = (a[0] - a[2]) * r;
  const double zi = gamma * r;
  const Faddeeva w = FaddeevaAt(zr, zi);
  const Faddeeva w0 = FaddeevaAt(0.0, zi);
  const double ratio = w.wr / w0.wr;
  // Derivatives of Re w(z) and Re w(z0) in u = x - center, gamma and sigma.
  const double du = w.dr * r;
  const double dgamma = -w.di * r;
  const double dsigma = -(w.dr * zr - w.di * zi) / sigma;
  const double d0gamma = -w0.di * r;
  const double d0sigma = w0.di * zi / sigma;
  const double h = a[1];
  d[0] = h * du / w0.wr;
  d[1] = ratio;
  d[2] = -d[0];
  d[3] = h * (dsigma - ratio * d0sigma) / w0.wr * kSigmaPerFwhm;
  d[4] = h * (dgamma - ratio * d0gamma) / w0.wr * 0.5;
  return h * ratio;
}
#else
double Voigt(const double* /*a*/, double* d) {
  for (int i = 0; i < 5; ++i) d[i] = std::numeric_limits<double>::quiet_NaN();
  return std::numeric_limits<double>::quiet_NaN();
}
#endif

}  // namespace

const std::array<FunctionEntry, 23> kFunctions = {{
    {"exp", 1, false, Exp},         {"log", 1, false, Log},
    {"log10", 1, false, Log10},     {"sqrt", 1, false, Sqrt},
    {"abs", 1, false, Abs},         {"sin", 1, false, Sin},
    {"cos", 1, false, Cos},         {"tan", 1, false, Tan},
    {"asin", 1, false, Asin},       {"acos", 1, false, Acos},
    {"atan", 1, false, Atan},       {"sinh", 1, false, Sinh},
    {"cosh", 1, false, Cosh},       {"tanh", 1, false, Tanh},
    {"erf", 1, false, Erf},         {"erfc", 1, false, Erfc},
    {"atan2", 2, false, Atan2},     {"pow", 2, false, Pow},
    {"min", 2, true, Min},          {"max", 2, true, Max},
    {"gaussian", 4, false, Gaussian}, {"lorentzian", 4, false, Lorentzian},
    {"voigt", 5, false, Voigt},
}};

const bool kHaveVoigt = TARNEX_HAVE_CERF != 0;

std::size_t FindFunction(std::string_view name) {
  std::size_t index = 0;
  while (index < kFunctions.size() && kFunctions[index].name != name) ++index;
  return index;
}

}  // namespace tarnex::expr
