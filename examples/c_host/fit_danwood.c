/* A plain-C host of libtarnex.so, written against its own declarations of the
 * exported routines, as a legacy host is: it fits the reference data set
 * DanWood (y = b1 * x^b2, six points) with the power-law model and compares the
 * result with the certified values in the data file.
 *
 * The model: model 2 with n = 3 is p(1) * x^p(2) + p(3); holding the offset p(3)
 * at 0.0 (m = 2, L = 1, 2) makes it b1 * x^b2. The certified standard
 * deviations are those of an unweighted fit: sigma = 1, then
 * sd(k) = sqrt(V(k, k) * chi-square / (N - m)).
 *
 * Usage: fit_danwood DanWood.dat    Exit status 0 when every value agrees. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* The library's routines: every argument by reference, in this order. */
void MRQMIN(double* x, double* y, double* sigma, double* covariance, int16_t* points,
            double* p, int16_t* n, int16_t* selection, int16_t* m, double* curvature,
            int16_t* ld, double* chi_square, double* lambda, int16_t* model, char* formula,
            int16_t* error);
void FUNCS(double* x, double* p, double* value, double* derivatives, int16_t* n,
           int16_t* model, char* formula, int16_t* error);

#define MAX_POINTS 100
#define LD 20

struct Problem {
  double start[2], certified[2], certified_sd[2], certified_rss;
  double x[MAX_POINTS], y[MAX_POINTS];
  int16_t points;
};

/* The NIST file: "b1 = start1 start2 certified sd" lines, the residual sum of
 * squares, and the data ("y x") after the line that starts with "Data:  y". */
static int ReadProblem(const char* path, struct Problem* problem) {
  char line[256];
  int in_data = 0, found = 0;
  FILE* file = fopen(path, "r");
  if (file == NULL) return 0;
  problem->points = 0;
  while (fgets(line, sizeof line, file) != NULL) {
    double a, b, c, d;
    int k;
    if (in_data) {
      if (sscanf(line, "%lf %lf", &a, &b) == 2 && problem->points < MAX_POINTS) {
        problem->y[problem->points] = a;
        problem->x[problem->points] = b;
        ++problem->points;
      }
    } else if (sscanf(line, " b%d = %lf %lf %lf %lf", &k, &a, &b, &c, &d) == 5 && k >= 1 &&
               k <= 2) {
      problem->start[k - 1] = a;
      problem->certified[k - 1] = c;
      problem->certified_sd[k - 1] = d;
      found |= 1 << (k - 1);
    } else if (sscanf(line, " Residual Sum of Squares: %lf", &a) == 1) {
      problem->certified_rss = a;
      found |= 4;
    } else if (strncmp(line, "Data:  y", 8) == 0) {
      in_data = 1;
    }
  }
  fclose(file);
  return found == 7 && problem->points > 0;
}

/* Significant digits in agreement (log relative error), capped at 15. */
static double Digits(double computed, double certified) {
  const double relative = fabs(computed - certified) / fabs(certified);
  return relative == 0.0 ? 15.0 : fmin(15.0, -log10(relative));
}

int main(int argc, char** argv) {
  struct Problem problem;
  double sigma[MAX_POINTS], covariance[LD * LD], curvature[LD * LD];
  double p[3], chi_square = 0.0, lambda = -1.0, previous = 0.0;
  int16_t n = 3, m = 2, ld = LD, model = 2, error = 0, selection[3] = {1, 2, 0};
  char formula[80];
  int i, call, settled = 0, failures = 0;

  if (argc != 2 || !ReadProblem(argv[1], &problem)) {
    fprintf(stderr, "usage: fit_danwood DanWood.dat\n");
    return 2;
  }
  memset(formula, ' ', sizeof formula);
  for (i = 0; i < problem.points; ++i) sigma[i] = 1.0;
  p[0] = problem.start[0];
  p[1] = problem.start[1];
  p[2] = 0.0;

  /* Iterate until chi-square has stopped falling for three calls in a row. */
  for (call = 0; call < 500 && settled < 3; ++call) {
    MRQMIN(problem.x, problem.y, sigma, covariance, &problem.points, p, &n, selection, &m,
           curvature, &ld, &chi_square, &lambda, &model, formula, &error);
    if (error != 0) {
      fprintf(stderr, "MRQMIN: error code %d in call %d\n", error, call + 1);
      return 1;
    }
    settled = (call > 0 && previous - chi_square <= 1e-15 * chi_square) ? settled + 1 : 0;
    previous = chi_square;
  }
  lambda = 0.0;
  MRQMIN(problem.x, problem.y, sigma, covariance, &problem.points, p, &n, selection, &m,
         curvature, &ld, &chi_square, &lambda, &model, formula, &error);
  if (error != 0) {
    fprintf(stderr, "MRQMIN, closing call: error code %d\n", error);
    return 1;
  }

  printf("DanWood: %d points, %d calls\n", problem.points, call + 1);
  for (i = 0; i < 2; ++i) {
    const double sd = sqrt(covariance[i * LD + i] * chi_square / (problem.points - m));
    const double digits = Digits(p[i], problem.certified[i]);
    const double sd_digits = Digits(sd, problem.certified_sd[i]);
    printf("b%d = %.10e (certified %.10e, %4.1f digits)  sd %.10e (%4.1f digits)\n", i + 1,
           p[i], problem.certified[i], digits, sd, sd_digits);
    failures += digits < 7.0 || sd_digits < 5.0;
  }
  {
    const double digits = Digits(chi_square, problem.certified_rss);
    printf("residual sum of squares = %.10e (certified %.10e, %4.1f digits)\n", chi_square,
           problem.certified_rss, digits);
    failures += digits < 7.0;
  }
  /* The covariance is symmetric, and zero in the row and column of the held p(3). */
  failures += covariance[1 * LD + 0] != covariance[0 * LD + 1];
  failures += covariance[2 * LD + 0] != 0.0 || covariance[0 * LD + 2] != 0.0 ||
              covariance[2 * LD + 2] != 0.0;

  /* The fitted curve at the first abscissa, through FUNCS. */
  {
    double value, derivatives[3];
    FUNCS(&problem.x[0], p, &value, derivatives, &n, &model, formula, &error);
    printf("f(%g) = %.10g (measured %g), error code %d\n", problem.x[0], value, problem.y[0],
           error);
    failures += error != 0;
  }
  printf("%s\n", failures == 0 ? "PASS" : "FAIL");
  return failures == 0 ? 0 : 1;
}
