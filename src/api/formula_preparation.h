// What a formula fit prepares from its formula text and parameter count alone,
// before any state of its own: the text through CASE, the reader's structure
// and the exact model's translated program. A preparation is immutable once
// made, so fits on any number of threads may share one; each fit still builds
// its own library state, evaluator workspace and probe evaluation over it.
//
// Kept between calls: the preparations of the latest kPreparationsKept
// distinct (text, count) pairs, process-wide, behind a mutex. A preparation
// is a pure function of its key, so a kept one is the one a fresh
// preparation would make.
#ifndef TARNEX_API_FORMULA_PREPARATION_H_
#define TARNEX_API_FORMULA_PREPARATION_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/engine.h"
#include "expr/program.h"
#include "formula/rendering.h"

namespace tarnex::api {

inline constexpr std::size_t kPreparationsKept = 64;

struct FormulaPreparation {
  FormulaText formula{};                // the text as CASE leaves it
  formula::FormulaStructure structure;  // formula::ReadStructure(formula)
  // The exact model with `parameters` parameters: its program, or why there
  // is none (in words); normalised is the text as the library's evaluator
  // leaves it, less its trailing blanks.
  int16_t parameters = 0;
  std::optional<expr::Program> program;
  // A workspace reserved for the program, never run: a copy is a workspace
  // ready to run it, without making its plan again.
  expr::Workspace planned;
  std::string normalised;
  std::string why;
};

// Whether the prepared program is known to read the point x at parameters p
// (as many as it was prepared for): it gives the point a value, finite or
// not, where the library gives no code. False where there is no program or
// it refuses the point; the library's evaluator alone can then say what it gives.
bool ProgramReads(const FormulaPreparation& preparation, double x, std::span<const double> p);

// A fresh preparation of text (at most 80 characters are read) for n parameters.
std::shared_ptr<const FormulaPreparation> PrepareFormulaText(std::string_view text, int16_t n);

// The same, kept: a preparation made earlier for the same text and n where
// one is kept, else a fresh one, which is kept in place of the oldest.
// Safe to call from any number of threads.
std::shared_ptr<const FormulaPreparation> KeptPreparation(std::string_view text, int16_t n);

}  // namespace tarnex::api

#endif  // TARNEX_API_FORMULA_PREPARATION_H_
