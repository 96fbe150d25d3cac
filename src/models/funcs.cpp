// FUNCS: the model value and its partial derivatives at one abscissa.
// Resets the error code, refuses a model number above 8 and parameter counts
// that would reach past the caller's vectors, then runs the selected built-in
// model or hands model 8 to the formula model. Keeps nothing between calls.
#include "models/funcs.h"

#include "ground/codes.h"
#include "models/builtin_models.h"
#include "models/formula_model.h"

namespace tarnex {

void FUNCS(models::ModelState& state, const double* x, double* p, double* value,
           double* derivatives, const int16_t* n, const int16_t* model, char* formula,
           int16_t* error) {
  *error = static_cast<int16_t>(ErrorCode::kOk);
  const ErrorCode entry = models::CheckModelCall(*model, *n);
  if (entry != ErrorCode::kOk) {
    *error = static_cast<int16_t>(entry);  // nothing else is written
    return;
  }
  const Model selected = models::SelectModel(*model);
  if (selected == Model::kFormula) {
    FormulaModel(state, x, p, value, derivatives, n, formula, error);
    return;
  }
  double y;
  const ErrorCode code = models::BuiltinKernel(selected)(*x, p, *n, y, derivatives);
  *value = y;
  *error = static_cast<int16_t>(code);
}

int16_t models::ModelValue(ModelState& state, double x, double* p, int16_t n, int16_t model,
                           char* formula, double& value, double* scratch) {
  if (CheckModelCall(model, n) == ErrorCode::kOk && SelectModel(model) == Model::kFormula) {
    return FormulaValue(state, x, p, n, formula, value);
  }
  int16_t error = 0;
  FUNCS(state, &x, p, &value, scratch, &n, &model, formula, &error);
  return error;
}

}  // namespace tarnex
