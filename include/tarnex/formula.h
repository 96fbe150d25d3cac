// tarnex C++ API: how a formula will be read.
//
// ReadFormula() normalises a formula as a fit would (CASE, then the evaluator's
// own blank normalisation), evaluates it once with the library's evaluator and
// renders the left-to-right rule with every operation in round brackets, so that
// «P(1)+P(2)*ASIG(1)» shows as «((p[1]+p[2])*asig[1])». The rendering is itself a
// formula of the language with the same value.
#ifndef TARNEX_FORMULA_H_
#define TARNEX_FORMULA_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnex {

struct FormulaReading {
  std::string normalised;    // CASE, then blank normalisation by the evaluator
  std::string bracketed;     // the expressions, fully bracketed, joined by ","
                             // (empty after a fatal error)
  int expressions = 0;       // number of expressions in the list
  int model_expression = 0;  // which of them gives the model value (1-based)
  int highest_parameter = 0; // highest k of a p[k] with a literal index
  int16_t code = 0;          // FUNCS code of the evaluation at the probe point
  double value = 0.0;        // the model value there
  bool fatal = false;        // the code is one that no parameter values can cure
  std::string meaning;       // the code in words
  // A fault of the text: the 1-based column in `text` as given of the token
  // the reading stopped at (one past the end for an incomplete formula), the
  // token ("" at the end), and both in words: "column 6: 'sqr[2'".
  int column = 0;
  std::string token;
  std::string place;
  // The same characters read with ordinary precedence (p[k] as pk, asig[1] as
  // x, fully parenthesised), where that reading has another value; else empty.
  std::string ordinary_reading;
  std::vector<std::string> notes;  // readings that are legal but likely unmeant
};

// Reads `text` (up to 80 characters, any letter case, round brackets allowed).
// The probe point gives the parameters p[1], p[2], ... (1.0 where not given) and
// the abscissa asig[1].
FormulaReading ReadFormula(std::string_view text, std::span<const double> parameters = {},
                           double x = 1.0);

// CASE alone: letters to lower case, round and curly brackets to square ones.
std::string NormaliseCase(std::string_view text);

}  // namespace tarnex

#endif  // TARNEX_FORMULA_H_
