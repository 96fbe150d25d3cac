// Numeric literals of the formula language: TXTINT turns a run of digits into
// an integer, TXTNUM a literal such as «-2.5» or «.5» into a double. There is no
// exponent part: the "e" of a formula is an operator and never reaches here.
// Nothing is kept between calls.
#ifndef TARNEX_TEXT_NUMERIC_LITERAL_H_
#define TARNEX_TEXT_NUMERIC_LITERAL_H_

#include <cstdint>
#include <string_view>

namespace tarnex::text {

// Digits are accumulated while the number is below this; later digits are
// only counted.
inline constexpr std::int64_t kDigitCutoff = 1073741823;  // 3FFFFFFF hex

// Digit run to integer. Leading blanks and signs are passed over (the last
// sign decides); then every character must be a digit until the number reaches
// kDigitCutoff, after which characters are counted in skipped, untested.
// error = 1 on a character that is not a digit; number and skipped are then
// not meaningful.
void TXTINT(std::string_view text, std::int64_t& number, std::int64_t& skipped,
            int16_t& error);

// Literal to double. A minus sign in the first position negates the value; the
// literal is completed to the form «digits.digits» and both runs are read by
// TXTINT. error = 1, value = 0.0 for every text that is no literal.
void TXTNUM(std::string_view text, double& value, int16_t& error);

}  // namespace tarnex::text

#endif  // TARNEX_TEXT_NUMERIC_LITERAL_H_
