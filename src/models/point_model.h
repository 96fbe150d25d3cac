// A model as the fit's point loop sees it: at one data point, the model value
// and the row of partial derivatives in the parameters p(1..n). The library's
// numbered models (FUNCS) are one kind of model; anything that fills a value
// and a derivative row plugs into the same loop through PointModel.
#ifndef TARNEX_MODELS_POINT_MODEL_H_
#define TARNEX_MODELS_POINT_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <variant>

#include "ground/codes.h"
#include "models/model_state.h"

namespace tarnex::models {

// A model by its number, as FUNCS takes it, on a model state of its own.
struct NumberedModel {
  ModelState* state;
  int16_t number;
  char* formula;  // the 80-character text of model 8; read, and normalised, by it
};

// Any other model: point is the zero-based index of the data point, so that a
// model of several variables finds that point's other data columns; x is its
// abscissa. p(1..n) may be varied by the model but must be restored. The
// returned code ends the pass when it is not kOk; value and derivatives are
// then not used.
class PointModel {
 public:
  using Function = ErrorCode (*)(void* context, std::size_t point, double x, double* p,
                                 int16_t n, double& value, double* derivatives);

  PointModel(void* context, Function function) : context_(context), function_(function) {}

  // A point model over a callable with the signature of Function less the
  // context; the callable must outlive the PointModel.
  template <class Callable>
  static PointModel Of(Callable& callable) {
    return PointModel(&callable, [](void* context, std::size_t point, double x, double* p,
                                    int16_t n, double& value, double* derivatives) {
      return (*static_cast<Callable*>(context))(point, x, p, n, value, derivatives);
    });
  }

  ErrorCode operator()(std::size_t point, double x, double* p, int16_t n, double& value,
                       double* derivatives) const {
    return function_(context_, point, x, p, n, value, derivatives);
  }

 private:
  void* context_;
  Function function_;
};

// What the fit's routines evaluate: a numbered model or a point model.
using FitModel = std::variant<NumberedModel, PointModel>;

}  // namespace tarnex::models

#endif  // TARNEX_MODELS_POINT_MODEL_H_
