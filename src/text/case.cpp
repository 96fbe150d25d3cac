// CASE: rewrites a formula text in place into the form the evaluator reads.
// Upper-case letters become lower case, round and curly brackets square ones,
// apostrophes double quotes; text between double quotes keeps its letters and
// brackets. Characters are replaced one for one, so nothing moves. The quote
// state starts afresh with every call; nothing is kept between calls.
#include "text/case.h"

#include <cstddef>
#include <string_view>

#include "ground/limits.h"
#include "text/fixed_text.h"

namespace tarnex {
namespace {

void Convert(char& c) {
  if (text::IsUpper(c)) c = static_cast<char>(c + 0x20);
  if (c == '(' || c == '{') c = '[';
  if (c == ')' || c == '}') c = ']';
}

}  // namespace

void CASE(char* formula) {
  const int length = text::LENTRM(std::string_view(formula, kFormulaLength));
  bool quoted = false;
  for (int i = 0; i < length; ++i) {
    char& c = formula[static_cast<std::size_t>(i)];
    if (c == '\'') c = '"';
    if (c == '"') quoted = !quoted;  // before the test: the quote itself stays as it is
    if (!quoted) Convert(c);
  }
}

}  // namespace tarnex
