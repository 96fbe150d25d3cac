// Fuzz target for CASE: any 80 bytes. The result must be that of a plain
// model of the rule, CASE must keep every blank and every byte from 80 hex up
// where it was, a second call must change nothing, and no call may allocate.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "harness.h"
#include "tarnex.h"

namespace {

using tarnex::fuzz::kTextLength;
using tarnex::fuzz::Require;
using tarnex::fuzz::Text;

// The normalisation written out as directly as it can be: apostrophes become
// double quotes, every double quote flips the quote state, and outside quotes
// A-Z become a-z, ( and { become [, ) and } become ].
Text Normalised(const Text& text) {
  Text out = text;
  bool quoted = false;
  for (char& c : out) {
    if (c == '\'') c = '"';
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c == '(' || c == '{') c = '[';
      if (c == ')' || c == '}') c = ']';
    }
  }
  return out;
}

void CallCase(char* buffer) {
  tarnex::fuzz::WithoutAllocation("CASE allocated on the heap", [&] { CASE(buffer); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const Text input =
      tarnex::test_support::PaddedText({reinterpret_cast<const char*>(data), size});

  // Exactly 80 bytes on the heap, so that a read or write past them is caught.
  const std::unique_ptr<char[]> buffer(new char[kTextLength]);
  std::memcpy(buffer.get(), input.data(), kTextLength);
  CallCase(buffer.get());
  Text first;
  std::memcpy(first.data(), buffer.get(), kTextLength);

  for (std::size_t i = 0; i < kTextLength; ++i) {
    const auto before = static_cast<unsigned char>(input[i]);
    const auto after = static_cast<unsigned char>(first[i]);
    Require((before == ' ') == (after == ' '), "CASE moved, added or removed a blank");
    Require(before < 0x80 || after == before, "CASE changed a byte from 80 hex up");
  }
  Require(first == Normalised(input), "CASE differs from the model of its rule");

  CallCase(buffer.get());
  Require(std::memcmp(buffer.get(), first.data(), kTextLength) == 0,
          "a second CASE changed the text again");
  return 0;
}
