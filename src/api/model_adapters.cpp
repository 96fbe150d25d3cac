// The expression and callable adapters. Keeps what the header says, per fit.
#include "api/model_adapters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "api/formula_preparation.h"
#include "api/richardson.h"
#include "ground/limits.h"
#include "expr/reader.h"
#include "models/formula_model.h"
#include "models/model_state.h"

namespace tarnex::api {
namespace {

// By zero-based parameter, whether the fit holds it fixed (fixed: one-based).
// A fixed parameter's derivatives are never used: an adapter neither checks
// them nor, where it differences, computes them.
std::vector<bool> FixedMask(std::size_t n, const std::vector<int>& fixed) {
  std::vector<bool> mask(n, false);
  for (const int k : fixed) {
    if (k >= 1 && static_cast<std::size_t>(k) <= n) mask[static_cast<std::size_t>(k - 1)] = true;
  }
  return mask;
}

// The engine's point loop asks for the points in order at one set of
// parameters: a call for a point that the latest block does not hold, or at
// other parameters (bit for bit) or another abscissa than the data's, runs
// the program on the next kBlockPoints points of the data from that point
// (or on that point alone, for an abscissa of its own), and the calls that
// follow read their rows from the block. A point's row is the same however
// it is reached. The program must not change while the rows are read.
class BlockRows {
 public:
  // columns[v] is variable v's data (columns[0] the data's x, of x.size()
  // points); every variable has its column (a fit checks that before it starts).
  BlockRows(const expr::Program& program, const std::vector<double>& x,
            std::vector<const double*> columns)
      : x_(x), columns_(std::move(columns)) {
    workspace_.Reserve(program);
    variables_.assign(static_cast<std::size_t>(program.variables), 0.0);
    block_columns_.assign(columns_.size(), nullptr);
  }
  // The same with a workspace already reserved for the program.
  BlockRows(const expr::Program& program, expr::Workspace planned, const std::vector<double>& x,
            std::vector<const double*> columns)
      : x_(x), workspace_(std::move(planned)), columns_(std::move(columns)) {
    variables_.assign(static_cast<std::size_t>(program.variables), 0.0);
    block_columns_.assign(columns_.size(), nullptr);
  }

  // The engine's points [first, first + count) at p, as one block: none usable
  // where x is not the data's abscissae or the block would not hold them.
  models::PointRun Run(std::size_t first, std::size_t count, const double* x, const double* p,
                       std::size_t parameters) {
    static_assert(models::PointModel::kRunPoints <= expr::kBlockPoints);
    if (x != x_.data() || first + count > x_.size() || count > expr::kBlockPoints ||
        parameters != static_cast<std::size_t>(workspace_.parameters())) {
      return {};
    }
    RunBlock(first, p, parameters, true);
    std::size_t usable = 0;
    while (usable < count && workspace_.Finite(static_cast<int>(usable))) ++usable;
    return {usable, workspace_.values(), workspace_.gradients(), workspace_.offsets()};
  }

  expr::Outcome operator()(std::size_t point, double x, const double* p, std::size_t count,
                           double& value, double* derivatives) {
    // The call the point loop makes: a point of the latest block, at its parameters.
    const std::size_t in_block = point - block_begin_;  // wraps below the block
    if (in_block < block_end_ - block_begin_ && SameBits(&x, &x_[point], 1) &&
        count == block_parameters_ && SameBits(p, block_p_.data(), count) &&
        (block_gradient_ || derivatives == nullptr)) {
      return BlockRow(static_cast<int>(in_block), value, derivatives);
    }
    return Other(point, x, p, count, value, derivatives);
  }

