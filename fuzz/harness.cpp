// The shared part of the fuzz targets: argument reader and checks.
#include "harness.h"

#include <array>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ground/codes.h"

namespace tarnex::fuzz {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The values at which the library's guards, clamps and index checks switch.
constexpr std::array<double, 32> kInterestingValues = {
    0.0,     -0.0,   1.0,     -1.0,    2.0,     0.5,
    3.0,     -2.0,   10.0,    100.0,   1e-06,   -4.0,
    20.0,    21.0,   80.0,    81.0,    74.0,    99.0,
    99.5,    1.5,    1.49,    9.0,     1e-300,  1e300,
    DBL_MAX, DBL_MIN, std::numeric_limits<double>::denorm_min(), kInfinity,
    -kInfinity, std::numeric_limits<double>::quiet_NaN(), 72.2996978759765625, 1e-33};

}  // namespace

// The position stops at the end of the input, so AtEnd() stays true and further reads give 0.
uint8_t ByteReader::Byte() { return position_ < size_ ? data_[position_++] : 0; }

// The low byte comes first: 0x34, 0x12 gives 0x1234. Two statements fix the order of the reads,
// which a single expression would leave open.
int16_t ByteReader::Int16() {
  const uint16_t low = Byte();
  const uint16_t high = Byte();
  return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

// Selectors 0 to 31 pick from the table, 32 to 239 give -13 to 12.875 in steps of 1/8, and 240 to
// 255 take eight more bytes. Exhausted input gives selector 0, hence 0.0.
double ByteReader::Double() {
  const uint8_t selector = Byte();
  if (selector < kInterestingValues.size()) return kInterestingValues[selector];
  if (selector < 240) return (selector - 136) * 0.125;
  std::array<uint8_t, sizeof(double)> bytes{};
  for (uint8_t& byte : bytes) byte = Byte();
  double value;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

// The newline is consumed but not stored. After 80 bytes without one the loop stops, so a newline
// in byte 81 goes to the next read.
Text ByteReader::Line() {
  Text text;
  text.fill(' ');
  for (std::size_t i = 0; i < kTextLength && !AtEnd(); ++i) {
    const uint8_t byte = Byte();
    if (byte == '\n') break;
    text[i] = static_cast<char>(byte);
  }
  return text;
}

void Fail(std::string_view what) {
  std::fprintf(stderr, "invariant violated: %.*s\n", static_cast<int>(what.size()),
               what.data());
  std::abort();
}

// The tarnex:: qualifier is needed: without it the function would call itself.
bool IsFuncsCode(int16_t code) { return tarnex::IsFuncsCode(code); }

bool IsMrqminCode(int16_t code) { return tarnex::IsMrqminCode(code); }

bool IsFatalFormulaCode(int16_t code) { return tarnex::IsFormulaTextFault(code); }

// Every way to match is followed, because a blank before a comma is ambiguous: for "a ,b" and
// "a,b", taking the blank as the comma fails, while removing it succeeds.
bool IsBlankNormalised(const Text& before, const Text& after) {
  std::size_t length = kTextLength;
  while (length > 0 && before[length - 1] == ' ') --length;
  // reach[i][j]: the first i characters of `before` can become the first j of
  // `after`.
  bool reach[kTextLength + 1][kTextLength + 1] = {};
  reach[0][0] = true;
  for (std::size_t i = 0; i < length; ++i) {
    for (std::size_t j = 0; j <= kTextLength; ++j) {
      if (!reach[i][j]) continue;
      const bool more = j < kTextLength;
      if (before[i] != ' ') {
        if (more && after[j] == before[i]) reach[i + 1][j + 1] = true;
      } else {
        reach[i + 1][j] = true;                                   // removed
        if (more && after[j] == ',') reach[i + 1][j + 1] = true;  // became a separator
      }
    }
  }
  // All of the trimmed text must be used up and only blanks may follow, so an all-blank text
  // matches only itself.
  for (std::size_t j = 0; j <= kTextLength; ++j) {
    if (!reach[length][j]) continue;
    bool rest_blank = true;
    for (std::size_t k = j; k < kTextLength; ++k) rest_blank = rest_blank && after[k] == ' ';
    if (rest_blank) return true;
  }
  return false;
}

}  // namespace tarnex::fuzz
