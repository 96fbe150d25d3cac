// FUNCS with model 8, and muParser doing the same work: the value, then for
// each parameter the raised value with the step the formula model takes.
#include "formula_speed.h"

#include <algorithm>
#include <cmath>

#include "tarnex.h"

#ifdef TARNEX_BENCH_HAVE_MUPARSER
#include <muParser.h>
#endif

namespace bench {

const std::vector<FormulaCase>& FormulaCases() {
  // Static because the registered benchmarks and their results keep references to single cases.
  // The two spellings of a case must number their parameters alike, since both evaluators read the
  // same p.
  static const std::vector<FormulaCase> cases = {
      {"line", "p[1]*asig[1]+p[2]", "p1*x+p2", {2.0, -1.0}, 0.0, 10.0},
      {"exp", "p[1]*exp[0-p[2]*asig[1]]+p[3]", "p1*exp(-p2*x)+p3", {4.0, 0.5, 1.0}, 0.0, 20.0},
      {"gauss", "p[1]*exp[0-[[[asig[1]-p[2]]/p[3]]^2]]+p[4]", "p1*exp(-((x-p2)/p3)^2)+p4",
       {10.0, 50.0, 5.0, 1.0}, 0.0, 100.0},
      {"exp2", "[p[1]*exp[0-p[2]*asig[1]]]+[p[3]*exp[0-p[4]*asig[1]]]+p[5]",
       "p1*exp(-p2*x)+p3*exp(-p4*x)+p5", {4.0, 0.5, 2.0, 0.05, 1.0}, 0.0, 20.0},
      {"rational", "[[p[3]*asig[1]+p[2]]*asig[1]+p[1]]/[[p[5]*asig[1]+p[4]]*asig[1]+1]",
       "((p3*x+p2)*x+p1)/((p5*x+p4)*x+1)",
       {1.6745063063, -0.13927397867, 0.0025961181191, -0.0017241811870, 0.000021664802578},
       9.0, 79.0},
  };
  return cases;
}

namespace {

class FuncsEvaluator : public FormulaEvaluator {
 public:
  explicit FuncsEvaluator(const FormulaCase& c)
      : p_(c.p), n_(static_cast<int16_t>(c.p.size())) {
    // The buffer is padded with blanks and has no terminating null. The copy has no bound of its
    // own, so a formula may have 80 characters at most.
    formula_.fill(' ');
    std::copy(c.formula.begin(), c.formula.end(), formula_.begin());
    // Done once here, so that the timed Row calls pay for FUNCS alone.
    CASE(formula_.data());
  }
  FormulaRow Row(double x) override {
    FormulaRow row;
    FUNCS(&x, p_.data(), &row.value, row.derivatives.data(), &n_, &kModel, formula_.data(),
          &row.error);
    return row;
  }

 private:
  static constexpr int16_t kModel = 8;
  std::vector<double> p_;
  int16_t n_;
  std::array<char, 80> formula_;
};

#ifdef TARNEX_BENCH_HAVE_MUPARSER
class MuparserEvaluator : public FormulaEvaluator {
 public:
  explicit MuparserEvaluator(const FormulaCase& c) : p_(c.p) {
    for (size_t k = 0; k < p_.size(); ++k) {
      // The parser keeps the addresses of p_'s elements and of x_, so Row changes a variable by
      // plain assignment. p_ must therefore never be resized, nor this object copied or moved.
      parser_.DefineVar("p" + std::to_string(k + 1), &p_[k]);
    }
    parser_.DefineVar("x", &x_);
    parser_.SetExpr(c.expression);
  }
  FormulaRow Row(double x) override {
    FormulaRow row;
    x_ = x;
    row.value = parser_.Eval();
    for (size_t k = 0; k < p_.size(); ++k) {
      const double saved = p_[k];
      // A millionth of the parameter's size, positive for either sign: 4.0 gives 4e-06. Zero takes
      // a fixed step, as h is a divisor below.
      const double h = saved == 0.0 ? 1e-06 : std::fabs(saved / 1000000.0);
      p_[k] = h + saved;
      // For the line case at x = 5 the value is 9; raising p1 = 2 by 2e-06 gives 9.00001, hence a
      // derivative of 5.
      row.derivatives[k] = (parser_.Eval() - row.value) / h;
      // Puts back the saved value instead of subtracting h, so no rounding error builds up over
      // repeated calls.
      p_[k] = saved;
    }
    return row;
  }

 private:
  std::vector<double> p_;
  double x_ = 0.0;
  mu::Parser parser_;
};
#endif

}  // namespace

std::unique_ptr<FormulaEvaluator> MakeFuncsEvaluator(const FormulaCase& c) {
  return std::make_unique<FuncsEvaluator>(c);
}

std::unique_ptr<FormulaEvaluator> MakeMuparserEvaluator([[maybe_unused]] const FormulaCase& c) {
#ifdef TARNEX_BENCH_HAVE_MUPARSER
  return std::make_unique<MuparserEvaluator>(c);
#else
  return nullptr;
#endif
}

}  // namespace bench
