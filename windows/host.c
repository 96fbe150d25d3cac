/* A Windows host of tarnex.dll, written the way the library's existing hosts
 * are: the three routines are declared here from their interface alone (no
 * tarnex header), and the DLL is loaded at run time by its name.
 *
 * It looks each routine up by name and by ordinal (both must give the same
 * address), normalises a formula with CASE, evaluates two models with FUNCS,
 * fits a straight line with MRQMIN twice (as built-in model 6 and as that
 * formula, model 8) and compares the parameters, chi-square and covariance
 * with the closed-form weighted least-squares solution. On 32-bit Windows it
 * also checks that the routines remove their own arguments (__stdcall).
 * Exits with 0 when every check passes, 1 otherwise. */
#include <windows.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* The interface: every argument by reference, 16-bit integers, doubles and
 * 80-byte blank-padded texts; __stdcall on 32-bit Windows, the platform's one
 * convention on 64-bit Windows. */
#if defined(_WIN64)
#define ROUTINE
#else
#define ROUTINE __stdcall
#endif
typedef void(ROUTINE *MrqminRoutine)(const double *x, const double *y, const double *sigma,
                                     double *covariance, const int16_t *points, double *p,
                                     const int16_t *n, int16_t *selection, const int16_t *m,
                                     double *curvature, const int16_t *ld, double *chi_square,
                                     double *lambda, const int16_t *model, char *formula,
                                     int16_t *error);
typedef void(ROUTINE *CaseRoutine)(char *formula);
typedef void(ROUTINE *FuncsRoutine)(const double *x, double *p, double *value,
                                    double *derivatives, const int16_t *n,
                                    const int16_t *model, char *formula, int16_t *error);

enum { kTextLength = 80, kDimension = 20, kPoints = 8 };

static int g_passed;
static int g_failed;

static void Check(int ok, const char *what) {
  if (ok) {
    ++g_passed;
  } else {
    ++g_failed;
    printf("FAILED: %s\n", what);
  }
}

static void CheckWithin(double actual, double expected, double bound, const char *what) {
  const int ok = fabs(actual - expected) <= bound;
  if (!ok) printf("  %s: got %.17g, expected %.17g within %.3g\n", what, actual, expected, bound);
  Check(ok, what);
}

/* An 80-byte formula text: the characters of source, then blanks. */
static void SetText(char text[kTextLength], const char *source) {
  memset(text, ' ', kTextLength);
  memcpy(text, source, strlen(source));
}

static int TextIs(const char text[kTextLength], const char *expected) {
  char padded[kTextLength];
  SetText(padded, expected);
  return memcmp(text, padded, kTextLength) == 0;
}

static double At(const double *matrix, int row, int column) {
  return matrix[(column - 1) * kDimension + (row - 1)];
}

/* The routines, found by name and by ordinal. */
typedef struct {
  MrqminRoutine mrqmin;
  CaseRoutine normalise;
  FuncsRoutine funcs;
} Library;

typedef void (*AnyRoutine)(void);

static AnyRoutine Find(HMODULE module, const char *name, WORD ordinal) {
  const FARPROC by_name = GetProcAddress(module, name);
  const FARPROC by_ordinal = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
  char what[64];
  snprintf(what, sizeof what, "%s found by name", name);
  Check(by_name != NULL, what);
  snprintf(what, sizeof what, "%s is ordinal %u", name, (unsigned)ordinal);
  Check(by_name != NULL && by_ordinal == by_name, what);
  return (AnyRoutine)by_name;
}

#if defined(__i386__)
/* Calls CASE from assembly and returns how far the stack pointer moved: 0 when
 * the called routine removed its argument, as __stdcall requires; -4 when it
 * left it to the caller. The stack pointer is restored either way. */
static long StackMoveOfCase(CaseRoutine routine, char *text) {
  long moved;
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "pushl %1\n\t"
      "call *%2\n\t"
      "movl %%esp, %0\n\t"
      "subl %%esi, %0\n\t"
      "movl %%esi, %%esp\n\t"
      : "=&D"(moved), "+a"(text), "+c"(routine)
      : /* inputs are the in-out operands */
      : "esi", "edx", "memory", "cc");
  return moved;
}
#endif

static void CheckCase(const Library *lib) {
  char text[kTextLength];
  SetText(text, "P(1)*EXP(P(2)*ASIG(1))+P(3)");
  lib->normalise(text);
  Check(TextIs(text, "p[1]*exp[p[2]*asig[1]]+p[3]"), "CASE normalises letters and brackets");

  SetText(text, "A'B(C)'{D}");
  lib->normalise(text);
  Check(TextIs(text, "a\"B(C)\"[d]"), "CASE keeps quoted text as typed");

#if defined(__i386__)
  SetText(text, "X(1)");
  Check(StackMoveOfCase(lib->normalise, text) == 0, "CASE removes its own argument (__stdcall)");
  Check(TextIs(text, "x[1]"), "CASE called from assembly normalises its text");
#endif
}

