// Fuzz target for the reader of model expressions: any text (the columns t and
// x2 may be named). A text either compiles, or is refused with a column inside
// it (1 to its length + 1) and words saying why. A compiled expression's
// reading, read again, gives the same program, the same parameters and the
// same variables (or, for a text nested near the reader's limit, is refused
// as nested too deeply); its program evaluates at a point without fault of its own;
// and where it is written as a library formula, that formula has at most 80
// characters and is read by the library without a fault of its text.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "expr/program.h"
#include "expr/reader.h"
#include "harness.h"
#include "tarnex/expression.h"
#include "tarnex/formula.h"

namespace {

using tarnex::fuzz::Require;

bool SameProgram(const tarnex::expr::Program& a, const tarnex::expr::Program& b) {
  if (a.code.size() != b.code.size() || a.parameters != b.parameters ||
      a.variables != b.variables || a.depth != b.depth) {
    return false;
  }
  for (std::size_t i = 0; i < a.code.size(); ++i) {
    const tarnex::expr::Instruction& x = a.code[i];
    const tarnex::expr::Instruction& y = b.code[i];
    // Constants bit for bit: the reading spells each one so that it reads back exactly.
    if (x.op != y.op || x.index != y.index ||
        std::bit_cast<uint64_t>(x.constant) != std::bit_cast<uint64_t>(y.constant)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> columns = {"t", "x2"};
  tarnex::expr::CompiledExpression compiled;
  tarnex::expr::ReadError error;
  if (!tarnex::expr::ReadExpression(text, columns, compiled, error)) {
    Require(error.column >= 1 && static_cast<std::size_t>(error.column) <= size + 1,
            "a refused text's column lies outside it");
    Require(!error.what.empty(), "a refused text without a reason");
    return 0;
  }
  Require(!compiled.reading.empty(), "a compiled text without a reading");

  tarnex::expr::CompiledExpression again;
  tarnex::expr::ReadError again_error;
  if (!tarnex::expr::ReadExpression(compiled.reading, columns, again, again_error)) {
    // The reading brackets every unary sign, and a bracket and a sign each
    // count towards the reader's nesting limit: a text near the limit («-»
    // 130 times, then x) can have a reading beyond it. Nothing else may fail.
    Require(again_error.what == "nested too deeply",
            "the reading of a compiled text does not compile");
    return 0;
  }
  Require(SameProgram(compiled.program, again.program),
          "the reading of a compiled text gives another program");
  Require(again.parameters == compiled.parameters && again.variables == compiled.variables,
          "the reading of a compiled text names other parameters or variables");
  Require(again.reading == compiled.reading, "the reading of the reading differs");

  const tarnex::expr::Program& program = compiled.program;
  tarnex::expr::Workspace workspace;
  workspace.Reserve(program);
  const std::vector<double> variables(static_cast<std::size_t>(program.variables), 1.5);
  std::vector<double> p(static_cast<std::size_t>(program.parameters));
  for (std::size_t k = 0; k < p.size(); ++k) p[k] = 0.75 + 0.5 * static_cast<double>(k);
  std::vector<double> gradient(p.size() + 1);
  double value = 0.0;
  tarnex::expr::Evaluate(program, variables.data(), p.data(), workspace, value, gradient.data());

  const std::optional<tarnex::Expression> expression = tarnex::Expression::Compile(text, columns);
  Require(expression.has_value(), "Expression::Compile refuses what the reader compiles");
  const tarnex::LibraryFormula formula = tarnex::ToLibraryFormula(*expression);
  if (formula.text) {
    Require(formula.text->size() <= 80, "a library formula longer than 80 characters");
    const tarnex::FormulaReading reading = tarnex::ReadFormula(*formula.text, p, 1.5);
    Require(!reading.fatal, "the library cannot read the formula of an expression");
  } else {
    Require(!formula.note.empty(), "no library formula and no reason");
  }
  return 0;
}
