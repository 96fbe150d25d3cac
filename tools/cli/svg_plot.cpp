// SVG plot of a fit: data and curve above, normalised residuals below.
#include "cli/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>
#include <vector>

#include "cli/curve_file.h"

namespace cli {
namespace {

// Pixel layout, with y growing downwards. The tops and bottoms are positions, but kRight is a
// margin: the panels run from x = 90 to 820 - 30 = 790. The main panel is 360 high, the residual
// panel 130.
constexpr double kWidth = 820.0;
constexpr double kHeight = 640.0;
constexpr double kLeft = 90.0;
constexpr double kRight = 30.0;
constexpr double kMainTop = 60.0;
constexpr double kMainBottom = 420.0;
constexpr double kResidualTop = 450.0;
constexpr double kResidualBottom = 580.0;
// Across a 700 pixel panel with 3% padding on each side, 799 intervals are about 0.8 pixels each,
// so the curve looks smooth.
constexpr int kCurveSamples = 800;

// Starts inverted, so the first finite value sets both ends. Values that are not finite are
// ignored, and a range that got none stays infinite until Pad.
struct Range {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  void Add(double v) {
    if (!std::isfinite(v)) return;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  // Must run before a range is used in an Axis or for ticks, because it guarantees a width to
  // divide by. An empty range becomes 0 to 1, and a single value is widened: 4 gives 2 to 6, and 0
  // gives -1 to 1. Only then is the fraction added, so 0.05 turns 2 to 6 into 1.8 to 6.2.
  void Pad(double fraction) {
    if (!std::isfinite(low)) low = 0.0, high = 1.0;
    if (high - low <= 0.0) {
      const double half = low != 0.0 ? std::abs(low) * 0.5 : 1.0;
      low -= half;
      high += half;
    }
    const double pad = (high - low) * fraction;
    low -= pad;
    high += pad;
  }
};

// Maps data values to pixels along one axis.
struct Axis {
  Range range;
  double from;  // pixel of range.low
  double to;    // pixel of range.high
  // Linear in v, and `from` may be larger than `to`: the vertical axes start at the bottom pixel
  // so that larger values sit higher. With 0 to 10 on 420 to 60, the value 2.5 lands on 420 - 0.25
  // * 360 = 330.
  double operator()(double v) const {
    return from + (v - range.low) / (range.high - range.low) * (to - from);
  }
};

// Two decimals place things to a hundredth of a pixel, and "%f" never writes an exponent. The
// decimal sign follows the C locale, which must use a point, because SVG reads a comma as a
// separator.
std::string Num(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", v);
  return buffer;
}

// A tick's value to the step's last digit, with at least six significant
// digits: ticks 2 apart near 1.7e9 (seconds of a clock) read 1700000002, not
// all alike as 1.7e+09.
std::string TickLabel(double v, double step) {
  // Ticks come from repeated addition, so the one at zero may be off by a rounding error and would
  // print as something like 5.6e-17.
  if (std::abs(v) < step * 1e-9) v = 0.0;
  // Counts the digits from the first of the value to the last of the step: 1700000002 with step 2
  // gives 9 - 0 + 1 = 10. Taking the larger of value and step keeps log10 away from zero.
  const double digits = std::floor(std::log10(std::max(std::abs(v), step))) -
                        std::floor(std::log10(step)) + 1;
  // 17 digits are enough to tell any two doubles apart. The finite test comes first because
  // converting NaN to int is undefined.
  const int precision = std::isfinite(digits) ? static_cast<int>(std::clamp(digits, 6.0, 17.0)) : 6;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.*g", precision, v);
  return buffer;
}

// The length of the well-formed UTF-8 sequence at the start of `text` whose
// character XML 1.0 allows (tab, line ends, U+0020 to U+D7FF, U+E000 to U+FFFD,
// U+10000 to U+10FFFF), or 0.
std::size_t XmlCharacterLength(std::string_view text) {
  // Plain char may be signed, and then bytes from 0x80 up would compare as negative. The text must
  // not be empty, as byte 0 is read at once.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
  // A continuation byte (0x80 to 0xbf) cannot start a character and gets length 0.
  const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
  if (length == 0 || length > text.size() || lead > 0xf4) return 0;
  // The mask keeps the payload bits of the lead byte: 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4.
  // For C3 A9 this gives 3, and the loop then makes 3 * 64 + 0x29 = 0xE9.
  char32_t code = lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3f);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};  // shorter is overlong
  // Refuses a character written in more bytes than it needs: C0 80 decodes to 0, below the 0x80
  // where two bytes begin.
  if (code < kSmallest[length] || code > 0x10ffff) return 0;
  if ((code >= 0xd800 && code <= 0xdfff) || code == 0xfffe || code == 0xffff) return 0;
  return length;
}

// Text as SVG character data or an attribute value: markup characters as
// entities, and every byte that would not make a well-formed UTF-8 XML
// character (a control character, a broken or overlong sequence) as U+FFFD.
std::string Escape(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const std::size_t length = XmlCharacterLength(text);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD, the replacement character
      // Skips one byte only, so a good character right after a broken one survives: E2 followed by
      // "A" gives U+FFFD and "A".
      text.remove_prefix(1);
      continue;
    }
    // The first byte decides, since every case is ASCII and longer sequences start at 0x80 or
    // above. An apostrophe passes unchanged, so an attribute that holds this text must use double
    // quotes.
    switch (text.front()) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\t': case '\n': case '\r': out += ' '; break;  // one line of text
      default: out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

std::vector<double> TicksWithStep(const Range& range, double step) {
  std::vector<double> ticks;
  // Starts at the first multiple of the step inside the range: -0.3 to 10.3 with step 2 gives 0,
  // 2, up to 10. The small allowance keeps a last tick that rounding has pushed just past the end.
  for (double t = std::ceil(range.low / step) * step; t <= range.high + step * 1e-9; t += step) {
    ticks.push_back(t);
  }
  return ticks;
}

// Tick positions at 1, 2 or 5 times a power of ten, about `target` of them and
// never fewer than three (a step of 50 over -41 to 41 would leave the 0 alone).
std::vector<double> Ticks(const Range& range, int target) {
  // The range must have a positive width, which Pad provides, or the logarithm below has no finite
  // value.
  const double raw = (range.high - range.low) / target;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  constexpr double kFactors[] = {0.5, 1.0, 2.0, 5.0, 10.0};
  // Takes the first factor whose step reaches raw, then steps back while there are fewer than
  // three ticks. For -41 to 41 and target 4, raw is 20.5 and the step 50, which leaves one tick;
  // 20 then gives five. The factor 0.5 is there for stepping back only, as the magnitude never
  // exceeds raw.
  std::size_t chosen = 0;
  while (chosen + 1 < std::size(kFactors) && kFactors[chosen] * magnitude < raw) ++chosen;
  std::vector<double> ticks = TicksWithStep(range, kFactors[chosen] * magnitude);
  while (ticks.size() < 3 && chosen > 0) ticks = TicksWithStep(range, kFactors[--chosen] * magnitude);
  return ticks;
}

// With fewer than two ticks there is no gap to measure, and 1 keeps the logarithm in TickLabel
// finite.
double TickStep(const std::vector<double>& ticks) { return ticks.size() > 1 ? ticks[1] - ticks[0] : 1.0; }

// Works for either panel because y.from is the bottom and y.to the top, which makes the height
// positive. Both panels share the x axis, so the upper one draws its ticks without labels.
void Frame(std::string& svg, const Axis& x, const Axis& y, bool x_labels) {
  svg += "<rect x=\"" + Num(x.from) + "\" y=\"" + Num(y.to) + "\" width=\"" + Num(x.to - x.from) +
         "\" height=\"" + Num(y.from - y.to) + "\" fill=\"none\" stroke=\"#333\"/>\n";
  const std::vector<double> x_ticks = Ticks(x.range, 8);
  for (const double t : x_ticks) {
    const double px = x(t);
    svg += "<line x1=\"" + Num(px) + "\" y1=\"" + Num(y.from) + "\" x2=\"" + Num(px) + "\" y2=\"" +
           Num(y.from - 6) + "\" stroke=\"#333\"/>\n";
    if (x_labels) {
      svg += "<text x=\"" + Num(px) + "\" y=\"" + Num(y.from + 18) +
             "\" text-anchor=\"middle\">" + TickLabel(t, TickStep(x_ticks)) + "</text>\n";
    }
  }
  // The main panel, 360 pixels high, aims at 7 ticks and the residual panel, at 130, at 4.
  const std::vector<double> y_ticks = Ticks(y.range, y.from - y.to > 200 ? 7 : 4);
  for (const double t : y_ticks) {
    const double py = y(t);
    svg += "<line x1=\"" + Num(x.from) + "\" y1=\"" + Num(py) + "\" x2=\"" + Num(x.from + 6) +
           "\" y2=\"" + Num(py) + "\" stroke=\"#333\"/>\n";
    svg += "<text x=\"" + Num(x.from - 8) + "\" y=\"" + Num(py + 4) + "\" text-anchor=\"end\">" +
           TickLabel(t, TickStep(y_ticks)) + "</text>\n";
  }
}

// The rotation comes after the shift, so the text turns about its own middle at (x, y) and reads
// upwards.
void VerticalLabel(std::string& svg, double x, double y, const std::string& text) {
  svg += "<text transform=\"translate(" + Num(x) + "," + Num(y) +
         ") rotate(-90)\" text-anchor=\"middle\">" + Escape(text) + "</text>\n";
}

struct Pixel {
  double x, y;
};

constexpr double kLegendWidth = 150.0;
constexpr double kLegendHeight = 44.0;

// The corner of the main panel whose legend box covers the fewest drawn points
// and curve samples; the top right one when it ties.
Pixel LegendCorner(const Axis& x, const std::vector<Pixel>& drawn) {
  const Pixel corners[] = {{x.to - kLegendWidth - 10, kMainTop},
                           {x.from + 10, kMainTop},
                           {x.to - kLegendWidth - 10, kMainBottom - kLegendHeight - 8},
                           {x.from + 10, kMainBottom - kLegendHeight - 8}};
  Pixel best = corners[0];
  // One more than can be covered, so the first corner is always taken at first. The strict
  // comparison below then keeps the earlier corner on a tie.
  std::size_t fewest = drawn.size() + 1;
  for (const Pixel& corner : corners) {
    std::size_t covered = 0;
    for (const Pixel& p : drawn) {
      covered += p.x >= corner.x && p.x <= corner.x + kLegendWidth && p.y >= corner.y &&
                 p.y <= corner.y + kLegendHeight;
    }
    if (covered < fewest) {
      fewest = covered;
      best = corner;
    }
  }
  return best;
}

// The fit's entry only where a curve was drawn: an expression of several
// variables has none over x alone, nor has a model that fails everywhere.
void Legend(std::string& svg, const Pixel& at, bool has_sigma, bool has_curve) {
  // The offsets must stay within the box that LegendCorner tested: the lowest baseline is at 38 of
  // its 44 pixels.
  svg += "<g font-size=\"12\"><circle cx=\"" + Num(at.x + 10) + "\" cy=\"" + Num(at.y + 16) +
         "\" r=\"2.5\" fill=\"#1f5fa8\"/><text x=\"" + Num(at.x + 20) + "\" y=\"" +
         Num(at.y + 20) + "\">data" + (has_sigma ? " with sigma" : "") + "</text>";
  if (has_curve) {
    svg += "<line x1=\"" + Num(at.x + 4) + "\" y1=\"" + Num(at.y + 34) + "\" x2=\"" +
           Num(at.x + 16) + "\" y2=\"" + Num(at.y + 34) +
           "\" stroke=\"#c0392b\" stroke-width=\"1.6\"/><text x=\"" + Num(at.x + 20) +
           "\" y=\"" + Num(at.y + 38) + "\">fit</text>";
  }
  svg += "</g>\n";
}

}  // namespace

