// An engine of the API's own: a fresh library state with the model of one fit
// (a numbered model with its formula text, or any point model), and the model
// evaluations the API needs outside MRQMIN.
// Nothing here is shared between engines, so each may run on its own thread.
#ifndef TARNEX_API_ENGINE_H_
#define TARNEX_API_ENGINE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ground/limits.h"
#include "library/library_state.h"
#include "models/point_model.h"

namespace tarnex::api {

// A formula text as the library takes it: 80 bytes, blank-padded, no terminator.
using FormulaText = std::array<char, kFormulaLength>;

FormulaText MakeFormulaText(std::string_view text);  // truncates past 80 bytes
std::string TrimmedText(const FormulaText& text);

// Parameter storage that keeps every reference the formula language can make,
// p[0] to p[99], inside it: data()[k - 1] is p[k].
class ParameterVector {
 public:
  double* data() { return storage_.data() + 1; }
  const double* data() const { return storage_.data() + 1; }
  double& operator[](int k) { return storage_[static_cast<std::size_t>(k)]; }  // one-based
  double operator[](int k) const { return storage_[static_cast<std::size_t>(k)]; }

 private:
  std::array<double, 101> storage_{};
};

class Engine {
 public:
  Engine(int16_t model, const FormulaText& formula);
  // A point model, which must outlive the engine.
  explicit Engine(const models::PointModel& model);

  LibraryState& state() { return *state_; }
  const LibraryState& state() const { return *state_; }
  int16_t model() const { return model_; }
  FormulaText& formula() { return formula_; }
  const FormulaText& formula() const { return formula_; }

  // The model as MRQMIN takes it.
  models::FitModel fit_model();

  // Model value at point i (zero-based), abscissa x, for the parameters
  // p(1..n), as FUNCS or the point model computes it. Returns the code. For a
  // formula only the value is computed, by one evaluation.
  int16_t Value(int16_t i, double x, ParameterVector& p, int16_t n, double* value);

  // A point model's own derivatives come with its value: derivatives[k - 1] is
  // the derivative in p(k) after a Value() that returned 0.
  bool HasPointModel() const { return point_model_.has_value(); }
  const double* derivatives() const { return derivatives_.data(); }

 private:
  std::unique_ptr<LibraryState> state_;  // value-initialised: a freshly loaded library
  int16_t model_;
  FormulaText formula_;
  std::optional<models::PointModel> point_model_;
  std::array<double, kMaxParameters> derivatives_{};
};

}  // namespace tarnex::api

#endif  // TARNEX_API_ENGINE_H_
