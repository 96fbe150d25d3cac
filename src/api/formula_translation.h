// Between the two model languages: the ordinary-precedence reading of a
// formula's characters, a model expression written as a formula of the
// library's language, and the comparison of the two evaluators that checks
// either. Nothing is kept between calls.
#ifndef TARNEX_API_FORMULA_TRANSLATION_H_
#define TARNEX_API_FORMULA_TRANSLATION_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/engine.h"
#include "expr/reader.h"

namespace tarnex::api {

enum class Agreement { kSame, kDiffer, kUnchecked };

struct Comparison {
  Agreement agreement = Agreement::kUnchecked;
  std::string where;  // the first point where they differ: "x = 1.7, p = (...)"
};

// Evaluates `formula` (a text that has been through CASE, parameters
// p[1..n]) with the library's evaluator and `program` at a fixed set of probe
// points; the program's parameter k is p[numbers[k]] and its variable 0 is
// asig[1]. A point counts where the formula gives no code and both values are
// finite; fewer than three such points leave the comparison unchecked. Values
// agree within `tolerance`, relative to the larger magnitude (at least 1).
Comparison CompareReadings(const FormulaText& formula, int n, const expr::Program& program,
                           std::span<const int> numbers, double tolerance);

struct OrdinaryReading {
  expr::CompiledExpression compiled;  // its parameters are named p1, p2, ...
  std::vector<int> numbers;           // compiled parameter k is p[numbers[k]]
};

// The same characters of a normalised formula read with ordinary precedence:
// p[k] a parameter, asig[1] x, the functions by name, "[" "]" round brackets.
// None for a list, and for what has no ordinary counterpart (other references,
// a computed index, the "e" operator after anything but a literal's digits).
std::optional<OrdinaryReading> ReadOrdinarily(std::string_view normalised);

// A model expression of the one variable x as a formula of at most 80
// characters whose left-to-right reading equals the expression's, with as few
// brackets as the rule allows; or why there is none. Beside a formula the
// note says where the library computes otherwise.
struct Translation {
  std::optional<std::string> formula;
  std::string note;
};
Translation TranslateExpression(const expr::CompiledExpression& compiled);

}  // namespace tarnex::api

#endif  // TARNEX_API_FORMULA_TRANSLATION_H_
