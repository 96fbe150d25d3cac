// Fixed-length, blank-padded texts: trimmed lengths (LENTRM, LENTR1), equality,
// assignment with truncation or padding, and position search. Positions are
// one-based throughout, as in the formula routines that use them. Only the
// byte 20 hex is a blank; tabs, zero bytes and bytes from 80 hex upwards are
// ordinary characters, so the character tests here are plain ASCII ranges and
// never consult the locale. Nothing is kept between calls.
#ifndef TARNEX_TEXT_FIXED_TEXT_H_
#define TARNEX_TEXT_FIXED_TEXT_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace tarnex::text {

inline constexpr char kBlank = ' ';

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// The position of the last character that is not a blank; 0 for an all-blank
// or empty text.
int LENTRM(std::string_view text);

// As LENTRM, but 1 where LENTRM gives 0.
int LENTR1(std::string_view text);

// Equal when the texts agree over the shorter length and the rest of the longer
// one is blank.
bool TextEqual(std::string_view a, std::string_view b);

// The one-based position of the first occurrence of pattern in text; 0 when it
// does not occur (also when it is longer than the text).
int TextFind(std::string_view text, std::string_view pattern);

// The part from position from to position to (one-based, inclusive) of a text;
// empty when to < from. Positions outside the text are left out (never throws).
constexpr std::string_view Part(std::string_view text, int from, int to) {
  const int size = static_cast<int>(text.size());
  if (from < 1) from = 1;
  if (to > size) to = size;
  if (to < from) return {};
  return {text.data() + (from - 1), static_cast<std::size_t>(to - from + 1)};
}

template <std::size_t N>
constexpr std::string_view View(const std::array<char, N>& text) {
  return {text.data(), N};
}

// Text assignment: dest receives the sources one after another; what does not
// fit is dropped and what the sources leave free is blank. Every source is read
// before dest is written, so a source may be a part of dest itself.
template <std::size_t N>
void TextAssign(std::array<char, N>& dest, std::initializer_list<std::string_view> sources) {
  std::array<char, N> staged;
  std::size_t written = 0;
  for (const std::string_view source : sources) {
    const std::size_t count = std::min(source.size(), N - written);
    if (count == 0) continue;  // an empty view may have no data to point at
    std::memcpy(staged.data() + written, source.data(), count);
    written += count;
  }
  std::memset(staged.data() + written, kBlank, N - written);
  dest = staged;
}

}  // namespace tarnex::text

#endif  // TARNEX_TEXT_FIXED_TEXT_H_
