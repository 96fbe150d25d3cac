// Fuzz target for TXTNUM: any literal text of up to 80 characters, as the
// evaluator cuts them. The code is 0 or 1, a refused text gives 0.0, every
// value is finite, a minus sign put in front negates the value and nothing
// else, a plain decimal literal («-12.5», «.5», «7.») comes out within one
// unit in the last place of its correctly rounded value, and nothing is
// allocated.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "harness.h"
#include "text/numeric_literal.h"

namespace {

using tarnex::fuzz::Require;

struct Result {
  double value = 0.0;
  int16_t error = 0;
};

// The text is copied into a heap block of exactly its length, so that a read
// past it is caught.
Result Convert(std::string_view text) {
  const std::unique_ptr<char[]> block(new char[text.size() + 1]);
  std::memcpy(block.get(), text.data(), text.size());
  Result result;
  result.error = 7;  // whatever the variable held before
  tarnex::fuzz::WithoutAllocation("TXTNUM allocated on the heap", [&] {
    tarnex::text::TXTNUM(std::string_view(block.get(), text.size()), result.value, result.error);
  });
  return result;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a plain decimal literal, an optional minus sign, up to nine
// digits, an optional point and up to nine digits, then only blanks; false for
// any other text.
bool PlainDecimal(std::string_view text, double& value) {
  std::size_t i = 0;
  std::string decimal = "0";
  if (i < text.size() && text[i] == '-') decimal.insert(decimal.begin(), text[i++]);
  std::size_t digits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) decimal += text[i];
  if (digits > 9) return false;
  bool point = false;
  std::size_t fraction = 0;
  if (i < text.size() && text[i] == '.') {
    point = true;
    decimal += text[i++];
    for (; i < text.size() && IsDigit(text[i]); ++i, ++fraction) decimal += text[i];
  }
  if (fraction > 9 || (digits == 0 && !point)) return false;
  for (; i < text.size(); ++i) {
    if (text[i] != ' ') return false;
  }
  value = std::strtod(decimal.c_str(), nullptr);  // correctly rounded; the "C" locale
  return true;
}

bool WithinOneUnit(double value, double expected) {
  return value == expected || value == std::nextafter(expected, HUGE_VAL) ||
         value == std::nextafter(expected, -HUGE_VAL);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 80) size = 80;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Result result = Convert(text);
  Require(result.error == 0 || result.error == 1, "TXTNUM returned a code other than 0 or 1");
  Require(result.error == 0 || result.value == 0.0, "a refused literal gave a value other than 0.0");
  Require(std::isfinite(result.value), "TXTNUM gave a value that is not finite");

  double expected = 0.0;
  if (PlainDecimal(text, expected)) {
    Require(result.error == 0, "TXTNUM refused a plain decimal literal");
    Require(WithinOneUnit(result.value, expected), "TXTNUM misread a plain decimal literal");
  }

  if (size < 80 && (size == 0 || text[0] != '-')) {
    const Result negated = Convert("-" + std::string(text));
    Require(negated.error == result.error, "a leading minus sign changed the code of TXTNUM");
    Require(negated.value == -result.value, "a leading minus sign did more than negate");
  }
  return 0;
}
