/* A plain-C host of libtarnex.so, written against its own declarations of the
 * exported routines: it fits every built-in model (1 to 7) to data the model
 * itself generates, from starting values off the truth, and checks the
 * parameters, the covariance matrix and a few values and error codes.
 *
 * Exit status 0 when every check holds; each failure is printed. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* The prototypes are written by hand, so the compiler cannot check them against the library: a
   count passed as int instead of int16_t would go unnoticed. The value in lambda steers a call: -1
   initialises, 0 closes, and otherwise the host hands back what the last call left. */
void MRQMIN(double* x, double* y, double* sigma, double* covariance, int16_t* points,
            double* p, int16_t* n, int16_t* selection, int16_t* m, double* curvature,
            int16_t* ld, double* chi_square, double* lambda, int16_t* model, char* formula,
            int16_t* error);
void FUNCS(double* x, double* p, double* value, double* derivatives, int16_t* n,
           int16_t* model, char* formula, int16_t* error);

#define LD 20
#define POINTS 30
/* Indices count from 1 and columns lie one after another, LD entries apart even when n is smaller:
   AT(a, 2, 1) is element 1 and AT(a, 1, 2) is element 20. */
#define AT(matrix, row, col) ((matrix)[((col) - 1) * LD + (row) - 1])

static int failures = 0;

/* A failed check is counted and the run goes on, so one run reports every failure it meets. */
static void Check(int holds, const char* what, int model) {
  if (!holds) {
    printf("FAILED: model %d: %s\n", model, what);
    ++failures;
  }
}

/* The first m entries of selection are parameter numbers from 1, not array offsets; initialisers
   shorter than 7 leave zeros behind them. */
struct Case {
  int16_t model, n, m;
  double truth[7], start[7];
  int16_t selection[7];
  double x_low, x_high;
};

/* Model 7 fits three of its four parameters and holds number 3, whose start must equal its truth
   (0.1), or chi-square could not reach zero. Its list and that of model 5 are out of order on
   purpose of coverage: results must still land by parameter number. */
static const struct Case kCases[] = {
    {1, 5, 5, {3.0, 1.2, 1.0, 0.3, 0.5}, {2.5, 1.0, 1.2, 0.25, 0.4}, {1, 2, 3, 4, 5}, 0.0, 5.0},
    {2, 3, 3, {2.0, 1.5, 0.5}, {1.5, 1.2, 0.4}, {1, 2, 3}, 0.5, 3.0},
    {3, 4, 4, {5.0, 2.0, 0.8, 1.0}, {4.0, 1.8, 1.0, 0.5}, {1, 2, 3, 4}, 0.0, 4.0},
    {4, 7, 7, {2.0, 1.0, 0.6, 1.0, 2.5, 0.4, 0.2}, {1.6, 0.9, 0.8, 1.2, 2.6, 0.5, 0.1},
     {1, 2, 3, 4, 5, 6, 7}, -1.0, 4.0},
    {5, 2, 2, {1.0, -1.0}, {0.8, -0.8}, {2, 1}, 1.0, 4.0},
    {6, 2, 2, {2.0, -1.0}, {0.0, 0.0}, {1, 2}, -2.0, 2.0},
    {7, 4, 3, {0.5, -0.2, 0.1, 1.0}, {0.0, 0.0, 0.1, 0.0}, {4, 1, 2}, -2.0, 2.0},
};

