// Tests of LegacyLibrary: its MRQMIN, FUNCS and CASE leave exactly the bits the
// exported routines leave, call by call, and each object is a freshly loaded
// library whose state no other object and no exported call touches.
#include "tarnex/legacy.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "library/library_state.h"
#include "support/formula_text.h"
#include "tarnex.h"

namespace {

using tarnex::test_support::PaddedText;

// Each fit is driven through ten calls, once by the exported MRQMIN and once by a LegacyLibrary
// object, and the argument bytes recorded after every call are compared as a whole. FitArrays owns
// the memory the calls write to, and Fit takes the routine as a callable, so both sides run the
// same loop on equal input. The exported routine works on process-wide state reached through
// tarnex::Library(), which is reset before a run that must start fresh. FUNCS and CASE are
// compared directly, without that loop.
struct Case {
  const char* what;
  int16_t model;
  const char* formula;
  std::vector<double> start;
  std::vector<int16_t> selection;
  int16_t m;
};

// The third row doubles as the interfering fit of the two-object test, which picks it as kCases[2]
// and repeats its n, m and model by hand, so a change of order or content here must be carried
// over there.
const Case kCases[] = {
    {"straight line", 6, "", {1.0, 0.0}, {1, 2}, 2},
    {"exponential, offset held", 1, "", {1.0, 1.0, 0.0}, {1, 2, 0}, 2},
    {"formula", 8, "p[1] * exp[-1*p[2]*asig[1]]", {1.0, 1.0}, {1, 2}, 2},
    {"selection twice", 6, "", {1.0, 0.0}, {1, 1}, 2},
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the raw bytes
// of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

// The arrays of one old-style fit, and what every call leaves in them.
struct FitArrays {
  explicit FitArrays(const Case& c) : p(c.start), selection(c.selection), text(PaddedText(c.formula)) {
    for (int i = 0; i < 25; ++i) {
      x.push_back(0.1 + 0.08 * i);
      y.push_back(2.0 * std::exp(-1.3 * x.back()) + 0.01 * std::sin(3.0 * i));
    }
    sigma.assign(x.size(), 0.02);
  }
  std::vector<double> x, y, sigma, p;
  std::vector<int16_t> selection;
  // 400 doubles are a 20 by 20 matrix, matching the ld = 20 that the calls pass; the two must
  // change together.
  std::array<double, 400> covariance{}, curvature{};
  double chi_square = 0.0, lambda = -1.0;
  std::array<char, 80> text;
  int16_t error = 0;

  // The fields are appended one at a time because a copy of the whole object would compare heap
  // pointers and padding.
  std::vector<unsigned char> Bytes() const {
    std::vector<unsigned char> bytes;
    auto add = [&](const void* data, std::size_t size) {
      const auto* begin = static_cast<const unsigned char*>(data);
      bytes.insert(bytes.end(), begin, begin + size);
    };
    add(p.data(), p.size() * sizeof(double));
    add(selection.data(), selection.size() * sizeof(int16_t));
    add(covariance.data(), sizeof covariance);
    add(curvature.data(), sizeof curvature);
    add(&chi_square, sizeof chi_square);
    add(&lambda, sizeof lambda);
    add(text.data(), text.size());
    add(&error, sizeof error);
    return bytes;
  }
};

// Initialise, eight iterations, close, by `call`: the bytes after every call.
template <typename Call>
std::vector<std::vector<unsigned char>> Fit(const Case& c, Call call) {
  FitArrays run(c);
  std::vector<std::vector<unsigned char>> states;
  for (int k = 0; k < 10; ++k) {
    // k = 0 runs with the initial -1, k = 1 to 8 with whatever lambda the call before left, and
    // only the tenth call gets 0.
    if (k == 9) run.lambda = 0.0;
    const auto points = static_cast<int16_t>(run.x.size());
    const auto n = static_cast<int16_t>(run.p.size());
    const int16_t ld = 20;
    call(run.x.data(), run.y.data(), run.sigma.data(), run.covariance.data(), &points, run.p.data(),
         &n, run.selection.data(), &c.m, run.curvature.data(), &ld, &run.chi_square, &run.lambda,
         &c.model, run.text.data(), &run.error);
    states.push_back(run.Bytes());
  }
  return states;
}

class LegacyLibraryTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { tarnex::Library() = {}; }
};

TEST_P(LegacyLibraryTest, MrqminLeavesTheBitsOfTheExportedRoutine) {
  const auto exported = Fit(GetParam(), MRQMIN);
  tarnex::LegacyLibrary library;
  // The generic lambda copies nothing but pointers, so Mrqmin writes into the very arrays that Fit
  // records.
  const auto own = Fit(GetParam(), [&](auto... arguments) { library.Mrqmin(arguments...); });
  EXPECT_EQ(own, exported);
}

TEST_P(LegacyLibraryTest, TwoObjectsInTurnEachGiveTheFreshFit) {
  const auto exported = Fit(GetParam(), MRQMIN);
  // The exported fit above has left its state behind; the interfering fit below needs a reset
  // library to start from.
  tarnex::Library() = {};
  // Another fit on the process-wide state, and a second object, in between the
  // first object's calls.
  tarnex::LegacyLibrary first, second;
  // Both begin with lambda = -1 and are never closed, so two formula fits stay in progress while
  // the first object works through its ten calls.
  FitArrays a(kCases[2]), b(kCases[2]);
  const int16_t points = 25, n = 2, m = 2, ld = 20, model = 8;
  const auto own = Fit(GetParam(), [&](auto... arguments) {
    first.Mrqmin(arguments...);
    MRQMIN(a.x.data(), a.y.data(), a.sigma.data(), a.covariance.data(), &points, a.p.data(), &n,
           a.selection.data(), &m, a.curvature.data(), &ld, &a.chi_square, &a.lambda, &model,
           a.text.data(), &a.error);
    second.Mrqmin(b.x.data(), b.y.data(), b.sigma.data(), b.covariance.data(), &points,
                  b.p.data(), &n, b.selection.data(), &m, b.curvature.data(), &ld,
                  &b.chi_square, &b.lambda, &model, b.text.data(), &b.error);
  });
  EXPECT_EQ(own, exported);
}

INSTANTIATE_TEST_SUITE_P(Cases, LegacyLibraryTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) {
                           std::string name;
                           // Test names may not hold spaces or commas, so "straight line" becomes
                           // "straightline"; two labels must still differ after this.
                           for (const char* c = test.param.what; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

TEST(LegacyLibrary, FuncsAndCaseAreTheExportedRoutines) {
  tarnex::Library() = {};
  tarnex::LegacyLibrary library;
  // At x = 1 the second formula divides by 1 - 1 = 0, and the third has a closing bracket without
  // an opening one, so the unusual paths are compared too.
  const char* formulas[] = {"p[1]*asig[1]^p[2]+p[3]", "p[1]/[asig[1]-1]", "P(1)+]"};
  for (const char* formula : formulas) {
    SCOPED_TRACE(formula);
    std::array<double, 3> p_exported{2.0, 1.5, 0.1}, p_own = p_exported;
    std::array<double, 3> d_exported{}, d_own{};
    double v_exported = 0.0, v_own = 0.0, x = 1.0;
    int16_t e_exported = 0, e_own = 0;
    const int16_t n = 3, model = 8;
    auto t_exported = PaddedText(formula), t_own = t_exported;
    FUNCS(&x, p_exported.data(), &v_exported, d_exported.data(), &n, &model, t_exported.data(),
          &e_exported);
    library.Funcs(&x, p_own.data(), &v_own, d_own.data(), &n, &model, t_own.data(), &e_own);
    EXPECT_EQ(e_own, e_exported);
    // Bytes are compared because a NaN is unequal to itself under ==, even when both sides hold
    // the same bits.
    EXPECT_EQ(std::memcmp(&v_own, &v_exported, sizeof v_own), 0);
    EXPECT_EQ(std::memcmp(d_own.data(), d_exported.data(), sizeof d_own), 0);
    EXPECT_EQ(t_own, t_exported);
    auto c_exported = PaddedText("P(1)*EXP{X} 'Quoted (Text)'"), c_own = c_exported;
    CASE(c_exported.data());
    tarnex::LegacyLibrary::Case(c_own.data());
    EXPECT_EQ(c_own, c_exported);
  }
}

}  // namespace
