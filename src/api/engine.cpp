// The API's own engine: a fresh library state per fit, and model values via FUNCS.
#include "api/engine.h"

#include <algorithm>

#include <span>

#include "formula/prepared_evaluator.h"
#include "frame/error_code.h"
#include "models/funcs.h"

namespace tarnex::api {

FormulaText MakeFormulaText(std::string_view text) {
  FormulaText result;
  result.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), result.size()), result.begin());
  return result;
}

std::string TrimmedText(const FormulaText& text) {
  std::size_t length = text.size();
  while (length > 0 && text[length - 1] == ' ') --length;
  return std::string(text.data(), length);
}

Engine::Engine(int16_t model, const FormulaText& formula)
    : state_(std::make_unique<LibraryState>()), model_(model), formula_(formula) {}

int16_t Engine::Value(double x, ParameterVector& p, int16_t n, double* value) {
  int16_t error = 0;
  if (model_ != 8) {
    FUNCS(*state_, &x, p.data(), value, derivatives_.data(), &n, &model_, formula_.data(),
          &error);
    return error;
  }
  // The value alone: one evaluation where FUNCS would make n + 1, on the same
  // storage that the formula model uses, so the value is the one FUNCS gives.
  models::FormulaModelState& model = state_->formula_model;
  model.abscissae[0] = x;
  formula::EvaluatePrepared(state_->evaluator, std::span<char, kFormulaLength>(formula_),
                            std::span<const double>(p.data(), static_cast<std::size_t>(n)),
                            model.abscissae, model.results, model.result_count, error);
  *value = model.results[0];
  if (error > 0) error = static_cast<int16_t>(error + kFormulaCodeOffset);
  return error;
}

}  // namespace tarnex::api
