// SVG to PNG or PDF: librsvg draws the SVG on a cairo surface of the drawing's
// own size, and cairo writes the surface into a string.
#include "cli/plot_rendering.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <memory>

namespace cli {
namespace {

// Changes ASCII letters only and ignores the locale: 'P' (80) becomes 'p' (112), while digits and
// bytes outside A to Z pass through.
constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Cairo may call this many times for one document, each time with the next piece, so it must add
// to the string and never replace it. `closure` is the caller's std::string and has to outlive the
// surface.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

struct HandleDeleter {
  void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};
struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};

// Shared by the PNG and PDF paths; returns nothing on success. The context is released on return,
// before the caller encodes or finishes the surface.
std::optional<std::string> Draw(RsvgHandle* handle, cairo_surface_t* surface, double width,
                                double height) {
  const std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface));
  const RsvgRectangle viewport{0.0, 0.0, width, height};
  GError* error = nullptr;
  if (!rsvg_handle_render_document(handle, context.get(), &viewport, &error)) {
    // The text is copied first because g_error_free releases the message along with the error.
    std::string message = error != nullptr ? error->message : "librsvg failed";
    if (error != nullptr) g_error_free(error);
    return "the plot could not be rendered: " + message;
  }
  // Cairo keeps the first error in the context, and cairo_create reports a bad surface that way
  // instead of returning null, so this one check covers both creation and drawing.
  if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
    return std::string("the plot could not be rendered: ") +
           cairo_status_to_string(cairo_status(context.get()));
  }
  return std::nullopt;
}

}  // namespace

std::optional<PlotFormat> PlotFormatOf(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.find_last_of("/\\");
  // A dot before the last separator belongs to a directory: in "out.d/plot" the dot is at 3 and
  // the slash at 5, so there is no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  std::string extension;
  for (std::size_t i = dot + 1; i < path.size(); ++i) extension += Lower(path[i]);
  if (extension == "svg") return PlotFormat::kSvg;
  if (extension == "png") return PlotFormat::kPng;
  if (extension == "pdf") return PlotFormat::kPdf;
  return std::nullopt;
}

// On failure `bytes` may already be emptied or partly filled, so use it only when nothing is
// returned.
std::optional<std::string> RenderPlot(const std::string& svg, PlotFormat format,
                                      std::string& bytes) {
  if (format == PlotFormat::kSvg) {
    bytes = svg;
    return std::nullopt;
  }
  GError* error = nullptr;
  const std::unique_ptr<RsvgHandle, HandleDeleter> handle(rsvg_handle_new_from_data(
      reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
  if (!handle) {
    std::string message = error != nullptr ? error->message : "librsvg failed";
    if (error != nullptr) g_error_free(error);
    return "the plot could not be read back: " + message;
  }
  double width = 0.0;
  double height = 0.0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height)) {
    return std::string("the plot has no size");
  }
  // Append only adds, so old content would otherwise end up in front of the image.
  bytes.clear();
  if (format == PlotFormat::kPng) {
    // Rounding up keeps a fractional edge: a width of 640.2 gets 641 pixels.
    const std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))));
    if (auto problem = Draw(handle.get(), surface.get(), width, height)) return problem;
    if (cairo_surface_write_to_png_stream(surface.get(), Append, &bytes) != CAIRO_STATUS_SUCCESS) {
      return std::string("the PNG could not be encoded");
    }
    return std::nullopt;
  }
  // PDF: points are pixels here (1/72 inch); the writer flushes on finish.
  const std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_pdf_surface_create_for_stream(Append, &bytes, width, height));
  if (auto problem = Draw(handle.get(), surface.get(), width, height)) return problem;
  // Finishing writes the rest of the document through Append, so it must come before the status
  // check; left to the deleter, a late error would go unseen.
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return std::string("the PDF could not be written");
  }
  return std::nullopt;
}

}  // namespace cli
