// Names of the models, of the ways a fit ends, of the drivers and of the library's
// error codes.
#include <array>
#include <string_view>

#include "ground/codes.h"
#include "tarnex/fit.h"

namespace tarnex {
namespace {

struct ModelNames {
  Model model;
  std::string_view name;
  std::string_view description;
};

constexpr std::array<ModelNames, 8> kModels = {{
    {Model::kExponential, "exp", "exponential sum"},
    {Model::kPowerLaw, "power", "power-law sum"},
    {Model::kGaussian, "gauss", "Gaussian sum"},
    {Model::kLorentzian, "lorentz", "Lorentzian sum"},
    {Model::kInverseSquare, "inverse-square", "inverse-square model"},
    {Model::kLine, "line", "straight line"},
    {Model::kPolynomial, "poly", "polynomial"},
    {Model::kFormula, "formula", "formula"},
}};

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
  for (const ModelNames& entry : kModels) {
    if (entry.model == model) return entry.name;
  }
  return "unknown";
}

std::string_view ModelDescription(Model model) {
  for (const ModelNames& entry : kModels) {
    if (entry.model == model) return entry.description;
  }
  return "unknown model";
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

std::string_view DriverName(Driver driver) {
  return driver == Driver::kLegacy ? "legacy" : "default";
}

std::string_view ErrorMeaning(int code) { return CodeMeaning(code); }

}  // namespace tarnex