// Evaluates the model first, because the y and residual ranges depend on its values, then fixes
// the axes and writes the markup from back to front. y, and sigma unless it is empty, must have as
// many entries as x.
std::string RenderSvgPlot(const DataSet& data, const tarnex::FitResult& result,
                          const std::string& title, const tarnex::Expression* expression) {
  const std::size_t count = data.x.size();
  const bool has_sigma = !data.sigma.empty();

  Range x_range;
  for (const double x : data.x) x_range.Add(x);
  // The curve covers the data only, not the margin added later. Padding by 0 just repairs an empty
  // or single-valued range, so the samples still differ.
  Range x_span = x_range;
  x_span.Pad(0.0);
  std::vector<double> curve_x(kCurveSamples);
  for (int i = 0; i < kCurveSamples; ++i) {
    // Dividing by one less than the number of samples puts the first on the low end and the last
    // on the high end.
    curve_x[static_cast<std::size_t>(i)] =
        x_span.low + (x_span.high - x_span.low) * i / (kCurveSamples - 1);
  }
  const ModelValues values = FittedValues(data, result, expression, curve_x);
  const std::vector<double>& curve = values.curve;
  const std::vector<double>& at_points = values.at_points;

  Range y_range;
  Range residual_range;  // normalised residuals: at least one sigma either way
  if (has_sigma) {
    residual_range.Add(-1.0);
    residual_range.Add(1.0);
  }
  std::vector<double> residuals(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Without sigmas the divisor is 1, which leaves the plain difference y - fit, and the y range
    // takes the bare points instead of the ends of the error bars.
    const double s = has_sigma ? data.sigma[i] : 1.0;
    y_range.Add(data.y[i] - (has_sigma ? s : 0.0));
    y_range.Add(data.y[i] + (has_sigma ? s : 0.0));
    residuals[i] = (data.y[i] - at_points[i]) / s;
    residual_range.Add(residuals[i]);
  }
  for (const double v : curve) y_range.Add(v);
  x_range.Pad(0.03);
  y_range.Pad(0.05);
  // Makes the range symmetric so that zero lies in the middle of the panel: residuals from -2 to
  // 0.5 give -2 to 2, then -2.4 to 2.4 after padding. Without any finite value the reach is
  // infinite, and Pad falls back to its 0 to 1.
  const double reach = std::max(std::abs(residual_range.low), std::abs(residual_range.high));
  residual_range.low = -reach;
  residual_range.high = reach;
  residual_range.Pad(0.1);

  const Axis x{x_range, kLeft, kWidth - kRight};
  const Axis y{y_range, kMainBottom, kMainTop};
  const Axis r{residual_range, kResidualBottom, kResidualTop};

  std::string svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(kWidth) + "\" height=\"" +
         Num(kHeight) + "\" viewBox=\"0 0 " + Num(kWidth) + " " + Num(kHeight) +
         "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<defs><clipPath id=\"main\"><rect x=\"" + Num(x.from) + "\" y=\"" + Num(kMainTop) +
         "\" width=\"" + Num(x.to - x.from) + "\" height=\"" + Num(kMainBottom - kMainTop) +
         "\"/></clipPath></defs>\n";
  svg += "<text x=\"" + Num(kWidth / 2) + "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">" +
         Escape(title) + "</text>\n";
  char summary[160];
  std::snprintf(summary, sizeof summary, "chi-square %.6g, reduced %.6g, %d points, %s",
                result.chi_square, result.reduced_chi_square, result.points,
                result.converged() ? "converged" : "NOT converged");
  svg += "<text x=\"" + Num(kWidth / 2) + "\" y=\"44\" text-anchor=\"middle\" fill=\"#555\">" +
         Escape(summary) + "</text>\n";

  Frame(svg, x, y, false);
  Frame(svg, x, r, true);
  svg += "<line x1=\"" + Num(x.from) + "\" y1=\"" + Num(r(0.0)) + "\" x2=\"" + Num(x.to) +
         "\" y2=\"" + Num(r(0.0)) + "\" stroke=\"#999\" stroke-dasharray=\"4 3\"/>\n";

  std::vector<Pixel> drawn;  // data points and curve samples, for the legend's place
  svg += "<g clip-path=\"url(#main)\" stroke=\"#1f5fa8\" fill=\"#1f5fa8\">\n";
  for (std::size_t i = 0; i < count; ++i) {
    const double px = x(data.x[i]);
    if (has_sigma) {
      const double top = y(data.y[i] + data.sigma[i]);
      const double bottom = y(data.y[i] - data.sigma[i]);
      svg += "<line x1=\"" + Num(px) + "\" y1=\"" + Num(top) + "\" x2=\"" + Num(px) + "\" y2=\"" +
             Num(bottom) + "\"/>\n";
    }
    svg += "<circle cx=\"" + Num(px) + "\" cy=\"" + Num(y(data.y[i])) + "\" r=\"2.2\"/>\n";
    drawn.push_back({px, y(data.y[i])});
  }
  svg += "</g>\n";

  std::string path;
  bool pen_down = false;
  for (int i = 0; i < kCurveSamples; ++i) {
    const double v = curve[static_cast<std::size_t>(i)];
    if (!std::isfinite(v)) {
      // A sample without a finite value lifts the pen, so the next good one starts a new piece
      // with "M" and no line bridges the gap.
      pen_down = false;
      continue;
    }
    const double py = std::clamp(y(v), kMainTop - 1000.0, kMainBottom + 1000.0);
    drawn.push_back({x(curve_x[static_cast<std::size_t>(i)]), py});
    path += (pen_down ? "L" : "M") + Num(x(curve_x[static_cast<std::size_t>(i)])) + " " + Num(py) + " ";
    pen_down = true;
  }
  svg += "<path d=\"" + path + "\" fill=\"none\" stroke=\"#c0392b\" stroke-width=\"1.6\" "
         "clip-path=\"url(#main)\"/>\n";

  svg += "<g fill=\"#1f5fa8\">\n";
  for (std::size_t i = 0; i < count; ++i) {
    // A coordinate that is not finite would be written as "nan" or "inf", which SVG cannot read.
    if (!std::isfinite(residuals[i])) continue;
    svg += "<circle cx=\"" + Num(x(data.x[i])) + "\" cy=\"" + Num(r(residuals[i])) + "\" r=\"2\"/>\n";
  }
  svg += "</g>\n";

  const std::string x_name = data.names.size() > 0 ? data.names[0] : "x";
  const std::string y_name = data.names.size() > 1 ? data.names[1] : "y";
  svg += "<text x=\"" + Num((x.from + x.to) / 2) + "\" y=\"" + Num(kResidualBottom + 40) +
         "\" text-anchor=\"middle\">" + Escape(x_name) + "</text>\n";
  VerticalLabel(svg, 28, (kMainTop + kMainBottom) / 2, y_name);
  VerticalLabel(svg, 28, (kResidualTop + kResidualBottom) / 2,
                has_sigma ? "(y - fit) / sigma" : "y - fit");
  // Has to follow the loops above, which fill `drawn` and `path`. An empty path means no sample
  // was finite, so the fit gets no entry.
  Legend(svg, LegendCorner(x, drawn), has_sigma, !path.empty());
  svg += "</svg>\n";
  return svg;
}

}  // namespace cli
