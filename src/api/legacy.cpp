// The three routines of the C interface on a library state owned by the object.
#include "tarnex/legacy.h"

#include "fit/mrqmin.h"
#include "library/library_state.h"
#include "models/funcs.h"
#include "text/case.h"

namespace tarnex {

// The special members are defaulted in this file because library_state.h makes LibraryState a
// complete type here, which destroying or replacing the owned state needs. A moved-from object
// holds no state, so Mrqmin and Funcs may be called on it only after another library has been
// moved in.
LegacyLibrary::LegacyLibrary() : state_(std::make_unique<LibraryState>()) {}
LegacyLibrary::~LegacyLibrary() = default;
LegacyLibrary::LegacyLibrary(LegacyLibrary&&) noexcept = default;
LegacyLibrary& LegacyLibrary::operator=(LegacyLibrary&&) noexcept = default;

void LegacyLibrary::Mrqmin(const double* x, const double* y, const double* sigma,
                           double* covariance, const int16_t* points, double* p,
                           const int16_t* n, int16_t* selection, const int16_t* m,
                           double* curvature, const int16_t* ld, double* chi_square,
                           double* lambda, const int16_t* model, char* formula,
                           int16_t* error) {
  // Funcs works on the same state_->models, so both routines share one model state per object.
  MRQMIN(state_->fit, state_->models, x, y, sigma, covariance, points, p, n, selection, m,
         curvature, ld, chi_square, lambda, model, formula, error);
}

void LegacyLibrary::Funcs(const double* x, double* p, double* value, double* derivatives,
                          const int16_t* n, const int16_t* model, char* formula,
                          int16_t* error) {
  FUNCS(state_->models, x, p, value, derivatives, n, model, formula, error);
}

// Case reads no state_, so its result cannot depend on earlier calls.
void LegacyLibrary::Case(char* formula) { CASE(formula); }

}  // namespace tarnex
