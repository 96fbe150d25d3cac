/* tarnex: non-linear least-squares fitting by the Levenberg-Marquardt method.
 *
 * The whole public C interface: three routines, MRQMIN, CASE and FUNCS.
 * Every argument is passed by reference, integers are 16-bit signed, reals are
 * IEEE doubles. A pointer to const is an input; any other pointer is an output,
 * or an input that is also written.
 *
 * Vectors are one-based in the documentation: element k is ptr[k - 1].
 * Matrices are stored column by column with a leading dimension of 20:
 * element (r, c) is ptr[(c - 1) * 20 + (r - 1)], a full matrix is 400 doubles.
 * A formula text is exactly 80 bytes, padded with blanks, never terminated.
 *
 * Limits: parameter count 1 to 20 (at least 2 for models 5 and 6), point count
 * 0 to 32767, leading dimension exactly 20; every x, y and sigma finite, every
 * sigma with a square above zero, the damping factor finite. MRQMIN and FUNCS
 * refuse arguments outside these limits with error code 21 before they write
 * anything else (see the README's section on the C interface).
 *
 * The library keeps one set of state for the whole process: no routine is
 * re-entrant, and one fit is in progress at a time. */
#ifndef TARNEX_H_
#define TARNEX_H_

#include <stdint.h>

#if defined(_WIN32)
#  if defined(TARNEX_BUILDING_DLL)
#    define TARNEX_API __declspec(dllexport)
#  else
#    define TARNEX_API
#  endif
#  if defined(_WIN64)
#    define TARNEX_CALL
#  else
#    define TARNEX_CALL __stdcall
#  endif
#else
#  if defined(TARNEX_BUILDING_DLL)
#    define TARNEX_API __attribute__((visibility("default")))
#  else
#    define TARNEX_API
#  endif
#  define TARNEX_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Library-wide error codes. 0 is success; no routine produces a negative code. */
enum {
  TARNEX_OK = 0,
  TARNEX_BAD_SELECTION = 1,     /* an index twice in L(1..m), or one outside 1..n */
  TARNEX_SINGULAR = 2,          /* the damped matrix is singular */
  TARNEX_BAD_MODEL = 3,         /* model number above 8, or a zero Lorentzian denominator */
  TARNEX_FORMULA_LITERAL = 11,  /* formula: invalid literal or name, or an empty bracket */
  TARNEX_FORMULA_NO_OPEN = 12,  /* formula: "]" with no open bracket */
  TARNEX_FORMULA_NO_OPENER = 13, /* formula: "]" whose operand has no opener before it */
  TARNEX_FORMULA_INDEX = 14,    /* formula: index of a reference out of range */
  TARNEX_FORMULA_DIVISION = 15, /* formula: division by zero (went on with 0.0) */
  TARNEX_FORMULA_MAGNITUDE = 16, /* formula: power or exponent too large (went on with 0.0) */
  TARNEX_FORMULA_OPERATOR = 17, /* formula: operator after an operator or an opening bracket */
  TARNEX_FORMULA_INCOMPLETE = 19, /* formula: incomplete at its end */
  TARNEX_FORMULA_DOMAIN = 20,   /* formula: log of a value not above 0, or a negative
                                   base with a non-integral exponent (went on with 0.0) */
  TARNEX_LIMITS = 21            /* an argument is outside the library's limits */
};

/* One Levenberg-Marquardt iteration. Damping factor < 0: initialise, then
 * iterate once; > 0: iterate; == 0: close, leaving the covariance in V. */
TARNEX_API void TARNEX_CALL MRQMIN(
    const double* x,         /* 1: abscissae, N finite values */
    const double* y,         /* 2: ordinates, N finite values */
    const double* sigma,     /* 3: standard deviation of each y, N finite values whose
                                   squares are not zero */
    double* covariance,      /* 4: V, 20 x 20; working matrix, the covariance after closing */
    const int16_t* points,   /* 5: N, point count, 0 to 32767 */
    double* p,               /* 6: parameter vector, n values; starting values in */
    const int16_t* n,        /* 7: parameter count, 1 to 20 */
    int16_t* selection,      /* 8: L, n indices; L(1..m) fitted, completed by the first call */
    const int16_t* m,        /* 9: fitted count, 0 to n */
    double* curvature,       /* 10: H, 20 x 20; kept by the host between calls */
    const int16_t* ld,       /* 11: leading dimension of V and H, must be 20 */
    double* chi_square,      /* 12: chi-square at the current best parameters */
    double* lambda,          /* 13: damping factor, finite: < 0 initialise, > 0 iterate,
                                    0 close */
    const int16_t* model,    /* 14: model number 1 to 8, handed on to FUNCS */
    char* formula,           /* 15: 80-byte formula text for model 8; comes back normalised */
    int16_t* error);         /* 16: error code, 0 on success */

/* Normalise a formula text in place: upper-case letters to lower case, round and
 * curly brackets to square ones, apostrophes to double quotes; quoted text keeps
 * its letters and brackets. Cannot fail. */
TARNEX_API void TARNEX_CALL CASE(
    char* formula);          /* 1: 80-byte formula text, in and out */

/* Model value and partial derivatives at one abscissa. */
TARNEX_API void TARNEX_CALL FUNCS(
    const double* x,         /* 1: abscissa */
    double* p,               /* 2: parameter vector, n values; model 8 varies one entry at
                                   a time and restores it bit for bit, so it must be
                                   writable */
    double* value,           /* 3: model value */
    double* derivatives,     /* 4: D, n values */
    const int16_t* n,        /* 5: parameter count: at least 1, at least 2 for models 5 and 6
                                   (which use p(1) and p(2) only), not 3k + 2 for models 3
                                   and 4 */
    const int16_t* model,    /* 6: model number: 2 to 8 that model, 1 and below model 1 */
    char* formula,           /* 7: 80-byte formula text for model 8; comes back normalised */
    int16_t* error);         /* 8: error code, 0 on success */

#ifdef __cplusplus
}
#endif

#endif /* TARNEX_H_ */
