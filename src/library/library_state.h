// The library-wide storage: one object that holds everything the library keeps
// between calls, and the working storage of its routines: the fit side's state
// and the model side's.
//
// The exported routines use one process-wide instance (Library()); tests and the
// C++ API construct their own, so that each starts from a freshly loaded library
// and independent fits can run side by side. The object is an aggregate of
// trivially constructible parts: value-initialising it zeroes everything, and the
// process-wide instance needs no code at load.
#ifndef TARNEX_LIBRARY_LIBRARY_STATE_H_
#define TARNEX_LIBRARY_LIBRARY_STATE_H_

#include <type_traits>

#include "fit/fit_state.h"
#include "models/model_state.h"

namespace tarnex {

struct LibraryState {
  fit::FitState fit;            // carried from call to call of one fit
  models::ModelState models;    // the evaluator's value list and model 8's results
};

static_assert(std::is_trivially_default_constructible_v<LibraryState>);
static_assert(std::is_trivially_copyable_v<LibraryState>);

// The process-wide instance behind the exported routines.
LibraryState& Library();

}  // namespace tarnex

#endif  // TARNEX_LIBRARY_LIBRARY_STATE_H_
