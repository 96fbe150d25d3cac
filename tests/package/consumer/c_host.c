/* A C host of libtarnex: includes tarnex.h, fits the straight line p1 x + p2
 * (model 6) through exact data by MRQMIN and checks the result. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "tarnex.h"

int main(void) {
  double x[8], y[8], sigma[8], covariance[400], curvature[400];
  double p[2] = {0.5, 0.0}, chi_square = 0.0, lambda = -1.0;
  const int16_t points = 8, n = 2, m = 2, ld = 20, model = 6;
  int16_t selection[2] = {1, 2}, error = 0;
  char formula[80];
  int i;
  memset(formula, ' ', sizeof formula);
  for (i = 0; i < points; ++i) {
    x[i] = i;
    y[i] = 3.0 * i - 2.0;
    sigma[i] = 1.0;
  }
  for (i = 0; i < 10 && error == TARNEX_OK; ++i) {
    MRQMIN(x, y, sigma, covariance, &points, p, &n, selection, &m, curvature, &ld,
           &chi_square, &lambda, &model, formula, &error);
  }
  lambda = 0.0;
  if (error == TARNEX_OK) {
    MRQMIN(x, y, sigma, covariance, &points, p, &n, selection, &m, curvature, &ld,
           &chi_square, &lambda, &model, formula, &error);
  }
  printf("c_host: p = (%.9g, %.9g), chi-square %.3g, error %d\n", p[0], p[1], chi_square,
         error);
  return error == TARNEX_OK && fabs(p[0] - 3.0) < 1e-9 && fabs(p[1] + 2.0) < 1e-9 ? 0 : 1;
}