 private:
  // Any other call: a point of its own abscissa, or a new block.
  [[gnu::noinline]] expr::Outcome Other(std::size_t point, double x, const double* p,
                                        std::size_t count, double& value,
                                        double* derivatives) {
    const bool of_data = point < x_.size() && SameBits(&x, &x_[point], 1);
    if (!of_data) {
      block_end_ = block_begin_;  // the block's row of this point is no longer what it holds
      variables_[0] = x;
      for (std::size_t v = 1; v < variables_.size(); ++v) {
        variables_[v] = columns_[v][point];
      }
      return workspace_.EvaluatePoint(variables_.data(), p, value, derivatives);
    }
    if (point < block_begin_ || point >= block_end_ || block_parameters_ != count ||
        !SameBits(p, block_p_.data(), count) || (!block_gradient_ && derivatives != nullptr)) {
      RunBlock(point, p, count, derivatives != nullptr);
    }
    return BlockRow(static_cast<int>(point - block_begin_), value, derivatives);
  }

  static bool SameBits(const double* a, const double* b, std::size_t count) {
    return std::memcmp(a, b, count * sizeof(double)) == 0;
  }

  expr::Outcome BlockRow(int i, double& value, double* derivatives) const {
    if (!workspace_.Finite(i)) return workspace_.Row(i, value, derivatives);
    workspace_.FiniteRow(i, value, derivatives);
    return expr::Outcome{};
  }

  void RunBlock(std::size_t point, const double* p, std::size_t count, bool with_gradient) {
    const std::size_t points =
        std::min<std::size_t>(expr::kBlockPoints, x_.size() - point);
    for (std::size_t v = 0; v < columns_.size(); ++v) block_columns_[v] = columns_[v] + point;
    workspace_.RunPlan(static_cast<int>(points), block_columns_.data(), p, with_gradient);
    block_begin_ = point;
    block_end_ = point + points;
    block_parameters_ = count;
    block_p_.assign(p, p + count);
    block_gradient_ = with_gradient;
  }

  const std::vector<double>& x_;
  expr::Workspace workspace_;
  std::vector<double> variables_;
  std::vector<const double*> columns_;  // by variable index; [0] is the data's x
  std::vector<const double*> block_columns_;
  // The latest block: points [block_begin_, block_end_) at block_p_.
  std::size_t block_begin_ = 0;
  std::size_t block_end_ = 0;
  std::size_t block_parameters_ = 0;
  std::vector<double> block_p_;
  bool block_gradient_ = false;
};

std::vector<const double*> ExpressionColumns(const Expression& expression,
                                             const std::vector<double>& x,
                                             const std::vector<DataColumn>& columns) {
  const std::vector<std::string>& names = expression.variables();
  std::vector<const double*> found_columns(names.size(), nullptr);
  found_columns[0] = x.data();
  for (std::size_t v = 1; v < names.size(); ++v) {
    const auto found = std::find_if(columns.begin(), columns.end(),
                                    [&](const DataColumn& c) { return c.name == names[v]; });
    if (found != columns.end()) found_columns[v] = found->values.data();  // validated to exist
  }
  return found_columns;
}

// An adapter of a compiled program: what the program's outcome at a point
// means for the engine.
class ProgramAdapter : public ModelAdapter {
 public:
  models::PointRun Run(std::size_t first, std::size_t count, const double* x, const double* p,
                       int16_t n) {
    return rows_.Run(first, count, x, p, static_cast<std::size_t>(n));
  }

 protected:
  explicit ProgramAdapter(BlockRows rows) : rows_(std::move(rows)) {}

  expr::Outcome Row(std::size_t point, double x, const double* p, int16_t n, double& value,
                    double* derivatives) {
    return rows_(point, x, p, static_cast<std::size_t>(n), value, derivatives);
  }

  // kOk, or the failure with its reason (name(k) names parameter k); a
  // refusal, which only a hosted operation gives, is kBadModel here.
  template <class Name>
  ErrorCode Report(const expr::Outcome& outcome, Name name) {
    switch (outcome.status) {
      case expr::Status::kOk: return ErrorCode::kOk;
      case expr::Status::kValueNotFinite: return Fail("the value is not finite");
      case expr::Status::kDerivativeNotFinite:
        return Fail("the derivative in " + name(outcome.parameter) + " is not finite");
      case expr::Status::kRefused: break;
    }
    return ErrorCode::kBadModel;
  }

