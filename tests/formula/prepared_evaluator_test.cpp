// The fast path against EVALF, its reference. Random formulas from fixed
// seeds, well-formed ones from the grammar and malformed ones made from them,
// are evaluated in sequences on two states side by side, one by EVALF and one
// by the prepared formula, and everything a caller can see is compared bit for
// bit (but for the payload of a NaN, see SameBits) after every call: the
// result array, the result count, the error code, the text, and all 101
// positions of the value list. A sequence runs on the
// same two states throughout, so what one formula leaves in the value list,
// the result array and the prepared slot meets the next; each formula is
// evaluated several times, with the text as the previous call handed it back,
// and earlier texts come back later. The same comparison is made through FUNCS
// with model 8.
#include "formula/prepared_evaluator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "formula/evaluator.h"
#include "library/library_state.h"
#include "models/funcs.h"
#include "support/formula_text.h"
#include "support/random_formula.h"

namespace tarnex::formula {
namespace {

using test_support::FormulaWriter;
using test_support::Mutate;
using test_support::Padded;
using test_support::Random;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kArgumentValues[] = {0.0,      1.0,       2.0,  3.0,  -1.0,   0.5,     1.5,
                                      2.499999, -0.0,      4.0,  99.4, 1e300,  -7.3e-5, 1e-300,
                                      kNan,     kInfinity, -2.0, 10.0, 5e-324, 20.0,    0.25};

double AnyValue(Random& random) {
  if (random.OneIn(3)) return (static_cast<double>(random.Below(20001)) - 10000.0) / 1000.0;
  return random.Pick(kArgumentValues);
}

// Parameters and abscissae as the formula model hands them over (a few
// parameters, 20 abscissae of which the first is x), and now and then arrays
// long enough for every index up to 99.
struct Arguments {
  std::vector<double> parameters;
  std::vector<double> abscissae;
};

Arguments AnyArguments(Random& random) {
  Arguments a;
  const bool long_arrays = random.OneIn(10);
  a.parameters.resize(long_arrays ? 100 : random.OneIn(4) ? random.Below(5) : 2 + random.Below(3));
  for (double& p : a.parameters) p = AnyValue(random);
  a.abscissae.assign(long_arrays ? 100 : 20, 0.0);
  a.abscissae[0] = AnyValue(random);
  if (long_arrays || random.OneIn(4)) {
    for (std::size_t k = 1; k < a.abscissae.size(); ++k) a.abscissae[k] = AnyValue(random);
  }
  return a;
}

bool Identical(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// Bit for bit, signed zeros and infinities included, but for NaNs: where both
// operands of "*" or "+" are NaNs, the processor passes on the one it is handed
// first, and which one that is the compiler decides, not the code. Any NaN
// therefore matches any NaN.
bool SameBits(double a, double b) { return (std::isnan(a) && std::isnan(b)) || Identical(a, b); }

std::string Difference(const ValueList& reference, const ValueList& fast) {
  for (std::size_t k = 0; k < ValueList::size(); ++k) {
    if (!SameBits(reference[k], fast[k])) {
      std::ostringstream out;
      out << "value list position " << k << ": " << reference[k] << " vs " << fast[k];
      return out.str();
    }
  }
  return "";
}

// What a caller of EVALF sees, for one of the two paths.
struct EvaluatorSide {
  EvaluatorState state{};
  std::array<double, 10> results{};
  int16_t count = 0;
  int16_t error = 0;
  std::string text;
};

std::string Difference(const EvaluatorSide& reference, const EvaluatorSide& fast) {
  std::ostringstream out;
  if (reference.error != fast.error) {
    out << "error " << reference.error << " vs " << fast.error;
  } else if (reference.count != fast.count) {
    out << "count " << reference.count << " vs " << fast.count;
  } else if (reference.text != fast.text) {
    out << "text \"" << reference.text << "\" vs \"" << fast.text << "\"";
  }
  for (std::size_t k = 0; k < reference.results.size() && out.str().empty(); ++k) {
    if (!SameBits(reference.results[k], fast.results[k])) {
      out << "result " << k + 1 << ": " << reference.results[k] << " vs " << fast.results[k];
    }
  }
  if (!out.str().empty()) return out.str();
  return Difference(reference.state.values, fast.state.values);
}

// Tallies of the codes seen, so that a test can show its formulas reached
// every outcome.
using CodeTally = std::map<int, long>;

// Evaluates texts on the two sides, in a sequence of sessions.
class SideBySide {
 public:
  explicit SideBySide(uint64_t seed) : random_(seed) {}

  Random& random() { return random_; }
  const CodeTally& codes() const { return codes_; }
  long calls() const { return calls_; }

  // Evaluates typed (padded to 80 characters) one or more times on both
  // sides, each time with the text the previous call handed back; returns the
  // first difference, or "" when there is none. A repeated evaluation on the
  // fast side may skip the comparison of the text, which is as the previous
  // call left it.
  std::string Run(std::string_view typed) {
    reference_.text = fast_.text = Padded(typed);
    const std::size_t calls = 1 + random_.Below(3);
    Arguments arguments = AnyArguments(random_);
    for (std::size_t call = 0; call < calls; ++call) {
      if (call > 0 && random_.OneIn(2)) arguments = AnyArguments(random_);
      if (std::string d = Call(arguments, call > 0 && random_.OneIn(2)); !d.empty()) {
        std::ostringstream out;
        out << "\"" << Padded(typed) << "\", call " << call + 1 << ": " << d;
        return out.str();
      }
    }
    recent_[random_.Below(recent_.size())] = random_.OneIn(2) ? Padded(typed) : reference_.text;
    return "";
  }

  // One evaluation of typed with the given arguments.
  std::string Run(std::string_view typed, const Arguments& arguments) {
    reference_.text = fast_.text = Padded(typed);
    return Call(arguments, false);
  }

  // One of the texts seen lately, as typed or as handed back.
  const std::string& Recent() { return recent_[random_.Below(recent_.size())]; }

  // A new session: both sides as freshly loaded.
  void Restart() {
    reference_ = {};
    fast_ = {};
  }

 private:
  std::string Call(const Arguments& arguments, bool again) {
    EVALF(reference_.state, std::span<char, 80>(reference_.text.data(), 80), arguments.parameters,
          arguments.abscissae, reference_.results, reference_.count, reference_.error);
    const auto fast = again ? EvaluatePreparedAgain : EvaluatePrepared;
    fast(fast_.state, std::span<char, 80>(fast_.text.data(), 80), arguments.parameters,
         arguments.abscissae, fast_.results, fast_.count, fast_.error);
    ++calls_;
    ++codes_[reference_.error];
    return Difference(reference_, fast_);
  }

  Random random_;
  EvaluatorSide reference_;
  EvaluatorSide fast_;
  std::array<std::string, 8> recent_{};
  CodeTally codes_;
  long calls_ = 0;
};

constexpr long kSessionLength = 500;

// Runs texts made by make on the two sides, in sessions, and fails at the
// first difference. Now and then a text seen lately comes back instead, as it
// was or changed a little, so that texts alike but for a character or two
// meet the prepared slot.
template <typename Make>
void ExpectAgreement(SideBySide& sides, long formulas, Make make) {
  Random& random = sides.random();
  for (long f = 0; f < formulas; ++f) {
    if (f % kSessionLength == 0) sides.Restart();
    std::string text;
    switch (random.Below(10)) {
      case 0: text = sides.Recent(); break;
      case 1: text = Mutate(sides.Recent(), random); break;
      default: text = make(); break;
    }
    const std::string difference = sides.Run(text);
    ASSERT_EQ(difference, "") << "formula " << f;
  }
}

void ExpectEveryCode(const CodeTally& codes, long at_least) {
  for (const int code : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10}) {
    const auto seen = codes.find(code);
    EXPECT_GE(seen == codes.end() ? 0 : seen->second, at_least) << "code " << code;
  }
}

TEST(PreparedEvaluator, AgreesWithEvalfOnWellFormedFormulas) {
  SideBySide sides(20240601);
  FormulaWriter writer(sides.random());
  ExpectAgreement(sides, 40000, [&] { return writer.Formula(); });
  // Most complete, some with a recoverable code. Indices that the arguments
  // do not serve end with code 4; a blank before a sign that splits an
  // expression in two, and texts cut at 80 characters, give the odd 1, 2 or 9.
  const CodeTally& codes = sides.codes();
  EXPECT_GT(codes.at(0) + codes.at(5) + codes.at(6) + codes.at(10), sides.calls() / 2);
  for (const int code : {4, 5, 6, 10}) EXPECT_GT(codes.at(code), 100) << "code " << code;
}

TEST(PreparedEvaluator, AgreesWithEvalfOnMalformedFormulas) {
  SideBySide sides(19700101);
  FormulaWriter writer(sides.random());
  ExpectAgreement(sides, 60000, [&] { return Mutate(writer.Formula(), sides.random()); });
  ExpectEveryCode(sides.codes(), 100);
}

// Texts chosen for the prepared slot: blank texts, texts that differ from the
// one prepared only far out or only in their blanks, a text that is another's
// normalised form, texts that alternate, texts filling all 80 characters, and
// the zero bytes of a slot that was never used.
TEST(PreparedEvaluator, AgreesWithEvalfOnTextsThatMeetThePreparedSlot) {
  const std::string full = std::string(79, '1') + "2";
  const std::string shorter = full.substr(0, 79);
  const std::string_view sequences[][6] = {
      {"", "  ", "p[1]", "", "p[1] ", " p[1]"},
      {"p[1] * 2", "p[1]*2", "p[1] * 2", "p[1]  *2", "p[1]*3", "p[1]*2"},
      {"1 2", "1,2", "1 2", "1, 2", "1 ,2", "1,,2"},
      {"1,", "1,", "1", "1,", ",", ",5"},
      {std::string_view("\0\0\0\0", 4), std::string_view("\0", 1), "", "*2", "2*", "*"},
      {full, shorter, full, "1", full, "p[1] p[2] p[3] p[4] p[5]"},
      {"sin[1,2]", "sin[1 2]", "sin[1]", "1/0", "1/0 + 1", "log[0],log10[-1]"},
      {"1,2,3,4,5,6,7,8,9,10,11,12", "1,2,3,4,5,6,7,8,9,10", "1,2,3,4,5,6,7,8,9,10,11",
       "1 2 3 4 5 6 7 8 9 10 11", ",,,,,,,,,,,,,,", "1,2,3,4,5,6,7,8,9,10,11,"},
  };
  SideBySide sides(42);
  for (const auto& sequence : sequences) {
    sides.Restart();
    for (int round = 0; round < 3; ++round) {
      for (const std::string_view text : sequence) {
        ASSERT_EQ(sides.Run(text), "") << "round " << round;
      }
    }
  }
}

// "^" and "e" with a literal exponent settle their magnitude guard without
// computing it for most bases. Every decade of bases from 1e-80 to 1e80, both
// signs, mantissas at and beside 1, 2, sqrt 10 and 10, the special values,
// and exponents on both sides of where the guard starts to fail for some
// bases: the two paths must agree on every one, code 6 included.
TEST(PreparedEvaluator, AgreesWithEvalfAroundTheMagnitudeGuard) {
  struct Operator {
    std::string_view op;
    std::vector<std::string_view> exponents;
  };
  // clang-format off
  const Operator operators[] = {
      {"^", {"0", "0.5", "-0.5", "1", "2", "-2", "2.1", "2.2", "2.24", "2.25", "3", "-3", "7.5",
             "10", "36", "37", "38", "73", "74", "75", "0.000000001", "2.000000001",
             "1.99999999", "0.3333333", "-36.9999", "2.00000005", "2.0000000101", "0.99999995",
             "-3.00000002"}},
      {"e", {"0", "1", "-1", "2.5", "30", "33", "34", "35", "38.5", "39", "40", "41", "60", "72",
             "73", "74", "-73", "-33.5", "0.000000001", "2.000000001", "2.00000005",
             "-0.99999995"}},
  };
  // clang-format on
  const double mantissas[] = {1.0, 1.0000000000000002, 0.9999999999999999, 2.0, 3.1622776601683795,
                              5.0, 9.999999999999998};
  std::vector<double> bases = {0.0, -0.0, kInfinity, -kInfinity, kNan, 5e-324, 1e-310, 1e-33};
  for (int decade = -80; decade <= 80; ++decade) {
    for (const double m : mantissas) {
      const double a = m * std::pow(10.0, decade);
      bases.push_back(a);
      bases.push_back(-a);
    }
  }
  SideBySide sides(5);
  for (const Operator& o : operators) {
    for (const std::string_view exponent : o.exponents) {
      const std::string formula = "p[1]" + std::string(o.op) + std::string(exponent);
      for (const double a : bases) {
        Arguments arguments;
        arguments.parameters = {a};
        arguments.abscissae.assign(20, 0.0);
        ASSERT_EQ(sides.Run(formula, arguments), "") << formula << " with p[1] = " << a;
      }
    }
  }
  const CodeTally& codes = sides.codes();
  EXPECT_GT(codes.at(6), 1000);   // the guard fails for many of them
  EXPECT_GT(codes.at(0), 10000);  // and passes for most
}

// FUNCS with model 8 on two libraries, one evaluating by EVALF: the model
// value, the derivatives, the code, the parameters (restored bit for bit),
// the text, the result array and the value list.
struct FuncsSide {
  LibraryState state{};
  std::vector<double> p;
  double value = -1.0;
  std::array<double, 8> derivatives{};
  int16_t error = 0;
  std::string text;
};

std::string Difference(const FuncsSide& reference, const FuncsSide& fast) {
  std::ostringstream out;
  if (reference.error != fast.error) {
    out << "error " << reference.error << " vs " << fast.error;
  } else if (!SameBits(reference.value, fast.value)) {
    out << "value " << reference.value << " vs " << fast.value;
  } else if (reference.text != fast.text) {
    out << "text \"" << reference.text << "\" vs \"" << fast.text << "\"";
  }
  for (std::size_t k = 0; k < reference.derivatives.size() && out.str().empty(); ++k) {
    if (!SameBits(reference.derivatives[k], fast.derivatives[k])) {
      out << "derivative " << k + 1 << ": " << reference.derivatives[k] << " vs "
          << fast.derivatives[k];
    }
  }
  for (std::size_t k = 0; k < reference.p.size() && out.str().empty(); ++k) {
    if (!Identical(reference.p[k], fast.p[k])) out << "parameter " << k + 1;
  }
  const models::FormulaModelState& r = reference.state.models.formula_model;
  const models::FormulaModelState& f = fast.state.models.formula_model;
  for (std::size_t k = 0; k < r.results.size() && out.str().empty(); ++k) {
    if (!SameBits(r.results[k], f.results[k])) out << "result array element " << k + 1;
  }
  if (out.str().empty() && r.result_count != f.result_count) out << "result count";
  if (!out.str().empty()) return out.str();
  return Difference(reference.state.models.evaluator.values, fast.state.models.evaluator.values);
}

TEST(PreparedEvaluator, AgreesWithEvalfThroughFuncs) {
  Random random(314159);
  FormulaWriter writer(random);
  FuncsSide reference, fast;
  CodeTally codes;
  const int16_t model = 8;
  for (long f = 0; f < 20000; ++f) {
    if (f % kSessionLength == 0) {
      reference = {};
      fast = {};
      reference.state.models.formula_model.reference_evaluator = true;
    }
    const std::string formula =
        random.OneIn(3) ? Mutate(writer.Formula(), random) : writer.Formula();
    reference.text = fast.text = Padded(formula);
    for (int call = 0; call < 2; ++call) {
      Arguments arguments = AnyArguments(random);
      const double x = arguments.abscissae[0];  // the formula model has its own array
      std::vector<double> passed = arguments.parameters;
      passed.resize(std::min(passed.size(), fast.derivatives.size()));
      reference.p = fast.p = passed;
      const auto n = static_cast<int16_t>(passed.size());
      FUNCS(reference.state.models, &x, reference.p.data(), &reference.value, reference.derivatives.data(),
            &n, &model, reference.text.data(), &reference.error);
      FUNCS(fast.state.models, &x, fast.p.data(), &fast.value, fast.derivatives.data(), &n, &model,
            fast.text.data(), &fast.error);
      ++codes[reference.error];
      ASSERT_EQ(Difference(reference, fast), "")
          << "formula " << f << " \"" << Padded(formula) << "\", call " << call + 1;
      for (std::size_t k = 0; k < passed.size(); ++k) {
        ASSERT_TRUE(Identical(fast.p[k], passed[k])) << "parameter " << k + 1 << " not restored";
      }
    }
  }
  for (const int code : {0, 11, 12, 13, 14, 15, 16, 17, 19, 20}) {
    EXPECT_GT(codes[code], 10) << "code " << code;
  }
}

}  // namespace
}  // namespace tarnex::formula
