// The library-wide error codes, in one table: each code with its meaning in
// words and what it means to a fit. 0 is success, every failure a positive
// code. Codes 11 to 20 are the formula evaluator's 1 to 10, raised by 10 on
// their way out of FUNCS; the evaluator's own numbers are derived from them.
// Everything else that names a code (the C header's constants, the C++ API's
// meanings, the predicates of the fuzz targets and the tests) is derived from
// or checked against this table.
#ifndef TARNEX_GROUND_CODES_H_
#define TARNEX_GROUND_CODES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnex {

enum class ErrorCode : int16_t {
  kOk = 0,
  kBadSelection = 1,        // MRQMIN: an index twice in L(1..m), or outside 1..n
  kSingular = 2,            // LMSOLV: the chosen pivot is exactly zero
  kBadModel = 3,            // FUNCS: model above 8, or a zero Lorentzian denominator
  kFormulaLiteral = 11,     // no valid literal or name; "]" closing an empty bracket
  kFormulaNoOpen = 12,      // "]" with no open bracket
  kFormulaNoOpener = 13,    // "]" whose operand is not preceded by an opener
  kFormulaIndex = 14,       // the index of a reference outside its range
  kFormulaDivision = 15,    // division by zero (the evaluation went on with 0.0)
  kFormulaMagnitude = 16,   // magnitude guard of "^" or "e" (went on with 0.0)
  kFormulaOperator = 17,    // an operator after an operator or an opener
  kFormulaIncomplete = 19,  // the formula is incomplete at its end
  kFormulaDomain = 20,      // log of a value not above 0; negative base, fractional power
  kLimits = 21,             // MRQMIN, FUNCS: an argument outside the library's limits
};

// Offset that FUNCS adds to a positive code of the formula evaluator.
inline constexpr int16_t kFormulaCodeOffset = 10;

struct CodeEntry {
  ErrorCode code;
  std::string_view meaning;
  bool from_funcs;       // FUNCS can return it (MRQMIN returns these and its own)
  bool ends_fit;         // no change of the parameters cures it: a fit that meets it ends
  bool step_rejectable;  // the model failed at a trial point: that step may be
                         // rejected and the fit go on
};

inline constexpr std::array<CodeEntry, 14> kCodeTable = {{
    {ErrorCode::kOk, "success", true, false, false},
    {ErrorCode::kBadSelection,
     "invalid selection list: an index twice among the fitted entries, or one outside 1..n",
     false, true, false},
    {ErrorCode::kSingular, "the damped matrix is singular", false, true, false},
    {ErrorCode::kBadModel, "model number above 8, or a Lorentzian denominator of zero", true,
     false, true},
    {ErrorCode::kFormulaLiteral,
     "formula: invalid number or unknown name, or an empty or unfinished bracket", true, true,
     true},
    {ErrorCode::kFormulaNoOpen, "formula: \"]\" with no open bracket", true, true, true},
    {ErrorCode::kFormulaNoOpener,
     "formula: \"]\" whose operand has no opening bracket or function name before it", true,
     true, true},
    {ErrorCode::kFormulaIndex, "formula: the index of a reference is out of range", true, true,
     true},
    {ErrorCode::kFormulaDivision, "formula: division by zero", true, false, true},
    {ErrorCode::kFormulaMagnitude, "formula: power or decimal exponent out of range", true,
     false, true},
    {ErrorCode::kFormulaOperator,
     "formula: operator after another operator or after an opening bracket", true, true, true},
    {ErrorCode::kFormulaIncomplete, "formula: incomplete at its end", true, true, true},
    {ErrorCode::kFormulaDomain,
     "formula: logarithm of a value not above 0, or a negative base with a non-integral "
     "exponent",
     true, false, true},
    {ErrorCode::kLimits, "an argument is outside the library's limits", true, true, false},
}};

// The position of a code in the table; -1 for a number that is no code. The
// predicates below look entries up by position, not by pointer: GCC's
// UndefinedBehaviorSanitizer makes a constant expression that compares a
// pointer into the table with nullptr non-constant, and the static_asserts
// below must compile in the sanitizer build too.
constexpr int CodeIndex(int code) {
  for (std::size_t i = 0; i < kCodeTable.size(); ++i) {
    if (static_cast<int>(kCodeTable[i].code) == code) return static_cast<int>(i);
  }
  return -1;
}

// The table's entry of a code; nullptr for a number that is no code.
constexpr const CodeEntry* FindCode(int code) {
  const int index = CodeIndex(code);
  return index < 0 ? nullptr : &kCodeTable[static_cast<std::size_t>(index)];
}

constexpr bool IsCode(int code) { return CodeIndex(code) >= 0; }

constexpr std::string_view CodeMeaning(int code) {
  return IsCode(code) ? FindCode(code)->meaning : "unknown error code";
}

constexpr bool IsFuncsCode(int code) { return IsCode(code) && FindCode(code)->from_funcs; }

constexpr bool IsMrqminCode(int code) { return IsCode(code); }

constexpr bool EndsFit(int code) { return IsCode(code) && FindCode(code)->ends_fit; }

constexpr bool IsStepRejectable(int code) {
  return IsCode(code) && FindCode(code)->step_rejectable;
}

// A code of the formula evaluator, raised into the library's range.
constexpr bool IsFormulaCode(int code) {
  return code > kFormulaCodeOffset && code <= kFormulaCodeOffset + 10 && IsCode(code);
}

// A fault of the formula text itself, which no parameter values can cure.
constexpr bool IsFormulaTextFault(int code) { return IsFormulaCode(code) && EndsFit(code); }

// The evaluator's own number of a formula code, and back.
constexpr int16_t EvaluatorNumber(ErrorCode code) {
  return static_cast<int16_t>(static_cast<int16_t>(code) - kFormulaCodeOffset);
}

static_assert(!IsCode(18) && !IsCode(4));
static_assert(IsFormulaTextFault(11) && !IsFormulaTextFault(15) && !IsFormulaTextFault(21));

}  // namespace tarnex

#endif  // TARNEX_GROUND_CODES_H_
