// Random formula texts from fixed seeds: well-formed ones from the grammar, in
// a language that a test may narrow, and malformed ones made from them.
#ifndef TARNEX_TESTS_SUPPORT_RANDOM_FORMULA_H_
#define TARNEX_TESTS_SUPPORT_RANDOM_FORMULA_H_

#include <span>
#include <string>

#include "support/random.h"

namespace tarnex::test_support {

inline constexpr const char* kAllFunctions[] = {"log[", "exp[",  "log10[", "sin[", "cos[",
                                                "tan[", "asin[", "acos[",  "atan["};
// The openers of references, each as often as it is to be drawn.
inline constexpr const char* kAllReferences[] = {"p[", "p[", "p[", "asig[", "asig[", "i[", "y["};
inline constexpr const char* kCommonIndices[] = {"1", "1", "1", "2", "2", "1.4", "1.5", "0.51",
                                                 "[1]"};
// clang-format off
inline constexpr const char* kTableLiterals[] = {
    "0", "1", "2", "3", "10", "0.5", ".5", "5.", ".", "2.5", "7", "74", "73", "300", "0.000001",
    "99", "1.5", "3.141593", "0.99999", "40000", "1073741823", "1.25", "123456789012",
    "0.123456789012345678", "00012", "1000", "0.1", "9", "80", "100"};
// clang-format on

// What the writer may write. The defaults are the whole language: every
// function, every reference with literal indices (now and then at or past an
// edge of the index rule) or computed ones, literals from the table or of
// random digits, signed where a sign is read as one, blanks between tokens,
// and lists of expressions.
struct FormulaLanguage {
  int nesting = 2;           // from this depth on, operands are literals and references only
  int top_operators = 4;     // an expression at depth 0 has fewer operators than this,
  int nested_operators = 2;  // one in brackets or a function fewer than this
  std::span<const char* const> functions = kAllFunctions;
  // Openers ("p[") that take an index, or whole references ("p[1]").
  std::span<const char* const> references = kAllReferences;
  std::span<const char* const> indices = kCommonIndices;
  bool index_edges = true;       // indices at and past the edges of the index rule
  bool computed_indices = true;  // indices that are expressions
  std::span<const char* const> literals = kTableLiterals;
  bool written_literals = true;  // literals of random digits besides the table's
  bool signs = true;             // a sign before a literal where it is read as one
  bool blanks = true;            // one or two blanks between tokens now and then
  bool lists = true;             // lists of up to four expressions, and long literal lists
  int second_expression = 0;     // without lists: one in this many has ", expression"; 0: never
};

// Well-formed formulas of a language: expressions over literals, references,
// functions and brackets, joined by the six operators.
class FormulaWriter {
 public:
  explicit FormulaWriter(Random& random, const FormulaLanguage& language = {})
      : random_(random), language_(language) {}

  std::string Formula();

 private:
  std::string Expression(int depth);
  std::string Operand(int depth, bool may_sign);
  std::string Reference(int depth, bool computed);
  std::string Index();
  std::string ComputedIndex(int depth);
  std::string Literals(std::size_t expressions);
  std::string Literal(bool may_sign);
  std::string Gap();
  const char* PickFrom(std::span<const char* const> items) {
    return items[random_.Below(items.size())];
  }

  Random& random_;
  FormulaLanguage language_;
};

// Malformed formulas from well-formed ones: characters dropped, repeated,
// swapped or replaced by any byte, blanks and tokens in odd places, brackets
// out of balance, operators and separators at the ends, runs of ",", huge and
// tiny literals, upper case, and texts cut short.
std::string Mutate(std::string text, Random& random);

// One character dropped, or one of the formula's own characters
// (",*/+-^e][ p1.") put in.
std::string MutateSlightly(std::string text, Random& random);

// As typed in capitals with round brackets.
std::string Shout(std::string text);

}  // namespace tarnex::test_support

#endif  // TARNEX_TESTS_SUPPORT_RANDOM_FORMULA_H_