static void FitCase(const struct Case* c) {
  double x[POINTS], y[POINTS], sigma[POINTS], covariance[LD * LD], curvature[LD * LD];
  double p[7], truth[7], d[7], chi_square = -1.0, lambda = -1.0;
  int16_t points = POINTS, n = c->n, m = c->m, ld = LD, model = c->model, error = 0;
  int16_t selection[7];
  char formula[80];
  int i, j, k, call, fitted;

  memset(formula, ' ', sizeof formula);
  /* The table is const and the library takes plain pointers, so each fit works on copies; p is
     overwritten by the fit. */
  memcpy(truth, c->truth, sizeof truth);
  memcpy(p, c->start, sizeof p);
  memcpy(selection, c->selection, sizeof selection);
  for (i = 0; i < POINTS; ++i) {
    /* The product is a double before the division, so nothing is truncated: i = 0 gives x_low and
       i = 29 gives x_high. */
    x[i] = c->x_low + (c->x_high - c->x_low) * i / (POINTS - 1);
    FUNCS(&x[i], truth, &y[i], d, &n, &model, formula, &error);
    sigma[i] = 0.1;
  }
  /* The first call sees lambda = -1 and initialises, which leaves up to 99 iterations. There is no
     convergence test; only an error ends the loop early, including one left by the last FUNCS call
     above. */
  for (call = 0; call < 100 && error == 0; ++call) {
    MRQMIN(x, y, sigma, covariance, &points, p, &n, selection, &m, curvature, &ld,
           &chi_square, &lambda, &model, formula, &error);
  }
  Check(error == 0, "iteration calls succeed", c->model);
  Check(chi_square < 1e-18, "chi-square reaches zero on exact data", c->model);
  /* Closing has to follow the iterations, since the covariance checks below read the matrix as
     this call leaves it. */
  lambda = 0.0;
  MRQMIN(x, y, sigma, covariance, &points, p, &n, selection, &m, curvature, &ld, &chi_square,
         &lambda, &model, formula, &error);
  Check(error == 0 && lambda == 0.0, "closing call succeeds", c->model);

  for (k = 1; k <= n; ++k) {
    fitted = 0;
    for (j = 0; j < m; ++j) fitted |= selection[j] == k;
    if (fitted) {
      /* The tolerance is relative above 1 and absolute below: 5e-7 for a truth of 5.0, 1e-7 for
         0.3. */
      Check(fabs(p[k - 1] - truth[k - 1]) <= 1e-7 * fmax(1.0, fabs(truth[k - 1])),
            "fitted parameter recovered", c->model);
      Check(AT(covariance, k, k) > 0.0, "positive variance", c->model);
    } else {
      /* Exact equality is meant here, because a held parameter must not be touched even by
         rounding. */
      Check(p[k - 1] == c->start[k - 1], "held parameter unchanged", c->model);
      for (j = 1; j <= n; ++j) {
        Check(AT(covariance, k, j) == 0.0 && AT(covariance, j, k) == 0.0,
              "zero covariance of a held parameter", c->model);
      }
    }
    for (j = 1; j <= n; ++j) {
      Check(AT(covariance, k, j) == AT(covariance, j, k), "symmetric covariance", c->model);
    }
  }
}

static void CheckValuesAndCodes(void) {
  double x = 2.0, value = -1.0, d[3] = {-1.0, -1.0, -1.0};
  double p[3] = {2.0, 3.0, 5.0}, lorentz[4] = {2.0, 1.0, 0.0, 0.5};
  int16_t n = 3, model = 7, error = 7, four = 4, two = 2;
  char formula[80];
  memset(formula, ' ', sizeof formula);

  /* Polynomial 5 + 2x + 3x^2 at x = 2. */
  FUNCS(&x, p, &value, d, &n, &model, formula, &error);
  /* The constant term comes last: 2*2 + 3*4 + 5 = 21, with derivatives x, x^2 and 1. Since error
     started at 7, a zero shows that the call stored it. */
  Check(error == 0 && value == 21.0 && d[0] == 2.0 && d[1] == 4.0 && d[2] == 1.0,
        "polynomial 5 + 2x + 3x^2 at 2", 7);

  /* Model number 9: code 3, nothing written. */
  value = -1.0;
  model = 9;
  FUNCS(&x, p, &value, d, &n, &model, formula, &error);
  Check(error == 3 && value == -1.0, "model 9 is refused", 9);

  /* Lorentzian of zero width at its centre: code 3, y = 0.0. */
  x = 1.0;
  model = 4;
  FUNCS(&x, lorentz, &value, d, &four, &model, formula, &error);
  Check(error == 3 && value == 0.0, "zero Lorentzian denominator", 4);

  /* A cut triple (n = 2 for the Gaussian sum) is outside the limits: 21. */
  model = 3;
  FUNCS(&x, p, &value, d, &two, &model, formula, &error);
  Check(error == 21, "count 3k + 2 of the Gaussian sum", 3);

  /* MRQMIN: an index twice in the selection list gives code 1; a leading
   * dimension other than 20 gives 21. */
  {
    double xs[2] = {0, 1}, ys[2] = {1, 2}, ss[2] = {1, 1}, v[LD * LD], h[LD * LD];
    double line[2] = {0, 0}, chi = 0.0, lambda = -1.0;
    int16_t points = 2, m = 2, ld = LD, six = 6, list[2] = {1, 1};
    MRQMIN(xs, ys, ss, v, &points, line, &two, list, &m, h, &ld, &chi, &lambda, &six, formula,
           &error);
    Check(error == 1 && lambda == -1.0, "index twice in the selection list", 6);
    /* With the list valid again, the leading dimension is the only argument left to refuse. */
    list[1] = 2;
    ld = 19;
    MRQMIN(xs, ys, ss, v, &points, line, &two, list, &m, h, &ld, &chi, &lambda, &six, formula,
           &error);
    Check(error == 21 && lambda == -1.0, "leading dimension 19", 6);
  }
}

int main(void) {
  size_t i;
  for (i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) FitCase(&kCases[i]);
  CheckValuesAndCodes();
  printf("%s\n", failures == 0 ? "PASS" : "FAIL");
  return failures == 0 ? 0 : 1;
}