static void CheckFuncs(const Library *lib) {
  char formula[kTextLength];
  double p[2] = {2.0, 3.0};
  double value = -1.0;
  double derivatives[3] = {-1.0, -1.0, -1.0};
  const double x = 5.0;
  const int16_t n = 2;
  int16_t error = 7; /* a stale code: the call must reset it */

  /* Model 6: y = p(1) x + p(2) = 2 * 5 + 3; D = (x, 1); D(3) is not written. */
  const int16_t line = 6;
  SetText(formula, "");
  lib->funcs(&x, p, &value, derivatives, &n, &line, formula, &error);
  Check(error == 0, "FUNCS model 6 succeeds and clears a stale code");
  Check(value == 13.0 && derivatives[0] == 5.0 && derivatives[1] == 1.0 && derivatives[2] == -1.0,
        "FUNCS model 6 gives y = 13, D = (5, 1) and leaves D(3)");

  /* Model 8 with the same line as a formula: forward differences with steps
   * p(k) / 1e6 give D within about 1e-9 of (5, 1); p comes back bit for bit. */
  const int16_t formula_model = 8;
  SetText(formula, "p[1] * asig[1] + p[2]");
  value = -1.0;
  lib->funcs(&x, p, &value, derivatives, &n, &formula_model, formula, &error);
  Check(error == 0, "FUNCS model 8 succeeds");
  CheckWithin(value, 13.0, 0.0, "FUNCS model 8 value");
  CheckWithin(derivatives[0], 5.0, 1e-6, "FUNCS model 8 D(1)");
  CheckWithin(derivatives[1], 1.0, 1e-6, "FUNCS model 8 D(2)");
  Check(p[0] == 2.0 && p[1] == 3.0, "FUNCS model 8 restores p");
  Check(TextIs(formula, "p[1]*asig[1]+p[2]"), "FUNCS model 8 hands back the text without blanks");

  /* Model 9 does not exist: code 3, and neither y nor D is written. */
  const int16_t unknown = 9;
  value = -1.0;
  derivatives[0] = -1.0;
  lib->funcs(&x, p, &value, derivatives, &n, &unknown, formula, &error);
  Check(error == 3 && value == -1.0 && derivatives[0] == -1.0, "FUNCS model 9 gives code 3");
}

/* The data: a straight line with scatter and unequal sigmas. */
static const double kX[kPoints] = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0};
static const double kY[kPoints] = {1.1, 2.9, 5.2, 6.8, 9.1, 11.3, 12.7, 15.2};
static const double kSigma[kPoints] = {0.1, 0.2, 0.1, 0.3, 0.2, 0.1, 0.4, 0.2};

/* Weighted least squares for y = a x + b in closed form, with w = 1 / s^2:
 *   D = S Sxx - Sx^2,  a = (S Sxy - Sx Sy) / D,  b = (Sxx Sy - Sx Sxy) / D,
 *   var a = S / D,  var b = Sxx / D,  cov(a, b) = -Sx / D. */
typedef struct {
  double a, b, chi_square, var_a, var_b, cov_ab;
} LineFit;

static LineFit ClosedFormLine(void) {
  double s = 0.0, sx = 0.0, sxx = 0.0, sy = 0.0, sxy = 0.0;
  for (int i = 0; i < kPoints; ++i) {
    const double w = 1.0 / (kSigma[i] * kSigma[i]);
    s += w;
    sx += w * kX[i];
    sxx += w * kX[i] * kX[i];
    sy += w * kY[i];
    sxy += w * kX[i] * kY[i];
  }
  const double d = s * sxx - sx * sx;
  LineFit fit = {(s * sxy - sx * sy) / d, (sxx * sy - sx * sxy) / d, 0.0, s / d, sxx / d,
                 -sx / d};
  for (int i = 0; i < kPoints; ++i) {
    const double r = (kY[i] - fit.a * kX[i] - fit.b) / kSigma[i];
    fit.chi_square += r * r;
  }
  return fit;
}

/* A host's fit loop: an initialising call, iterations until chi-square has not
 * fallen by more than 1e-12 of itself in four calls running, a closing call. */
