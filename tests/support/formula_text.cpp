// Blank-padded formula texts.
#include "support/formula_text.h"

#include <algorithm>

namespace tarnex::test_support {

FormulaText PaddedText(std::string_view text) {
  FormulaText padded;
  // The fill comes before the copy, so bytes past the text stay blank: a three-character text
  // leaves 77 blanks, an empty one 80.
  padded.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), kFormulaLength), padded.begin());
  return padded;
}

std::string Padded(std::string_view text) {
  const FormulaText padded = PaddedText(text);
  return std::string(padded.begin(), padded.end());
}

}  // namespace tarnex::test_support
