// What the fuzz targets share: a reader that turns the fuzzer's bytes into
// call arguments, the checks every target makes after a library call, and the
// heap-allocation check around the calls.
//
// A failed check prints what was violated and aborts, so that libFuzzer records
// the input as a crash and the replay programs fail.
#ifndef TARNEX_FUZZ_HARNESS_H_
#define TARNEX_FUZZ_HARNESS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/allocation_counter.h"
#include "support/formula_text.h"

namespace tarnex::fuzz {

inline constexpr std::size_t kTextLength = test_support::kFormulaLength;
using Text = test_support::FormulaText;

// Reads call arguments from the front of the fuzzer's input. Past the end every
// read yields zero bytes, so any input, however short, drives a whole call.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool AtEnd() const { return position_ >= size_; }
  uint8_t Byte();
  int16_t Int16();
  // A double: mostly one of a table of values that matter to the library
  // (0, -0, 1, limits of the guards, infinities, NaN, ...) or a small multiple
  // of 1/8; now and then eight raw bytes.
  double Double();
  // A formula text: the bytes up to the next newline (at most 80), padded with
  // blanks.
  Text Line();

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Prints the violated property and aborts.
[[noreturn]] void Fail(std::string_view what);
inline void Require(bool holds, std::string_view what) {
  if (!holds) Fail(what);
}

// Error codes that the exported routines may produce, from the library's code
// table.
bool IsFuncsCode(int16_t code);   // 0, 3, 11 to 17, 19, 20, 21
bool IsMrqminCode(int16_t code);  // the codes of FUNCS, and 1 and 2
bool IsFatalFormulaCode(int16_t code);  // 11, 12, 13, 14, 17, 19: the text is wrong

// True when `after` can be `before` after blank normalisation: the same
// non-blank characters in the same order, each inner blank either removed or
// turned into ",", the rest blanks, and no blank left between two non-blank
// characters.
bool IsBlankNormalised(const Text& before, const Text& after);

// Runs `call` and fails with `failure` if it allocated on the heap (counted
// as support/allocation_counter.h describes).
template <class Call>
void WithoutAllocation(std::string_view failure, Call&& call) {
  test_support::StartCountingAllocations();
  call();
  if (test_support::StopCountingAllocations() != 0) Fail(failure);
}

}  // namespace tarnex::fuzz

#endif  // TARNEX_FUZZ_HARNESS_H_
