// Model 8 of FUNCS: the value of a user formula, with forward-difference
// derivatives. One evaluation for the value, then one per parameter with that
// parameter raised by a small step and restored bit for bit. Kept between
// calls, in the state: the result array (element 1 is the model value even
// after a failed evaluation) and the evaluator's value list.
#include "models/formula_model.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <span>

#include "formula/evaluator.h"
#include "formula/prepared_evaluator.h"
#include "ground/codes.h"

namespace tarnex {
namespace {

constexpr double kZeroStep = 1e-06;           // the step of a parameter that is exactly 0.0
constexpr double kRelativeDivisor = 1000000.0;

// The one place where the formula model evaluates the formula. The evaluator
// reads the caller's own text, so the caller's buffer comes back normalised.
// again: an evaluation for a derivative, after the one for the value, with the
// text as that left it; the fast path then need not compare it once more.
void Evaluate(models::ModelState& state, char* formula, const double* p, int16_t n,
              int16_t& error, bool again = false) {
  models::FormulaModelState& model = state.formula_model;
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  const auto evaluate = model.reference_evaluator ? formula::EVALF
                        : again                   ? formula::EvaluatePreparedAgain
                                                  : formula::EvaluatePrepared;
  evaluate(state.evaluator, std::span<char, kFormulaLength>(formula, kFormulaLength),
           std::span<const double>(p, count), model.abscissae, model.results,
           model.result_count, error);
}

double Step(double saved) { return saved == 0.0 ? kZeroStep : std::fabs(saved / kRelativeDivisor); }

// The library's code of an evaluator code.
int16_t Raised(int16_t error) {
  return error > 0 ? static_cast<int16_t>(error + kFormulaCodeOffset) : error;
}

}  // namespace

void FormulaModel(models::ModelState& state, const double* x, double* p, double* value,
                  double* derivatives, const int16_t* n, char* formula, int16_t* error) {
  std::array<double, models::kAbscissaCount>& abscissae = state.formula_model.abscissae;
  abscissae[0] = *x;
  Evaluate(state, formula, p, *n, *error);
  const double y = state.formula_model.results[0];
  *value = y;  // whatever the code: a failed evaluation leaves the last completed one's value
  if (*error == 0) {
    // Every parameter is varied, and a failed evaluation for one of them does
    // not stop the loop: its derivative is left as it was, the next one is
    // tried, and the code that leaves is that of the last evaluation.
    for (int16_t k = 0; k < *n; ++k) {
      abscissae[0] = *x;
      const double saved = p[k];
      const double h = Step(saved);
      p[k] = h + saved;
      Evaluate(state, formula, p, *n, *error, /*again=*/true);
      p[k] = saved;
      if (*error == 0) derivatives[k] = (state.formula_model.results[0] - y) / h;
    }
  }
  *error = Raised(*error);
}

int16_t models::FormulaValue(ModelState& state, double x, const double* p, int16_t n,
                             char* formula, double& value) {
  state.formula_model.abscissae[0] = x;
  int16_t error = 0;
  Evaluate(state, formula, p, n, error);
  value = state.formula_model.results[0];
  return Raised(error);
}

}  // namespace tarnex
