// The three exported routines and the process-wide library state behind them.
// Each routine hands its arguments, unchanged, to the core; nothing else here.
#include "tarnex.h"

#include "fit/mrqmin.h"
#include "ground/codes.h"
#include "library/library_state.h"
#include "models/funcs.h"
#include "text/case.h"

// The C header's constants are the code table's.
#define TARNEX_SAME_CODE(constant, code) \
  static_assert((constant) == static_cast<int>(tarnex::ErrorCode::code))
// Each check runs at compile time, so a number changed in only the header or only the table stops
// the build. The macro casts because a scoped enum does not convert to int by itself.
TARNEX_SAME_CODE(TARNEX_OK, kOk);
TARNEX_SAME_CODE(TARNEX_BAD_SELECTION, kBadSelection);
TARNEX_SAME_CODE(TARNEX_SINGULAR, kSingular);
TARNEX_SAME_CODE(TARNEX_BAD_MODEL, kBadModel);
// From here to kFormulaDomain the values are the evaluator's own numbers plus 10, so its 1 is 11
// here.
TARNEX_SAME_CODE(TARNEX_FORMULA_LITERAL, kFormulaLiteral);
TARNEX_SAME_CODE(TARNEX_FORMULA_NO_OPEN, kFormulaNoOpen);
TARNEX_SAME_CODE(TARNEX_FORMULA_NO_OPENER, kFormulaNoOpener);
TARNEX_SAME_CODE(TARNEX_FORMULA_INDEX, kFormulaIndex);
TARNEX_SAME_CODE(TARNEX_FORMULA_DIVISION, kFormulaDivision);
TARNEX_SAME_CODE(TARNEX_FORMULA_MAGNITUDE, kFormulaMagnitude);
TARNEX_SAME_CODE(TARNEX_FORMULA_OPERATOR, kFormulaOperator);
// The sequence jumps from 17 to 19, since 18 is no code in the table.
TARNEX_SAME_CODE(TARNEX_FORMULA_INCOMPLETE, kFormulaIncomplete);
TARNEX_SAME_CODE(TARNEX_FORMULA_DOMAIN, kFormulaDomain);
TARNEX_SAME_CODE(TARNEX_LIMITS, kLimits);
#undef TARNEX_SAME_CODE
// Fourteen constants, fourteen codes: none of the table is missing from the header.
static_assert(tarnex::kCodeTable.size() == 14);

namespace {
// Empty braces zero every member, and a zero ring with base 0 already reads as a value list of 101
// zeros, so no set-up call is needed.
constinit tarnex::LibraryState g_state{};
}  // namespace

tarnex::LibraryState& tarnex::Library() { return g_state; }

extern "C" {

TARNEX_API void TARNEX_CALL MRQMIN(const double* x, const double* y, const double* sigma,
                                   double* covariance, const int16_t* points, double* p,
                                   const int16_t* n, int16_t* selection, const int16_t* m,
                                   double* curvature, const int16_t* ld, double* chi_square,
                                   double* lambda, const int16_t* model, char* formula,
                                   int16_t* error) {
  tarnex::LibraryState& state = tarnex::Library();
  // The fit needs both halves: its own state, carried from call to call, and the model state that
  // FUNCS also works on.
  tarnex::MRQMIN(state.fit, state.models, x, y, sigma, covariance, points, p, n, selection, m,
                 curvature, ld, chi_square, lambda, model, formula, error);
}

TARNEX_API void TARNEX_CALL CASE(char* formula) { tarnex::CASE(formula); }

TARNEX_API void TARNEX_CALL FUNCS(const double* x, double* p, double* value,
                                  double* derivatives, const int16_t* n, const int16_t* model,
                                  char* formula, int16_t* error) {
  // Only the model half is passed, so a direct FUNCS call between two steps of a fit is not handed
  // the fit's carried state, though it shares the model storage with MRQMIN.
  tarnex::FUNCS(tarnex::Library().models, x, p, value, derivatives, n, model, formula, error);
}

}  // extern "C"
