// TXTINT and TXTNUM. TXTNUM copies the literal into a 90-character buffer,
// completes it there («5» -> «5.0», «.5» -> «0.5», «5.» -> «5.0») and combines
// the integer and fraction runs in extended precision.
#include "text/numeric_literal.h"

#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

#include "text/fixed_text.h"

namespace tarnex::text {
namespace {

constexpr int kBufferLength = 90;
using LiteralBuffer = std::array<char, kBufferLength>;

// The last step of TXTNUM keeps its intermediates in a 64-bit significand and
// rounds once, to double, when it stores the value. long double gives that on
// x86 with GCC and Clang. Where long double is no wider than double (MSVC,
// most ARM targets) the step runs in double: b / P1 and the sum are then each
// rounded to double, so a value can differ from the extended result in its
// last bit.
using Extended =
    std::conditional_t<(std::numeric_limits<long double>::digits >= 64), long double, double>;

constexpr bool IsLeadCharacter(char c) { return c == '-' || c == '+' || c == kBlank; }

// Completes the literal in place until its first decimal point stands strictly
// inside it; d and t give that point's position and the trimmed length.
// Returns false when a completion does not fit in the buffer (a text of 89 or
// 90 characters without a point, or with its point at position 90): callers
// pass at most 80 characters, and such a text is rejected as no literal rather
// than completed for ever.
bool CompleteLiteral(LiteralBuffer& w, int& d, int& t) {
  for (;;) {
    d = TextFind(View(w), ".");
    t = LENTRM(View(w));
    if (d > 1 && d < t) return true;
    if (d == 1) {
      TextAssign(w, {"0", Part(View(w), 1, kBufferLength - 1)});
      continue;
    }
    const std::string_view completion = d == t ? std::string_view("0") : std::string_view(".0");
    if (t + static_cast<int>(completion.size()) > kBufferLength) return false;
    TextAssign(w, {Part(View(w), 1, t), completion});
  }
}

}  // namespace

void TXTINT(std::string_view text, std::int64_t& number, std::int64_t& skipped,
            int16_t& error) {
  const int length = LENTRM(text);
  std::int64_t sign = 1;
  number = 0;
  skipped = 0;
  error = 0;
  int i = 1;
  for (; i <= length && IsLeadCharacter(text[static_cast<std::size_t>(i - 1)]); ++i) {
    const char c = text[static_cast<std::size_t>(i - 1)];
    if (c == '-') sign = -1;
    if (c == '+') sign = 1;
  }
  for (int j = i; j <= length; ++j) {
    if (number < kDigitCutoff) {
      number *= 10;
      const int digit = static_cast<unsigned char>(text[static_cast<std::size_t>(j - 1)]) - 48;
      if (digit < 0 || digit > 9) {
        error = 1;
        return;
      }
      number += digit;
    } else {
      ++skipped;  // past the cut-off a character is counted, never tested
    }
  }
  number *= sign;
}

void TXTNUM(std::string_view text, double& value, int16_t& error) {
  LiteralBuffer w;
  TextAssign(w, {text});
  error = 0;
  value = 0.0;
  Extended sign = 1.0;
  if (w[0] == '-') {
    sign = -1.0;
    TextAssign(w, {Part(View(w), 2, kBufferLength), " "});
  }
  if (LENTRM(View(w)) == 0) {
    error = 1;
    return;
  }
  int d = 0;
  int t = 0;
  if (!CompleteLiteral(w, d, t)) {
    error = 1;
    return;
  }

  std::int64_t a = 0;
  std::int64_t ka = 0;
  TXTINT(Part(View(w), 1, d - 1), a, ka, error);
  if (error > 0) return;
  a = a < 0 ? -a : a;  // a sign before the integer digits counts only in position 1

  std::int64_t b = 0;
  std::int64_t kb = 0;
  TXTINT(Part(View(w), d + 1, t), b, kb, error);
  if (error > 0) return;
  if (b < 0) {
    error = 1;
    return;
  }

  const std::int64_t e = (t - d) - kb;
  const Extended p1 = std::pow(Extended{10.0}, static_cast<Extended>(e));
  const Extended p2 = std::pow(Extended{10.0}, static_cast<Extended>(ka));
  Extended r = static_cast<Extended>(b) / p1;
  r = r + p2 * static_cast<Extended>(a);
  value = static_cast<double>(r * sign);
}

}  // namespace tarnex::text
