// The reader of model expressions: a recursive-descent parser of the grammar,
// one function per level, that builds the tree, renders it fully
// parenthesised and compiles it into a Program. Names are x (the abscissa),
// the data columns the caller gives, pi, functions (a name followed by "("),
// and parameters (every other name), numbered by first appearance. Numbers
// are read as C reads them in the "C" locale, correctly rounded. Keeps nothing
// between calls.
#ifndef TARNEX_EXPR_READER_H_
#define TARNEX_EXPR_READER_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "expr/program.h"

namespace tarnex::expr {

struct ReadError {
  int column = 0;    // 1-based, in the text as given
  std::string what;  // "unknown function 'sqr'", "')' expected", ...
  std::string Message() const { return "column " + std::to_string(column) + ": " + what; }
};

struct CompiledExpression {
  Program program;
  std::vector<std::string> parameters;  // in order of first appearance
  std::vector<std::string> variables;   // "x", then the columns it names, in the order given
  std::string reading;                  // fully parenthesised
};

// Reads and compiles `text`; the data columns that it names are variables 1,
// 2, ... of the program, in the order given. Returns false and fills `error` for a text that
// is not an expression.
bool ReadExpression(std::string_view text, std::span<const std::string> columns,
                    CompiledExpression& compiled, ReadError& error);

}  // namespace tarnex::expr

#endif  // TARNEX_EXPR_READER_H_
