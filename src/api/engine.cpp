// The API's own engine: a fresh library state per fit, and model values via
// FUNCS or the fit's point model.
#include "api/engine.h"

#include <algorithm>

#include "models/funcs.h"

namespace tarnex::api {

// Holds one model with its own library state and computes its value at a point. Numbered models go
// through the library with the blank-padded formula text; a point model is called directly. Both
// paths write derivatives_, so each Value() call may overwrite the last one's.
FormulaText MakeFormulaText(std::string_view text) {
  FormulaText result;
  result.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), result.size()), result.begin());
  return result;
}

// Strips trailing blanks only, so leading and inner ones stay; an all-blank text gives an empty
// string.
std::string TrimmedText(const FormulaText& text) {
  std::size_t length = text.size();
  while (length > 0 && text[length - 1] == ' ') --length;
  return std::string(text.data(), length);
}

Engine::Engine(int16_t model, const FormulaText& formula)
    : state_(std::make_unique<LibraryState>()), model_(model), formula_(formula) {}

Engine::Engine(const models::PointModel& model)
    : state_(std::make_unique<LibraryState>()),
      model_(0),
      formula_(MakeFormulaText("")),
      point_model_(model) {}

models::FitModel Engine::fit_model() {
  if (point_model_) return *point_model_;
  // The result points into this engine's state and formula_, so it must not outlive the engine.
  return models::NumberedModel{&state_->models, model_, formula_.data()};
}

int16_t Engine::Value(int16_t i, double x, ParameterVector& p, int16_t n, double* value) {
  if (point_model_) {
    return static_cast<int16_t>((*point_model_)(static_cast<std::size_t>(i), x, p.data(), n,
                                                *value, derivatives_.data()));
  }
  return models::ModelValue(state_->models, x, p.data(), n, model_, formula_.data(), *value,
                            derivatives_.data());
}

}  // namespace tarnex::api