 private:
  BlockRows rows_;
};

class ExpressionAdapter final : public ProgramAdapter {
 public:
  ExpressionAdapter(const Expression& expression, const std::vector<double>& x,
                    const std::vector<DataColumn>& columns, const std::vector<int>& fixed)
      : ProgramAdapter(
            BlockRows(expression.compiled().program, x, ExpressionColumns(expression, x, columns))),
        expression_(expression),
        fixed_(FixedMask(expression.parameters().size(), fixed)) {}

  models::PointModel point_model() override { return models::PointModel::Of(*this); }

  ErrorCode operator()(std::size_t point, double x, double* p, int16_t n, double& value,
                       double* derivatives) override {
    expr::Outcome outcome = Row(point, x, p, n, value, derivatives);
    if (outcome.status == expr::Status::kDerivativeNotFinite && Fixed(outcome.parameter)) {
      outcome = FittedDerivativesChecked(derivatives, n);
    }
    return Report(outcome, [this](int k) {
      return expression_.parameters()[static_cast<std::size_t>(k)];
    });
  }

 private:
  bool Fixed(int k) const {
    return k >= 0 && static_cast<std::size_t>(k) < fixed_.size() &&
           fixed_[static_cast<std::size_t>(k)];
  }

  // A point whose value is finite, checked again with its fixed parameters'
  // derivatives set to 0.
  expr::Outcome FittedDerivativesChecked(double* derivatives, int16_t n) const {
    for (int k = 0; k < n; ++k) {
      if (Fixed(k)) {
        derivatives[k] = 0.0;
      } else if (!std::isfinite(derivatives[k])) {
        return expr::Outcome{expr::Status::kDerivativeNotFinite, k};
      }
    }
    return expr::Outcome{};
  }

  const Expression& expression_;
  std::vector<bool> fixed_;  // by zero-based parameter
};

class CallableAdapter final : public ModelAdapter {
 public:
  // fixed: the one-based parameters the fit holds fixed; their derivatives are 0.
  CallableAdapter(const CallableModel& model, const std::vector<int>& fixed)
      : model_(model), fixed_(FixedMask(model.parameters.size(), fixed)) {}

  models::PointModel point_model() override { return models::PointModel::Of(*this); }

  // A callable that throws fails at the point as one whose value is not finite
  // does; what it threw is the failure's reason.
  ErrorCode operator()(std::size_t /*point*/, double x, double* p, int16_t n, double& value,
                       double* derivatives) override {
    try {
      return Call(x, p, n, value, derivatives);
    } catch (const std::exception& thrown) {
      return Fail(std::string("it threw: ") + thrown.what());
    } catch (...) {
      return Fail("it threw an exception");
    }
  }

 private:
  ErrorCode Call(double x, double* p, int16_t n, double& value, double* derivatives) {
    const std::span<double> parameters(p, static_cast<std::size_t>(n));
    if (model_.value_and_gradient) {
      std::array<double, kMaxParameters> unused;
      value = model_.value_and_gradient(
          x, parameters,
          std::span<double>(derivatives != nullptr ? derivatives : unused.data(),
                            parameters.size()));
    } else {
      value = model_.value(x, parameters);
      if (derivatives != nullptr && std::isfinite(value) &&
          !Differentiate(x, parameters, derivatives)) {
        return Fail("its central differences fail");
      }
    }
    if (!std::isfinite(value)) return Fail("the value is not finite");
    if (derivatives == nullptr) return ErrorCode::kOk;
    for (std::size_t k = 0; k < parameters.size(); ++k) {
      if (Fixed(k)) {
        derivatives[k] = 0.0;
        continue;
      }
      if (!std::isfinite(derivatives[k])) {
        return Fail("the derivative in " + model_.parameters[k] + " is not finite");
      }
    }
    return ErrorCode::kOk;
  }

