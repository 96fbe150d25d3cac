// Fuzz target for FUNCS: a sequence of calls, mostly of the formula model, on
// one library state, so that what the value list and the result array carry
// from call to call takes part. The input is a formula text (up to the first
// newline) and then, for each call, a control byte, the parameter count, the
// abscissa and the parameters (see ByteReader for how values are read).
//
// After every call: the parameter vector is what it was, bit for bit; the code
// is one FUNCS may give; a model number above 8 gives 3, models 5 and 6 with
// fewer than two parameters give 21, and a refused call (3 for a model number,
// or 21) writes no result; the formula text changed only by blank
// normalisation, and not at all after a refused call or with another model;
// models 1 to 7 give the same results when called again; and nothing was
// allocated. The parameter and derivative vectors are heap blocks of exactly n
// entries, so a read or write past them is the sanitizer's finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "harness.h"
#include "library/library_state.h"
#include "tarnex.h"

namespace {

using tarnex::fuzz::ByteReader;
using tarnex::fuzz::Require;
using tarnex::fuzz::Text;

constexpr int kMaxCalls = 32;
constexpr uint8_t kResetLibrary = 0x01;  // control bit: start from a freshly loaded library
constexpr uint8_t kNewFormula = 0x02;    // control bit: read a new formula text
constexpr uint8_t kOtherModel = 0x0c;    // control bits: both set, another model than 8

int16_t ReadModel(uint8_t control, ByteReader& in) {
  if ((control & kOtherModel) != kOtherModel) return 8;
  return static_cast<int16_t>(in.Byte() % 13 - 2);  // -2 to 10
}

// Heap blocks of exactly the size the call may touch, so that the sanitizer
// sees any access beyond them.
struct Arguments {
  double x = 0.0;
  std::unique_ptr<double[]> p;
  std::unique_ptr<double[]> derivatives;
  std::size_t size = 0;
  double value = 0.0;
  int16_t n = 0;
  int16_t model = 8;
  int16_t error = 0;
};

Arguments ReadArguments(uint8_t control, ByteReader& in) {
  Arguments a;
  a.model = ReadModel(control, in);
  a.n = static_cast<int16_t>(in.Byte() % 24 - 1);  // -1 to 22
  a.x = in.Double();
  const std::size_t size = a.n > 0 ? static_cast<std::size_t>(a.n) : 0;
  a.size = size;
  a.p.reset(new double[size]);
  a.derivatives.reset(new double[size]);
  for (std::size_t k = 0; k < size; ++k) a.p[k] = in.Double();
  a.error = static_cast<int16_t>(in.Byte());  // whatever the variable held before
  return a;
}

// A recognisable bit pattern for outputs that must stay unwritten.
double Untouched() {
  const uint64_t bits = 0x7ff4dead0000beefULL;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void ClearOutputs(Arguments& a) {
  a.value = Untouched();
  for (std::size_t k = 0; k < a.size; ++k) a.derivatives[k] = Untouched();
}

void CallFuncs(Arguments& a, char* formula) {
  tarnex::fuzz::WithoutAllocation("FUNCS allocated on the heap", [&] {
    FUNCS(&a.x, a.p.get(), &a.value, a.derivatives.get(), &a.n, &a.model, formula, &a.error);
  });
}

bool SameBits(const double* a, const double* b, std::size_t count) {
  return count == 0 || std::memcmp(a, b, count * sizeof(double)) == 0;
}

bool AnyOutputWritten(const Arguments& a) {
  const double untouched = Untouched();
  bool written = !SameBits(&a.value, &untouched, 1);
  for (std::size_t k = 0; k < a.size; ++k) {
    written = written || !SameBits(&a.derivatives[k], &untouched, 1);
  }
  return written;
}

void CheckFormula(const Arguments& a, const Text& before, const char* formula) {
  Text after;
  std::memcpy(after.data(), formula, after.size());
  const bool unchanged = after == before;
  if (a.model != 8 || a.error == 3 || a.error == 21) {
    Require(unchanged, "FUNCS changed the formula text without evaluating it");
  } else if (tarnex::fuzz::IsFatalFormulaCode(a.error)) {
    // The value's evaluation may have failed (text kept) or a derivative's
    // (text already normalised by the value's evaluation).
    Require(unchanged || tarnex::fuzz::IsBlankNormalised(before, after),
            "FUNCS changed the formula text beyond blank normalisation");
  } else {
    Require(tarnex::fuzz::IsBlankNormalised(before, after),
            "a completed evaluation left the formula text not blank-normalised");
  }
}

void CheckBuiltInModelRepeats(Arguments& a, char* formula) {
  const double value = a.value;
  const std::vector<double> derivatives(a.derivatives.get(), a.derivatives.get() + a.size);
  const int16_t error = a.error;
  ClearOutputs(a);
  CallFuncs(a, formula);
  Require(a.error == error && SameBits(&a.value, &value, 1) &&
              SameBits(a.derivatives.get(), derivatives.data(), a.size),
          "a built-in model gave other results for the same arguments");
}

void RunCall(uint8_t control, ByteReader& in, char* formula) {
  Arguments a = ReadArguments(control, in);
  ClearOutputs(a);
  const std::vector<double> p(a.p.get(), a.p.get() + a.size);
  Text before;
  std::memcpy(before.data(), formula, before.size());

  CallFuncs(a, formula);

  Require(SameBits(a.p.get(), p.data(), a.size), "FUNCS changed the parameter vector");
  Require(tarnex::fuzz::IsFuncsCode(a.error), "FUNCS returned an undocumented error code");
  CheckFormula(a, before, formula);
  if (a.model >= 9) Require(a.error == 3, "FUNCS accepted a model number above 8");
  if ((a.model == 5 || a.model == 6) && a.n < 2) {
    Require(a.error == 21, "FUNCS accepted model 5 or 6 with fewer than two parameters");
  }
  if (a.model >= 9 || a.error == 21) {
    Require(!AnyOutputWritten(a), "FUNCS wrote results in a refused call");
  }
  if (a.model < 8) CheckBuiltInModelRepeats(a, formula);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  tarnex::Library() = {};
  ByteReader in(data, size);
  const std::unique_ptr<char[]> formula(new char[tarnex::fuzz::kTextLength]);
  const Text first = in.Line();
  std::memcpy(formula.get(), first.data(), first.size());
  int calls = 0;
  do {
    const uint8_t control = in.Byte();
    if (control & kResetLibrary) tarnex::Library() = {};
    if (control & kNewFormula) {
      const Text text = in.Line();
      std::memcpy(formula.get(), text.data(), text.size());
    }
    RunCall(control, in, formula.get());
  } while (++calls < kMaxCalls && !in.AtEnd());
  return 0;
}
