// The preparation of a formula text and the process-wide store of the latest
// ones, which keeps what the header says: up to kPreparationsKept of them, the
// oldest given up first.
#include "api/formula_preparation.h"

#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "formula/prepared_evaluator.h"
#include "formula/translation.h"
#include "models/model_state.h"
#include "text/case.h"

namespace tarnex::api {
namespace {

std::string Why(formula::Untranslated why) {
  switch (why) {
    case formula::Untranslated::kNoValue: return "the formula gives no value";
    case formula::Untranslated::kNoElement: return "the formula names a parameter it is not given";
    case formula::Untranslated::kReadsEarlierValues:
      return "the formula reads values that earlier evaluations left";
    case formula::Untranslated::kTooManyParameters: return "too many parameters";
    case formula::Untranslated::kNone: break;
  }
  return "";
}

// A preparation depends on the 80 characters that the library reads and on n.
struct Key {
  FormulaText text;
  int16_t n;
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  std::size_t operator()(const Key& key) const {
    const std::size_t hash =
        std::hash<std::string_view>()(std::string_view(key.text.data(), key.text.size()));
    return hash ^ (static_cast<std::size_t>(static_cast<uint16_t>(key.n)) * 0x9e3779b97f4a7c15u);
  }
};

class Store {
 public:
  std::shared_ptr<const FormulaPreparation> Find(const Key& key) {
    const std::lock_guard lock(mutex_);
    const auto found = kept_.find(key);
    return found == kept_.end() ? nullptr : found->second;
  }

  // The preparation kept for key: prepared, unless another thread kept one
  // for the same key meanwhile (the two are equal).
  std::shared_ptr<const FormulaPreparation> Keep(
      const Key& key, std::shared_ptr<const FormulaPreparation> prepared) {
    const std::lock_guard lock(mutex_);
    const auto [place, inserted] = kept_.try_emplace(key, std::move(prepared));
    std::shared_ptr<const FormulaPreparation> kept = place->second;
    if (!inserted) return kept;
    order_.push_back(key);
    if (order_.size() > kPreparationsKept) {
      kept_.erase(order_.front());
      order_.pop_front();
    }
    return kept;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<Key, std::shared_ptr<const FormulaPreparation>, KeyHash> kept_;
  std::deque<Key> order_;  // the keys of kept_, oldest first
};

// Never destroyed: a fit on another thread may still ask for it while the
// process ends.
Store& TheStore() {
  static Store* const store = new Store;
  return *store;
}

std::shared_ptr<const FormulaPreparation> Prepare(const FormulaText& text, int16_t n) {
  auto preparation = std::make_shared<FormulaPreparation>();
  preparation->formula = text;
  CASE(preparation->formula.data());
  preparation->structure = formula::ReadStructure(preparation->formula);
  preparation->parameters = n;
  auto prepared = std::make_unique<formula::PreparedFormula>();
  formula::PrepareFormula(*prepared, preparation->formula);
  preparation->normalised = TrimmedText(prepared->normalised);
  formula::Translation translation = formula::Translate(*prepared, n, models::kAbscissaCount);
  preparation->program = std::move(translation.program);
  if (preparation->program) {
    preparation->planned.Reserve(*preparation->program);
  } else {
    preparation->why = Why(translation.why);
  }
  return preparation;
}

}  // namespace

bool ProgramReads(const FormulaPreparation& preparation, double x, std::span<const double> p) {
  if (!preparation.program ||
      p.size() != static_cast<std::size_t>(preparation.program->parameters)) {
    return false;
  }
  expr::Workspace workspace = preparation.planned;
  double value = 0.0;
  return expr::Evaluate(*preparation.program, &x, p.data(), workspace, value, nullptr).status !=
         expr::Status::kRefused;
}

std::shared_ptr<const FormulaPreparation> PrepareFormulaText(std::string_view text, int16_t n) {
  return Prepare(MakeFormulaText(text), n);
}

std::shared_ptr<const FormulaPreparation> KeptPreparation(std::string_view text, int16_t n) {
  const Key key{MakeFormulaText(text), n};
  Store& store = TheStore();
  if (std::shared_ptr<const FormulaPreparation> kept = store.Find(key)) return kept;
  return store.Keep(key, Prepare(key.text, n));
}

}  // namespace tarnex::api
