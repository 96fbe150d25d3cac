// The models of the API that are not the library's numbered ones, as point
// models of the core's point loop: a compiled expression (its exact gradient),
// a C++ callable (its gradient, or Richardson-extrapolated central
// differences where it has none), and a formula of the library's language by
// its translated program (formula/translation.h: the library's values, with
// their exact gradient). A point where the value or a derivative is
// not finite is a model failure there (kBadModel, which a fit treats as a
// rejected trial step); the adapter keeps why, in words, for the message.
// Kept between calls: the expression's workspace, with the latest block of
// points it evaluated (the engine asks for the points in order, and a block
// of them costs far less per point than one alone), for the length of one
// fit; an adapter serves one fit (one thread). A formula's adapter shares its
// immutable preparation (formula_preparation.h) with other fits.
#ifndef TARNEX_API_MODEL_ADAPTERS_H_
#define TARNEX_API_MODEL_ADAPTERS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/engine.h"
#include "api/formula_preparation.h"
#include "expr/program.h"
#include "ground/codes.h"
#include "models/point_model.h"
#include "tarnex/fit.h"

namespace tarnex::api {

class ModelAdapter {
 public:
  virtual ~ModelAdapter() = default;
  // The value at a point and, where derivatives is not null, the derivatives
  // in p(1..n).
  virtual ErrorCode operator()(std::size_t point, double x, double* p, int16_t n,
                               double& value, double* derivatives) = 0;

  // The adapter as the core's point loop calls it: each adapter's own, which
  // calls it without going through the virtual call.
  virtual models::PointModel point_model() = 0;
  // Why the latest failing point failed ("the value is not finite", ...);
  // empty where its code says why.
  const std::string& failure() const { return failure_; }

 protected:
  ErrorCode Fail(std::string why) {
    failure_ = std::move(why);
    return ErrorCode::kBadModel;
  }
  // A failure that the code names.
  ErrorCode Fail(ErrorCode code) {
    failure_.clear();
    return code;
  }

 private:
  std::string failure_;
};

// The adapter of a problem's expression or callable; nothing for a numbered model.
std::unique_ptr<ModelAdapter> MakeModelAdapter(const FitProblem& problem);

// The exact model of a formula as prepared for n parameters: the library's
// value at every point, bit for bit, and where the library gives a code, that
// code. Nothing where the formula has no program; why then says so in words.
// normalised is the formula's text as the library's evaluator leaves it. x is
// the data's abscissae, which must outlive the adapter: the adapter evaluates
// the data's points a block at a time. The adapter shares the preparation's
// program; the rest of its state is its own.
struct ExactFormula {
  std::unique_ptr<ModelAdapter> adapter;
  std::string normalised;
  std::string why;
};
ExactFormula MakeExactFormula(std::shared_ptr<const FormulaPreparation> preparation,
                              const std::vector<double>& x);

// Names of the problem's parameters: an expression's or a callable's own,
// else p1, p2, ... as many as starting values.
std::vector<std::string> ParameterNames(const FitProblem& problem);

// The name of parameter k (1-based) among names, or pk past them.
std::string ParameterLabel(const std::vector<std::string>& names, int k);

}  // namespace tarnex::api

#endif  // TARNEX_API_MODEL_ADAPTERS_H_
