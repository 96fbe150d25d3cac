// The curve file. Numbers are written in the shortest form that reads back to
// the same double; a model value that is not finite is left empty.
#include "cli/curve_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace cli {
namespace {

// The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters, so the
// buffer has room to spare.
std::string Number(double value) {
  if (!std::isfinite(value)) return "";
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

// Keeps the order of the result's parameters, because the model is evaluated with values by
// position.
std::vector<double> Values(const tarnex::FitResult& result) {
  std::vector<double> values;
  for (const tarnex::FittedParameter& parameter : result.parameters) values.push_back(parameter.value);
  return values;
}

}  // namespace

ModelValues FittedValues(const DataSet& data, const tarnex::FitResult& result,
                         const tarnex::Expression* expression, std::span<const double> x) {
  const std::vector<double> parameters = Values(result);
  if (expression == nullptr) {
    return {tarnex::EvaluateModel(result.model, result.formula, parameters, data.x),
            tarnex::EvaluateModel(result.model, result.formula, parameters, x)};
  }
  std::vector<std::vector<double>> columns;
  // Starts at 1 because variable 0 is x, which is passed on its own as the abscissae.
  for (std::size_t v = 1; v < expression->variables().size(); ++v) {
    const auto& header = data.header;
    // A name not in the header gives k equal to the header's size, which the bounds check below
    // turns into an empty column, so later columns keep their positions.
    const auto k = static_cast<std::size_t>(
        std::find(header.begin(), header.end(), expression->variables()[v]) - header.begin());
    columns.push_back(k < data.table.size() ? data.table[k] : std::vector<double>{});
  }
  ModelValues values;
  values.at_points = tarnex::EvaluateExpression(*expression, parameters, data.x, columns);
  values.curve = columns.empty() ? tarnex::EvaluateExpression(*expression, parameters, x)
                                 : std::vector<double>(x.size(), std::nan(""));
  return values;
}

std::string CurveCsv(const DataSet& data, const tarnex::FitResult& result,
                     const tarnex::Expression* expression, int curve_points) {
  std::vector<double> x;
  // At least two points keep the divisor below from being zero, and a non-empty x makes both
  // iterators valid to dereference.
  if (curve_points >= 2 && !data.x.empty()) {
    const auto [low, high] = std::minmax_element(data.x.begin(), data.x.end());
    x.resize(static_cast<std::size_t>(curve_points));
    for (int k = 0; k < curve_points; ++k) {
      // The last abscissa is the maximum itself, so rounding cannot miss it. From 0 to 10 with 5
      // points: 0, 2.5, 5, 7.5, 10.
      x[static_cast<std::size_t>(k)] = k + 1 == curve_points
                                           ? *high
                                           : *low + (*high - *low) * k / (curve_points - 1);
    }
  }
  const ModelValues values = FittedValues(data, result, expression, x);
  const std::vector<double>& fit = values.at_points;
  std::string csv = "x,y,sigma,fit,residual,normalised_residual\n";
  for (std::size_t i = 0; i < data.x.size(); ++i) {
    const double sigma = data.sigma.empty() ? 1.0 : data.sigma[i];
    // A NaN fit makes both residuals NaN too, leaving three empty fields in a row that still has
    // its x, y and sigma.
    const double residual = data.y[i] - fit[i];
    csv += Number(data.x[i]) + "," + Number(data.y[i]) + "," + Number(sigma) + "," +
           Number(fit[i]) + "," + Number(residual) + "," + Number(residual / sigma) + "\n";
  }
  // The bare commas keep six fields: x 2.5 with value 7 gives "2.5,,,7,,".
  for (std::size_t k = 0; k < x.size(); ++k) csv += Number(x[k]) + ",,," + Number(values.curve[k]) + ",,\n";
  return csv;
}

}  // namespace cli
