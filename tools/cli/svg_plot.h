// The plot of a fit as SVG: the data with error bars and the fitted curve, sampled
// densely through FUNCS, above a panel of normalised residuals, with axes, ticks
// and labels.
#ifndef TARNEX_TOOLS_CLI_SVG_PLOT_H_
#define TARNEX_TOOLS_CLI_SVG_PLOT_H_

#include <string>

#include "cli/data_file.h"
#include "tarnex/fit.h"

namespace cli {

std::string RenderSvgPlot(const DataSet& data, const tarnex::FitResult& result,
                          const std::string& title);

}  // namespace cli

#endif  // TARNEX_TOOLS_CLI_SVG_PLOT_H_
