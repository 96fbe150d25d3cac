// The shared part of the fuzz targets: argument reader, checks and the heap
// allocation counter.
#include "harness.h"

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "ground/codes.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNEX_FUZZ_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TARNEX_FUZZ_SANITIZER_ALLOCATOR 1
#endif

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

thread_local bool t_counting = false;
thread_local long t_allocations = 0;

void CountAllocation() {
  if (t_counting) ++t_allocations;
}

}  // namespace

uint8_t ByteReader::Byte() { return position_ < size_ ? data_[position_++] : 0; }

int16_t ByteReader::Int16() {
  const uint16_t low = Byte();
  const uint16_t high = Byte();
  return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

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

bool IsOneOf(int16_t code, std::initializer_list<int16_t> codes) {
  for (int16_t c : codes) {
    if (c == code) return true;
  }
  return false;
}

bool IsFuncsCode(int16_t code) { return tarnex::IsFuncsCode(code); }

bool IsMrqminCode(int16_t code) { return tarnex::IsMrqminCode(code); }

bool IsFatalFormulaCode(int16_t code) { return tarnex::IsFormulaTextFault(code); }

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
  for (std::size_t j = 0; j <= kTextLength; ++j) {
    if (!reach[length][j]) continue;
    bool rest_blank = true;
    for (std::size_t k = j; k < kTextLength; ++k) rest_blank = rest_blank && after[k] == ' ';
    if (rest_blank) return true;
  }
  return false;
}

void AllocationCounter::Begin() {
  t_allocations = 0;
  t_counting = true;
}

long AllocationCounter::End() {
  t_counting = false;
  return t_allocations;
}

}  // namespace tarnex::fuzz

#if defined(TARNEX_FUZZ_SANITIZER_ALLOCATOR)

// The sanitizer allocator calls these hooks on every malloc, calloc, realloc
// and operator new of the process.
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, std::size_t),
    void (*free_hook)(const volatile void*));

namespace {
void OnMalloc(const volatile void*, std::size_t) { tarnex::fuzz::CountAllocation(); }
void OnFree(const volatile void*) {}
[[maybe_unused]] const int g_hooks_installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
}  // namespace

#else

// Without a sanitizer runtime, operator new is replaced to count; the library
// has no other way to the heap that this program could see.
void* operator new(std::size_t size) {
  tarnex::fuzz::CountAllocation();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  tarnex::fuzz::CountAllocation();
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

#endif
