// Tests of the plot's layout: the residual panel's scale when the fit fails at
// its start, tick labels that differ, and a legend that keeps off the data and
// the curve and names the fit only where a curve is drawn.
#include "cli/svg_plot.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

cli::DataSet Points(std::vector<double> x, std::vector<double> y, std::vector<double> sigma) {
  cli::DataSet data;
  data.x = std::move(x);
  data.y = std::move(y);
  data.sigma = std::move(sigma);
  for (std::size_t i = 0; i < data.x.size(); ++i) data.lines.push_back(static_cast<int>(i) + 1);
  data.names = {"x", "y", "sigma"};
  return data;
}

tarnex::FitResult Fitted(const cli::DataSet& data, tarnex::Model model, std::string formula,
                         std::vector<double> start) {
  tarnex::FitProblem problem;
  problem.x = data.x;
  problem.y = data.y;
  problem.sigma = data.sigma;
  problem.model = model;
  problem.formula = std::move(formula);
  problem.start = std::move(start);
  return tarnex::Fit(problem);
}

// The value of attribute `name` in the element that starts at `at` (which must
// have it), and where the element's opening tag ends.
std::string Attribute(const std::string& svg, std::size_t at, const std::string& name) {
  const std::size_t start = svg.find(name + "=\"", at) + name.size() + 2;
  return svg.substr(start, svg.find('"', start) - start);
}

// The labels of the y ticks (right-aligned texts) whose baseline lies in [top, bottom].
std::vector<std::string> TickLabels(const std::string& svg, double top, double bottom) {
  std::vector<std::string> labels;
  for (std::size_t at = svg.find("<text "); at != std::string::npos;
       at = svg.find("<text ", at + 1)) {
    const std::size_t close = svg.find('>', at);
    const std::string tag = svg.substr(at, close - at);
    if (tag.find("text-anchor=\"end\"") == std::string::npos) continue;
    const double y = std::stod(Attribute(svg, at, "y"));
    if (y >= top && y <= bottom) labels.push_back(svg.substr(close + 1, svg.find('<', close) - close - 1));
  }
  return labels;
}

TEST(SvgPlot, TheResidualPanelKeepsAScaleWhenTheFitFailsAtItsStart) {
  // log(x - 3) fails at x <= 3; the two points beyond it leave residuals near
  // 30 and 35 sigma, a range over which a step of 50 left the 0 tick alone.
  const cli::DataSet data =
      Points({0, 1, 2, 3, 4, 5}, {1.1, 2.95, 5.05, 7.02, 8.9, 11.1}, {0.1, 0.1, 0.2, 0.2, 0.3, 0.3});
  const tarnex::FitResult result = Fitted(data, tarnex::Model::kFormula, "log[asig[1]-p[1]]", {3});
  ASSERT_FALSE(result.converged());
  const std::string svg = cli::RenderSvgPlot(data, result, "failing");
  EXPECT_GE(TickLabels(svg, 450, 590).size(), 3u) << svg;
}

// The x of the legend's marker circle.
double LegendX(const std::string& svg) {
  const std::size_t legend = svg.find("<g font-size=\"12\"><circle ");
  if (legend == std::string::npos) return -1.0;
  return std::stod(Attribute(svg, legend, "cx"));
}

TEST(SvgPlot, TheLegendGoesToACornerWithoutDataOrCurve) {
  struct Case { const char* name; double slope; bool left; };
  const Case cases[] = {
      {"rising: the top right corner is taken", 2.0, true},
      {"falling: the top left corner is taken", -2.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> x, y;
    for (int i = 0; i <= 40; ++i) {
      x.push_back(i * 0.25);
      y.push_back(c.slope * i * 0.25);
    }
    const cli::DataSet data = Points(x, y, {});
    const std::string svg =
        cli::RenderSvgPlot(data, Fitted(data, tarnex::Model::kLine, "", {1, 0}), "line");
    const double legend = LegendX(svg);
    ASSERT_GT(legend, 0.0);
    EXPECT_EQ(legend < 410.0, c.left) << legend;  // the panel spans 90 to 790
  }
}

// The labels of the x ticks below the residual panel.
std::vector<std::string> XTickLabels(const std::string& svg) {
  std::vector<std::string> labels;
  const std::string tag = "y=\"598.00\" text-anchor=\"middle\">";
  for (std::size_t at = svg.find(tag); at != std::string::npos; at = svg.find(tag, at + 1)) {
    const std::size_t start = at + tag.size();
    labels.push_back(svg.substr(start, svg.find('<', start) - start));
  }
  return labels;
}

TEST(SvgPlot, TickLabelsTellTheTicksApartFarFromZero) {
  struct Case { const char* name; double offset, span; std::vector<std::string> labels; };
  const Case cases[] = {
      {"near zero", 0.0, 10.0, {"0", "2", "4", "6", "8", "10"}},
      {"seconds of a clock", 1.7e9, 10.0,
       {"1700000000", "1700000002", "1700000004", "1700000006", "1700000008", "1700000010"}},
      {"a wavelength in nm", 656.28, 0.01, {"656.28", "656.282", "656.284", "656.286", "656.288", "656.29"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> x, y;
    for (int i = 0; i <= 20; ++i) {
      x.push_back(c.offset + c.span * i / 20);
      y.push_back(i);
    }
    const cli::DataSet data = Points(x, y, {});
    const std::string svg =
        cli::RenderSvgPlot(data, Fitted(data, tarnex::Model::kLine, "", {1, 0}), "ticks");
    EXPECT_EQ(XTickLabels(svg), c.labels);
  }
}

// Whether the legend has the fit's entry.
bool LegendNamesTheFit(const std::string& svg) {
  const std::size_t legend = svg.find("<g font-size=\"12\"><circle ");
  return legend != std::string::npos &&
         svg.find(">fit</text>", legend) < svg.find("</g>", legend);
}

TEST(SvgPlot, TheLegendNamesTheFitOnlyWhereACurveIsDrawn) {
  cli::DataSet data = Points({0, 1, 2, 3, 4}, {1.0, 3.1, 3.9, 7.2, 8.1}, {});
  data.header = {"x", "w", "y"};
  data.table = {data.x, {0, 1, 0, 2, 1}, data.y};
  const std::optional<tarnex::Expression> two = tarnex::Expression::Compile("a*x + b*w", data.header);
  ASSERT_TRUE(two.has_value());
  tarnex::FitProblem problem;
  problem.x = data.x;
  problem.y = data.y;
  problem.expression = two;
  problem.columns = {{"w", data.table[1]}};
  problem.start = {1, 1};
  const tarnex::FitResult of_two = tarnex::Fit(problem);
  ASSERT_TRUE(of_two.converged()) << of_two.message;
  struct Case { const char* name; tarnex::FitResult result; const tarnex::Expression* expression; bool fit; };
  const Case cases[] = {
      {"a line: its curve", Fitted(data, tarnex::Model::kLine, "", {1, 0}), nullptr, true},
      {"an expression of x and w: no curve over x alone", of_two, &*two, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string svg = cli::RenderSvgPlot(data, c.result, "legend", c.expression);
    EXPECT_EQ(LegendNamesTheFit(svg), c.fit);
  }
}

}  // namespace