  bool Fixed(std::size_t k) const { return k < fixed_.size() && fixed_[k]; }

  bool Differentiate(double x, std::span<double> p, double* derivatives) const {
    for (std::size_t k = 0; k < p.size(); ++k) {
      if (Fixed(k)) continue;
      const double saved = p[k];
      auto value_at = [&](double t) -> std::optional<double> {
        // p(k) is the engine's own again after each value, also when the callable throws.
        struct Restore {
          double& slot;
          double saved;
          ~Restore() { slot = saved; }
        } restore{p[k], saved};
        p[k] = t;
        const double v = model_.value(x, p);
        if (!std::isfinite(v)) return std::nullopt;
        return v;
      };
      const std::optional<double> d = RichardsonDerivative(value_at, saved);
      if (!d) return false;
      derivatives[k] = *d;
    }
    return true;
  }

  const CallableModel& model_;
  std::vector<bool> fixed_;  // by zero-based parameter
};

// A formula by its translated program, on blocks of the data's points. Where
// the program refuses a point the library's evaluator, on a state of the
// adapter's own, gives the code.
class FormulaAdapter final : public ProgramAdapter {
 public:
  FormulaAdapter(std::shared_ptr<const FormulaPreparation> preparation,
                 const std::vector<double>& x)
      : ProgramAdapter(BlockRows(*preparation->program, preparation->planned, x, {x.data()})),
        preparation_(std::move(preparation)),
        formula_(preparation_->formula) {}

  models::PointModel point_model() override { return models::PointModel::Of(*this); }

  ErrorCode operator()(std::size_t point, double x, double* p, int16_t n, double& value,
                       double* derivatives) override {
    const expr::Outcome outcome = Row(point, x, p, n, value, derivatives);
    if (outcome.status != expr::Status::kRefused) {
      return Report(outcome, [](int k) { return "p" + std::to_string(k + 1); });
    }
    // The state is made when the first refused point needs it: most fits have none.
    if (!library_) library_ = std::make_unique<models::ModelState>();
    double library_value = 0.0;
    const int16_t code = models::FormulaValue(*library_, x, p, n, formula_.data(), library_value);
    // Not met: the program refuses exactly where the library gives a code.
    if (code == 0) return Fail("the formula gives no value");
    return Fail(static_cast<ErrorCode>(code));
  }

 private:
  // Holds the program, which the rows run, and is shared with other fits.
  std::shared_ptr<const FormulaPreparation> preparation_;
  FormulaText formula_;  // the evaluator's buffer, which it rewrites
  std::unique_ptr<models::ModelState> library_;  // a fresh library state, once needed
};

}  // namespace

ExactFormula MakeExactFormula(std::shared_ptr<const FormulaPreparation> preparation,
                              const std::vector<double>& x) {
  ExactFormula exact;
  exact.normalised = preparation->normalised;
  if (!preparation->program) {
    exact.why = preparation->why;
    return exact;
  }
  exact.adapter = std::make_unique<FormulaAdapter>(std::move(preparation), x);
  return exact;
}

std::unique_ptr<ModelAdapter> MakeModelAdapter(const FitProblem& problem) {
  if (problem.expression) {
    return std::make_unique<ExpressionAdapter>(*problem.expression, problem.x, problem.columns,
                                               problem.fixed);
  }
  if (problem.callable) {
    return std::make_unique<CallableAdapter>(*problem.callable, problem.fixed);
  }
  return nullptr;
}

std::vector<std::string> ParameterNames(const FitProblem& problem) {
  if (problem.expression) return problem.expression->parameters();
  if (problem.callable) return problem.callable->parameters;
  return tarnex::ParameterNames(problem.model, static_cast<int>(problem.start.size()));
}

std::string ParameterLabel(const std::vector<std::string>& names, int k) {
  const auto index = static_cast<std::size_t>(k - 1);
  return index < names.size() ? names[index] : "p" + std::to_string(k);
}

}  // namespace tarnex::api
