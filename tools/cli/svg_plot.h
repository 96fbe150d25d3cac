// The plot of a fit as SVG: the data with error bars and the fitted curve, sampled
// densely through FUNCS, above a panel of normalised residuals, with axes, ticks
// and labels.
#ifndef TARNEX_TOOLS_CLI_SVG_PLOT_H_
#define TARNEX_TOOLS_CLI_SVG_PLOT_H_

#include <string>

#include "cli/data_file.h"
#include "tarnex/fit.h"

namespace cli {

// `expression`: the model of an expression fit (null for the library's models).
// An expression of several variables has no curve over x alone: only its
// values at the points (the residuals) are drawn.
std::string RenderSvgPlot(const DataSet& data, const tarnex::FitResult& result,
                          const std::string& title,
                          const tarnex::Expression* expression = nullptr);

}  // namespace cli

#endif  // TARNEX_TOOLS_CLI_SVG_PLOT_H_
