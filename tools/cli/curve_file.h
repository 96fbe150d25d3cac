// The fitted curve as CSV: x, y, sigma, fit, residual and normalised residual
// for every point of the fit, then, if asked, rows of the curve alone on evenly
// spaced abscissae over the data's range (y, sigma and the residuals empty).
#ifndef TARNEX_TOOLS_CLI_CURVE_FILE_H_
#define TARNEX_TOOLS_CLI_CURVE_FILE_H_

#include <span>
#include <string>
#include <vector>

#include "cli/data_file.h"
#include "tarnex/fit.h"

namespace cli {

// The fitted model's values at the points of `data`, and at the abscissae `x`
// of a curve. `expression`: the model of an expression fit (null for the
// library's models), whose other variables are read from the data's columns;
// one of several variables has no curve over x alone, so `curve` is NaN.
struct ModelValues {
  std::vector<double> at_points;
  std::vector<double> curve;
};
ModelValues FittedValues(const DataSet& data, const tarnex::FitResult& result,
                         const tarnex::Expression* expression, std::span<const double> x);

// `curve_points`: 0 for none, else at least 2. Without sigmas the sigma column
// says 1, the sigma the fit gave every point.
std::string CurveCsv(const DataSet& data, const tarnex::FitResult& result,
                     const tarnex::Expression* expression, int curve_points);

}  // namespace cli

#endif  // TARNEX_TOOLS_CLI_CURVE_FILE_H_
