// The fitted curve as CSV: x, y, sigma, fit, residual and normalised residual
// for every point of the fit, then, if asked, rows of the curve alone on evenly
// spaced abscissae over the data's range (y, sigma and the residuals empty).
#ifndef TARNEX_TOOLS_CLI_CURVE_FILE_H_
#define TARNEX_TOOLS_CLI_CURVE_FILE_H_

#include <string>

#include "cli/data_file.h"
#include "tarnex/fit.h"

namespace cli {

// `curve_points`: 0 for none, else at least 2. Without sigmas the sigma column
// says 1, the sigma the fit gave every point.
std::string CurveCsv(const DataSet& data, const tarnex::FitResult& result, int curve_points);

}  // namespace cli

#endif  // TARNEX_TOOLS_CLI_CURVE_FILE_H_
