// tarnex: the model numbers of the library, the one list of models that the
// library core, the C++ API and the tool share. Includes nothing.
#ifndef TARNEX_MODEL_H_
#define TARNEX_MODEL_H_

#include <cstdint>

namespace tarnex {

// Model numbers as FUNCS and MRQMIN take them. 1, 0 and every negative number
// select the exponential sum; numbers above 8 select nothing.
enum class Model : int16_t {
  kExponential = 1,    // sum of p(i) exp(-p(i+1) x), plus the offset p(n)
  kPowerLaw = 2,       // sum of p(i) x^p(i+1), plus p(n)
  kGaussian = 3,       // sum of p(i) exp(-((x - p(i+1)) / p(i+2))^2), plus p(n)
  kLorentzian = 4,     // sum of p(i) p(i+2) / (p(i+2)^2 + 4 (x - p(i+1))^2), plus p(n)
  kInverseSquare = 5,  // (c p(1) / (x - p(2)))^2, c = 72.2996978759765625
  kLine = 6,           // p(1) x + p(2)
  kPolynomial = 7,     // p(n) + p(1) x + ... + p(n-1) x^(n-1)
  kFormula = 8,        // a formula of the library's formula language
};

inline constexpr int16_t kHighestModel = 8;

}  // namespace tarnex

#endif  // TARNEX_MODEL_H_
