// Fit() and EvaluateModel(): the entry points of the C++ API. A fit is checked
// first (validation.cpp; names of parameters become positions there) and then run by a FitSession of its own (fit_session.cpp),
// whose engine is a fresh library state; model values come from FUNCS on an
// engine made for the call. Keeps nothing between calls but the preparations
// of formula texts (formula_preparation.h), which hold nothing of a fit.
#include "tarnex/fit.h"

#include <limits>
#include <optional>

#include "api/engine.h"
#include "api/fit_session.h"
#include "api/result_assembly.h"
#include "api/validation.h"
#include "ground/limits.h"
#include "text/case.h"

namespace tarnex {

FitResult Fit(const FitProblem& problem, const FitOptions& options) {
  FitResult result;
  result.model = problem.model;
  result.points = static_cast<int>(problem.x.size());
  FitProblem resolved;
  const FitProblem* checked = &problem;
  if (!problem.named_start.empty() || !problem.fixed_names.empty() ||
      !problem.named_bounds.empty()) {
    resolved = problem;
    if (std::optional<api::Refusal> refusal = api::ResolveNames(problem, resolved)) {
      api::AssembleRefusal(*refusal, result);
      return result;
    }
    checked = &resolved;
  }
  if (std::optional<api::Refusal> refusal = api::CheckProblem(*checked, options)) {
    api::AssembleRefusal(*refusal, result);
    return result;
  }
  api::FitSession session(*checked, options);
  session.Run(result);
  return result;
}

std::vector<double> EvaluateModel(Model model, std::string_view formula,
                                  std::span<const double> parameters,
                                  std::span<const double> x) {
  std::vector<double> values(x.size(), std::numeric_limits<double>::quiet_NaN());
  if (parameters.empty() || parameters.size() > static_cast<std::size_t>(kMaxParameters)) {
    return values;
  }
  api::Engine engine(static_cast<int16_t>(model), api::MakeFormulaText(formula));
  if (model == Model::kFormula) CASE(engine.formula().data());
  api::ParameterVector p;
  for (std::size_t k = 0; k < parameters.size(); ++k) p[static_cast<int>(k) + 1] = parameters[k];
  const auto n = static_cast<int16_t>(parameters.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    double value = 0.0;
    if (engine.Value(i, x[i], p, n, &value) == 0) values[i] = value;
  }
  return values;
}

}  // namespace tarnex
