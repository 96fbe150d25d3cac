// The plot in the format its file name asks for: the one SVG drawing as it is,
// or rendered to PNG or PDF through librsvg and cairo. Keeps nothing between calls.
#ifndef TARNEX_TOOLS_CLI_PLOT_RENDERING_H_
#define TARNEX_TOOLS_CLI_PLOT_RENDERING_H_

#include <optional>
#include <string>

namespace cli {

enum class PlotFormat { kSvg, kPng, kPdf };

// By the extension, in any letter case; nothing for any other.
std::optional<PlotFormat> PlotFormatOf(const std::string& path);

// Sets `bytes` to the file's content; returns what went wrong, if anything.
std::optional<std::string> RenderPlot(const std::string& svg, PlotFormat format,
                                      std::string& bytes);

}  // namespace cli

#endif  // TARNEX_TOOLS_CLI_PLOT_RENDERING_H_
