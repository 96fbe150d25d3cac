// The formula model at work: one FUNCS call with model 8 (the value and n
// forward differences, n + 1 evaluations of the formula) beside muParser
// evaluating the same expression n + 1 times with the same steps.
#ifndef TARNEX_BENCH_FORMULA_SPEED_H_
#define TARNEX_BENCH_FORMULA_SPEED_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

struct FormulaCase {
  std::string name;
  std::string formula;     // in the library's language, as a host types it
  std::string expression;  // the same function for muParser
  std::vector<double> p;
  double x_lo, x_hi;       // the abscissae visited, one per call
};

const std::vector<FormulaCase>& FormulaCases();

// The value and derivative row of one call, for the check that both agree.
struct FormulaRow {
  double value = 0.0;
  std::array<double, 20> derivatives{};
  int16_t error = 0;
};

class FormulaEvaluator {
 public:
  virtual ~FormulaEvaluator() = default;
  virtual FormulaRow Row(double x) = 0;   // one call: n + 1 evaluations
};

std::unique_ptr<FormulaEvaluator> MakeFuncsEvaluator(const FormulaCase& c);
// Null when muParser was not found.
std::unique_ptr<FormulaEvaluator> MakeMuparserEvaluator(const FormulaCase& c);

}  // namespace bench

#endif  // TARNEX_BENCH_FORMULA_SPEED_H_
