// A model as the fit's point loop sees it: at one data point, the model value
// and the row of partial derivatives in the parameters p(1..n). The library's
// numbered models (FUNCS) are one kind of model; anything that fills a value
// and a derivative row plugs into the same loop through PointModel.
#ifndef TARNEX_MODELS_POINT_MODEL_H_
#define TARNEX_MODELS_POINT_MODEL_H_

#include <cstddef>
#include <concepts>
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

// The numbers of a run of consecutive data points, as a model that evaluates
// points together gives them: point first + i's value at values[i] and its
// derivative in p(k + 1) at derivatives[offsets[k] + i]. The first `usable`
// points of the run have all their numbers finite; the point after them is to
// be evaluated alone, which says what is wrong with it.
struct PointRun {
  std::size_t usable = 0;
  const double* values = nullptr;
  const double* derivatives = nullptr;
  const int* offsets = nullptr;
};

// Any other model: point is the zero-based index of the data point, so that a
// model of several variables finds that point's other data columns; x is its
// abscissa. p(1..n) may be varied by the model but must be restored. The
// returned code ends the pass when it is not kOk; value and derivatives are
// then not used.
//
// A model may also evaluate the data's points [first, first + count) at once
// (count at most kRunPoints), given the data's abscissae from x[first]: the
// numbers it returns stay valid until the model is called again. The numbers
// of a point are the same either way.
class PointModel {
 public:
  using Function = ErrorCode (*)(void* context, std::size_t point, double x, double* p,
                                 int16_t n, double& value, double* derivatives);
  using RunFunction = PointRun (*)(void* context, std::size_t first, std::size_t count,
                                   const double* x, const double* p, int16_t n);

  static constexpr std::size_t kRunPoints = 32;

  PointModel(void* context, Function function, RunFunction run = nullptr)
      : context_(context), function_(function), run_(run) {}

  // A point model over a callable with the signature of Function less the
  // context, and with a member Run(first, count, x, p, n) giving a PointRun
  // where it has one; the callable must outlive the PointModel.
  template <class Callable>
  static PointModel Of(Callable& callable) {
    Function function = [](void* context, std::size_t point, double x, double* p, int16_t n,
                           double& value, double* derivatives) {
      return (*static_cast<Callable*>(context))(point, x, p, n, value, derivatives);
    };
    RunFunction run = nullptr;
    if constexpr (requires(std::size_t i, const double* x, const double* p, int16_t n) {
                    { callable.Run(i, i, x, p, n) } -> std::same_as<PointRun>;
                  }) {
      run = [](void* context, std::size_t first, std::size_t count, const double* x,
               const double* p, int16_t n) {
        return static_cast<Callable*>(context)->Run(first, count, x, p, n);
      };
    }
    return PointModel(&callable, function, run);
  }

  ErrorCode operator()(std::size_t point, double x, double* p, int16_t n, double& value,
                       double* derivatives) const {
    return function_(context_, point, x, p, n, value, derivatives);
  }

  bool evaluates_runs() const { return run_ != nullptr; }
  PointRun Run(std::size_t first, std::size_t count, const double* x, const double* p,
               int16_t n) const {
    return run_(context_, first, count, x, p, n);
  }

 private:
  void* context_;
  Function function_;
  RunFunction run_;
};

// What the fit's routines evaluate: a numbered model or a point model.
using FitModel = std::variant<NumberedModel, PointModel>;

}  // namespace tarnex::models

#endif  // TARNEX_MODELS_POINT_MODEL_H_
