// The words of the fit's options, in one table per option: what the tool and
// the bindings read and what the report writes. Keeps nothing between calls.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "tarnex/fit.h"

namespace tarnex {
namespace {

template <class Value>
struct Word {
  std::string_view word;
  Value value;
};

constexpr std::array<Word<ErrorScaling>, 3> kErrorScalingWords{{
    {"auto", ErrorScaling::kAuto},
    {"sigmas", ErrorScaling::kSigmas},
    {"residuals", ErrorScaling::kResiduals},
}};

// The first word of a value is its name; "accurate", the older name of
// richardson, is read but never written.
constexpr std::array<Word<Derivatives>, 4> kDerivativesWords{{
    {"exact", Derivatives::kExact},
    {"richardson", Derivatives::kRichardson},
    {"library", Derivatives::kLibrary},
    {"accurate", Derivatives::kRichardson},
}};

constexpr std::array<Word<Driver>, 2> kDriverWords{{
    {"default", Driver::kDefault},
    {"legacy", Driver::kLegacy},
}};

template <class Value, std::size_t N>
std::optional<Value> Read(const std::array<Word<Value>, N>& table, std::string_view word) {
  for (const Word<Value>& entry : table) {
    if (entry.word == word) return entry.value;
  }
  return std::nullopt;
}

template <class Value, std::size_t N>
std::string_view Name(const std::array<Word<Value>, N>& table, Value value) {
  for (const Word<Value>& entry : table) {
    if (entry.value == value) return entry.word;
  }
  return "unknown";
}

// "a, b or c" of the names in a table (each value once, by its first word),
// each between quotes.
template <class Value, std::size_t N>
std::string List(const std::array<Word<Value>, N>& table, std::string_view quote) {
  std::array<std::string_view, N> names{};
  std::size_t count = 0;
  for (const Word<Value>& entry : table) {
    if (Name(table, entry.value) == entry.word) names[count++] = entry.word;
  }
  std::string list;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) list += i + 1 == count ? " or " : ", ";
    list += quote;
    list += names[i];
    list += quote;
  }
  return list;
}

}  // namespace

std::optional<ErrorScaling> ErrorScalingFromName(std::string_view word) {
  return Read(kErrorScalingWords, word);
}
std::string_view ErrorScalingName(ErrorScaling scaling) {
  return Name(kErrorScalingWords, scaling);
}
std::string ErrorScalingWords(std::string_view quote) { return List(kErrorScalingWords, quote); }

std::optional<Derivatives> DerivativesFromName(std::string_view word) {
  return Read(kDerivativesWords, word);
}
std::string_view DerivativesName(Derivatives derivatives) {
  return Name(kDerivativesWords, derivatives);
}
std::string DerivativesWords(std::string_view quote) { return List(kDerivativesWords, quote); }

std::optional<Driver> DriverFromName(std::string_view word) { return Read(kDriverWords, word); }
std::string_view DriverName(Driver driver) { return Name(kDriverWords, driver); }
std::string DriverWords(std::string_view quote) { return List(kDriverWords, quote); }

}  // namespace tarnex