static void FitLine(const Library *lib, int16_t model, char formula[kTextLength],
                    double tolerance /* relative, of chi-square and V */, const char *label) {
  double p[2] = {1.0, 0.5};
  int16_t selection[2] = {1, 2};
  const int16_t n = 2, m = 2, ld = kDimension, points = kPoints;
  double covariance[kDimension * kDimension] = {0.0};
  double curvature[kDimension * kDimension] = {0.0};
  double chi_square = 0.0;
  double lambda = -1.0;
  int16_t error = 0;
  char what[96];

  lib->mrqmin(kX, kY, kSigma, covariance, &points, p, &n, selection, &m, curvature, &ld,
              &chi_square, &lambda, &model, formula, &error);
  snprintf(what, sizeof what, "%s: initialising call succeeds", label);
  Check(error == 0, what);
  if (error != 0) return;
  snprintf(what, sizeof what, "%s: first damping factor is 0.001f times 0.1f or 10", label);
  Check(lambda == 0.00010000000623986132 || lambda == 0.010000000474974513, what);

  int calls = 0;
  for (int quiet = 0; quiet < 4 && calls < 200 && error == 0; ++calls) {
    const double before = chi_square;
    lib->mrqmin(kX, kY, kSigma, covariance, &points, p, &n, selection, &m, curvature, &ld,
                &chi_square, &lambda, &model, formula, &error);
    quiet = before - chi_square <= 1e-12 * before ? quiet + 1 : 0;
  }
  snprintf(what, sizeof what, "%s: iterations succeed and settle", label);
  Check(error == 0 && calls < 200, what);

  lambda = 0.0;
  lib->mrqmin(kX, kY, kSigma, covariance, &points, p, &n, selection, &m, curvature, &ld,
              &chi_square, &lambda, &model, formula, &error);
  snprintf(what, sizeof what, "%s: closing call succeeds", label);
  Check(error == 0 && lambda == 0.0, what);

  /* Chi-square settles to within a few units in its last place, which fixes
   * the parameters only to about sqrt(4 eps chi-square) ~ 1e-7 of their
   * standard errors: they are compared in units of those. */
  const LineFit expected = ClosedFormLine();
  snprintf(what, sizeof what, "%s: slope p(1)", label);
  CheckWithin(p[0], expected.a, 1e-6 * sqrt(expected.var_a), what);
  snprintf(what, sizeof what, "%s: intercept p(2)", label);
  CheckWithin(p[1], expected.b, 1e-6 * sqrt(expected.var_b), what);
  const struct {
    double actual, expected;
    const char *name;
  } results[] = {
      {chi_square, expected.chi_square, "chi-square"},
      {At(covariance, 1, 1), expected.var_a, "V(1,1)"},
      {At(covariance, 2, 2), expected.var_b, "V(2,2)"},
      {At(covariance, 1, 2), expected.cov_ab, "V(1,2)"},
      {At(covariance, 2, 1), expected.cov_ab, "V(2,1)"},
  };
  for (size_t i = 0; i < sizeof results / sizeof results[0]; ++i) {
    snprintf(what, sizeof what, "%s: %s", label, results[i].name);
    CheckWithin(results[i].actual, results[i].expected, tolerance * fabs(results[i].expected),
                what);
  }
}

int main(void) {
  printf("tarnex host, %d-bit\n", (int)(8 * sizeof(void *)));
  HMODULE module = LoadLibraryA("tarnex.dll");
  if (module == NULL) {
    printf("FAILED: LoadLibrary(\"tarnex.dll\"), error %lu\n", (unsigned long)GetLastError());
    return 1;
  }
  Library lib;
  lib.mrqmin = (MrqminRoutine)Find(module, "MRQMIN", 1);
  lib.normalise = (CaseRoutine)Find(module, "CASE", 2);
  lib.funcs = (FuncsRoutine)Find(module, "FUNCS", 3);
  if (lib.mrqmin == NULL || lib.normalise == NULL || lib.funcs == NULL) {
    printf("host: %d passed, %d failed\n", g_passed, g_failed);
    return 1;
  }

  CheckCase(&lib);
  CheckFuncs(&lib);

  char formula[kTextLength];
  SetText(formula, "");
  FitLine(&lib, 6, formula, 1e-10, "model 6");

  /* The formula as a user types it: CASE first, then the fit, which hands the
   * text back without its blanks. Its derivatives are forward differences with
   * steps of p / 1e6, good to about eps |y| / h ~ 1e-9 here, and so are
   * chi-square and V. */
  SetText(formula, "P(1) * ASIG(1) + P(2)");
  lib.normalise(formula);
  Check(TextIs(formula, "p[1] * asig[1] + p[2]"), "CASE keeps the blanks of a formula");
  FitLine(&lib, 8, formula, 1e-8, "model 8");
  Check(TextIs(formula, "p[1]*asig[1]+p[2]"), "MRQMIN hands back the formula without blanks");

  FreeLibrary(module);
  printf("host: %d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
