// Formula texts as the library takes them: exactly 80 bytes, blank-padded,
// never terminated.
#ifndef TARNEX_TESTS_SUPPORT_FORMULA_TEXT_H_
#define TARNEX_TESTS_SUPPORT_FORMULA_TEXT_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tarnex::test_support {

inline constexpr std::size_t kFormulaLength = 80;
using FormulaText = std::array<char, kFormulaLength>;

// The 80-byte text of `text`: longer texts are cut, shorter ones padded with
// blanks.
FormulaText PaddedText(std::string_view text);

// The same 80 bytes as a string (whose data() a routine may change in place).
std::string Padded(std::string_view text);

}  // namespace tarnex::test_support

#endif  // TARNEX_TESTS_SUPPORT_FORMULA_TEXT_H_
