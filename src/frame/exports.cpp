// The three exported routines and the process-wide library state behind them.
// Each routine hands its arguments, unchanged, to the core; nothing else here.
#include "tarnex.h"

#include "fit/mrqmin.h"
#include "frame/library_state.h"
#include "models/funcs.h"
#include "text/case.h"

namespace {
// Because of constinit, the build fails if the initialiser ever needs code at load, so the state
// is ready even for a static constructor elsewhere that calls in early.
constinit tarnex::LibraryState g_state{};
}  // namespace

// The object has internal linkage, so other source files reach it only through this reference,
// which names the same instance on every call.
tarnex::LibraryState& tarnex::Library() { return g_state; }

extern "C" {

TARNEX_API void TARNEX_CALL MRQMIN(const double* x, const double* y, const double* sigma,
                                   double* covariance, const int16_t* points, double* p,
                                   const int16_t* n, int16_t* selection, const int16_t* m,
                                   double* curvature, const int16_t* ld, double* chi_square,
                                   double* lambda, const int16_t* model, char* formula,
                                   int16_t* error) {
  tarnex::MRQMIN(tarnex::Library(), x, y, sigma, covariance, points, p, n, selection, m,
                 curvature, ld, chi_square, lambda, model, formula, error);
}

// The tarnex:: qualifier is essential: a char* argument brings in no namespace, so a plain
// CASE(formula) would find this function itself and recurse without end.
TARNEX_API void TARNEX_CALL CASE(char* formula) { tarnex::CASE(formula); }

TARNEX_API void TARNEX_CALL FUNCS(const double* x, double* p, double* value,
                                  double* derivatives, const int16_t* n, const int16_t* model,
                                  char* formula, int16_t* error) {
  tarnex::FUNCS(tarnex::Library(), x, p, value, derivatives, n, model, formula, error);
}

}  // extern "C"
