// tarnex C++ API: the three routines of the C interface over a library state
// of their own.
//
// A LegacyLibrary is a freshly loaded library: its MRQMIN, FUNCS and CASE behave
// exactly as the exported routines do, argument for argument, but keep what the
// library carries between calls (the previous chi-square, the evaluator's value
// list, ...) in the object instead of in the process. Two objects never share
// anything, so a host program being ported can run several old-style fits side
// by side, one object each. The object itself is not re-entrant: one call at a
// time.
#ifndef TARNEX_LEGACY_H_
#define TARNEX_LEGACY_H_

#include <cstdint>
#include <memory>

namespace tarnex {

struct LibraryState;

class LegacyLibrary {
 public:
  LegacyLibrary();  // a freshly loaded library
  ~LegacyLibrary();
  LegacyLibrary(LegacyLibrary&&) noexcept;
  LegacyLibrary& operator=(LegacyLibrary&&) noexcept;

  // As MRQMIN, FUNCS and CASE of include/tarnex.h, with the same arguments.
  void Mrqmin(const double* x, const double* y, const double* sigma, double* covariance,
              const int16_t* points, double* p, const int16_t* n, int16_t* selection,
              const int16_t* m, double* curvature, const int16_t* ld, double* chi_square,
              double* lambda, const int16_t* model, char* formula, int16_t* error);
  void Funcs(const double* x, double* p, double* value, double* derivatives, const int16_t* n,
             const int16_t* model, char* formula, int16_t* error);
  static void Case(char* formula);  // keeps nothing between calls

 private:
  std::unique_ptr<LibraryState> state_;
};

}  // namespace tarnex

#endif  // TARNEX_LEGACY_H_
