// The API's one list of the models: their names, descriptions and the names of
// their parameters; and the names of the ways a fit ends, of the drivers and of
// the library's error codes. Keeps nothing between calls.
#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ground/codes.h"
#include "tarnex/fit.h"

namespace tarnex {
namespace {

// How a model names its parameters.
enum class Naming {
  kGroups,    // groups of `roles` numbered from 1 (amplitude1, rate1, ...), then "offset"
  kFixed,     // exactly `roles`; any further ones p3, p4, ...
  kPowers,    // a1 ... a(n-1) multiply x^1 ... x^(n-1); a0, the constant, comes last
  kNumbered,  // p1 ... pn
};

struct ModelNames {
  Model model;
  std::string_view name;
  std::string_view description;
  Naming naming;
  std::array<std::string_view, 3> roles;  // of a group, or the fixed names; "" past the end
};

constexpr std::array<ModelNames, 8> kModels = {{
    {Model::kExponential, "exp", "exponential sum", Naming::kGroups, {"amplitude", "rate", ""}},
    {Model::kPowerLaw, "power", "power-law sum", Naming::kGroups, {"amplitude", "exponent", ""}},
    {Model::kGaussian, "gauss", "Gaussian sum", Naming::kGroups, {"height", "center", "width"}},
    {Model::kLorentzian, "lorentz", "Lorentzian sum", Naming::kGroups,
     {"amplitude", "center", "fwhm"}},
    {Model::kInverseSquare, "inverse-square", "inverse-square model", Naming::kFixed,
     {"scale", "position", ""}},
    {Model::kLine, "line", "straight line", Naming::kFixed, {"slope", "intercept", ""}},
    {Model::kPolynomial, "poly", "polynomial", Naming::kPowers, {"a", "", ""}},
    {Model::kFormula, "formula", "formula", Naming::kNumbered, {"p", "", ""}},
}};
static_assert(kModels.size() == static_cast<std::size_t>(kHighestModel));

const ModelNames* Entry(Model model) {
  for (const ModelNames& entry : kModels) {
    if (entry.model == model) return &entry;
  }
  return nullptr;
}

std::size_t RoleCount(const ModelNames& entry) {
  std::size_t count = 0;
  while (count < entry.roles.size() && !entry.roles[count].empty()) ++count;
  return count;
}

// Groups start at p(1), p(1 + size), ... while they start below p(n), as the
// kernels sum them; p(n) is the offset unless the last group reaches it.
void NameGroups(const ModelNames& entry, int n, std::vector<std::string>& names) {
  const int size = static_cast<int>(RoleCount(entry));
  for (int i = 1, group = 1; i <= n - 1; i += size, ++group) {
    for (int r = 0; r < size && i + r <= n; ++r) {
      names[static_cast<std::size_t>(i + r - 1)] =
          std::string(entry.roles[static_cast<std::size_t>(r)]) + std::to_string(group);
    }
  }
  if (names.back().empty()) names.back() = "offset";
}

// "center12" into ("center", 12); the number is 0 when there is none.
std::pair<std::string_view, int> SplitNumber(std::string_view name) {
  std::size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  int number = 0;
  for (std::size_t i = digits; i < name.size() && number < 1000; ++i) {
    number = number * 10 + (name[i] - '0');
  }
  return {name.substr(0, digits), number};
}

// The parameter count that one name asks for at least; 0 when the model has no such name.
int CountForName(const ModelNames& entry, std::string_view name) {
  const auto [stem, number] = SplitNumber(name);
  switch (entry.naming) {
    case Naming::kGroups: {
      if (name == "offset") return 1;
      const std::size_t size = RoleCount(entry);
      for (std::size_t r = 0; r < size; ++r) {
        if (stem == entry.roles[r] && number >= 1) return static_cast<int>(size) * number + 1;
      }
      return 0;
    }
    case Naming::kFixed:
      return name == entry.roles[0] || name == entry.roles[1] ? 2 : 0;
    case Naming::kPowers:
      return stem == "a" && stem.size() < name.size() ? number + 1 : 0;
    case Naming::kNumbered:
      return stem == "p" && number >= 1 ? number : 0;
  }
  return 0;
}

constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<Model> ModelFromName(std::string_view name) {
  if (name.size() == 1 && name[0] >= '1' && name[0] <= '8') {
    return static_cast<Model>(name[0] - '0');
  }
  for (const ModelNames& entry : kModels) {
    if (EqualsIgnoringCase(name, entry.name)) return entry.model;
  }
  return std::nullopt;
}

std::string_view ModelName(Model model) {
  const ModelNames* entry = Entry(model);
  return entry != nullptr ? entry->name : "unknown";
}

std::string_view ModelDescription(Model model) {
  const ModelNames* entry = Entry(model);
  return entry != nullptr ? entry->description : "unknown model";
}

std::vector<std::string> ParameterNames(Model model, int n) {
  std::vector<std::string> names(static_cast<std::size_t>(std::max(n, 0)));
  const ModelNames* entry = Entry(model);
  if (entry == nullptr || n <= 0) return names;
  if (entry->naming == Naming::kGroups) {
    NameGroups(*entry, n, names);
    return names;
  }
  for (int k = 1; k <= n; ++k) {
    std::string& name = names[static_cast<std::size_t>(k - 1)];
    if (entry->naming == Naming::kFixed && k <= 2) {
      name = entry->roles[static_cast<std::size_t>(k - 1)];
    } else if (entry->naming == Naming::kPowers) {
      name = "a" + std::to_string(k == n ? 0 : k);
    } else {
      name = "p" + std::to_string(k);
    }
  }
  return names;
}

int ParameterCountForNames(Model model, std::span<const std::string> names) {
  const ModelNames* entry = Entry(model);
  if (entry == nullptr) return 0;
  int count = 0;
  for (const std::string& name : names) {
    const int at_least = CountForName(*entry, name);
    if (at_least == 0) return 0;
    count = std::max(count, at_least);
  }
  return count;
}

std::string_view TerminationText(Termination termination) {
  switch (termination) {
    case Termination::kConverged: return "chi-square settled";
    case Termination::kDampingRunaway: return "the damping factor ran away: no step is accepted any more";
    case Termination::kIterationLimit: return "the iteration limit was reached";
    case Termination::kModelError: return "the library reported an error";
    case Termination::kInvalidInput: return "the input was refused";
    case Termination::kNonFinite: return "chi-square, a parameter or an error is not finite";
  }
  return "unknown";
}

std::string_view ErrorMeaning(int code) { return CodeMeaning(code); }

}  // namespace tarnex
