/* Draws a fitted curve through FUNCS: a host that includes the public header
 * tarnex.h, compiled as C. Prints the straight line 2x + 1 at x = 0..4 with its
 * derivatives, and exits with status 1 if a value or code is not as expected. */
#include <stdio.h>
#include <string.h>

#include "tarnex.h"

int main(void) {
  const int16_t n = 2, model = 6;
  double p[2] = {2.0, 1.0}, value, derivatives[2];
  char formula[80];
  int16_t error;
  int i, failures = 0;
  memset(formula, ' ', sizeof formula);
  for (i = 0; i <= 4; ++i) {
    const double x = i;
    FUNCS(&x, p, &value, derivatives, &n, &model, formula, &error);
    printf("x = %g  y = %g  dy/dp = (%g, %g)  error %d\n", x, value, derivatives[0],
           derivatives[1], error);
    failures += error != TARNEX_OK || value != 2.0 * x + 1.0 || derivatives[0] != x ||
                derivatives[1] != 1.0;
  }
  return failures == 0 ? 0 : 1;
}
