// The kept preparations of formula fits: a kept one is what a fresh
// preparation makes, a key is the 80 characters the library reads and the
// parameter count, the oldest is given up past the bound, and fits that share
// preparations on several threads (exact derivatives, which run the shared
// program) agree bit for bit with the fit of a fresh preparation. The
// ThreadSanitizer stage runs these with the other API tests.
#include "api/formula_preparation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "same_fit.h"
#include "tarnex/fit.h"

namespace tarnex::api {
namespace {

void ExpectSamePreparation(const FormulaPreparation& kept, const FormulaPreparation& fresh) {
  EXPECT_EQ(kept.formula, fresh.formula);
  EXPECT_EQ(kept.structure.code, fresh.structure.code);
  EXPECT_EQ(kept.structure.normalised, fresh.structure.normalised);
  EXPECT_EQ(kept.structure.expressions, fresh.structure.expressions);
  EXPECT_EQ(kept.structure.highest_parameter, fresh.structure.highest_parameter);
  EXPECT_EQ(kept.structure.stop_column, fresh.structure.stop_column);
  EXPECT_EQ(kept.parameters, fresh.parameters);
  EXPECT_EQ(kept.normalised, fresh.normalised);
  EXPECT_EQ(kept.why, fresh.why);
  ASSERT_EQ(kept.program.has_value(), fresh.program.has_value());
  if (!kept.program) return;
  ASSERT_EQ(kept.program->code.size(), fresh.program->code.size());
  for (std::size_t j = 0; j < kept.program->code.size(); ++j) {
    EXPECT_EQ(kept.program->code[j].op, fresh.program->code[j].op) << j;
    EXPECT_EQ(kept.program->code[j].index, fresh.program->code[j].index) << j;
    EXPECT_EQ(std::memcmp(&kept.program->code[j].constant, &fresh.program->code[j].constant,
                          sizeof(double)),
              0)
        << j;
  }
  EXPECT_EQ(kept.program->parameters, fresh.program->parameters);
}

// Fills the store with other texts, so that the next preparation of any text
// used below is a fresh one.
void Crowd(const std::string& tag) {
  for (std::size_t k = 0; k <= kPreparationsKept; ++k) {
    KeptPreparation("p[1]*" + std::to_string(k) + "+" + tag, 1);
  }
}

TEST(FormulaPreparation, AKeptPreparationIsAFreshOne) {
  struct Case {
    const char* text;
    int16_t n;
    bool program;
  };
  const Case cases[] = {
      {"P[1]*[1-EXP[-1*p[2]*Asig[1]]]", 2, true},   // CASE applies
      {"p[1]  *asig[1]", 1, true},                  // blanks that normalisation removes
      {"p[p[1]+1]*asig[1]", 2, true},               // a computed index
      {"p[1]*asig[1],p[2]", 2, true},               // a list
      {"p[1]+p[3]", 2, false},                      // a parameter it is not given
      {"p[1]*[asig[1]", 1, false},                  // a fault of the text
      {"", 1, false},                               // no value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::shared_ptr<const FormulaPreparation> kept = KeptPreparation(c.text, c.n);
    ExpectSamePreparation(*kept, *PrepareFormulaText(c.text, c.n));
    EXPECT_EQ(kept->program.has_value(), c.program);
    EXPECT_EQ(KeptPreparation(c.text, c.n), kept);  // shared, not made again
  }
}

TEST(FormulaPreparation, AKeyIsTheLibrarysTextAndTheParameterCount) {
  const std::string text = "p[1]*exp[p[2]*asig[1]]";
  const std::shared_ptr<const FormulaPreparation> two = KeptPreparation(text, 2);
  EXPECT_EQ(KeptPreparation(text + "    ", 2), two);  // trailing blanks: the same 80 characters
  const std::shared_ptr<const FormulaPreparation> three = KeptPreparation(text, 3);
  EXPECT_NE(three, two);
  ASSERT_TRUE(three->program && two->program);
  EXPECT_EQ(three->program->parameters, 3);
  EXPECT_EQ(two->program->parameters, 2);
  // Past the bound the oldest is given up and made again when asked for.
  Crowd("key");
  const std::shared_ptr<const FormulaPreparation> again = KeptPreparation(text, 2);
  EXPECT_NE(again, two);
  ExpectSamePreparation(*again, *two);
}

TEST(FormulaPreparation, TheProbeReadsWithTheProgramOnlyWhereTheLibraryGivesNoCode) {
  const std::shared_ptr<const FormulaPreparation> log = KeptPreparation("log[p[1]*asig[1]]", 1);
  const double good[] = {2.0};
  const double bad[] = {-2.0};
  EXPECT_TRUE(ProgramReads(*log, 1.5, good));
  EXPECT_FALSE(ProgramReads(*log, 1.5, bad));  // refused: the library gives a code
  EXPECT_FALSE(ProgramReads(*KeptPreparation("p[1]+p[3]", 1), 1.5, good));  // no program

  // A computed index past the parameters is a fault of the text that only the
  // library's reading at the probe finds; a kept preparation refuses it alike.
  FitProblem problem;
  problem.model = Model::kFormula;
  problem.formula = "p[p[1]+4]*asig[1]";
  problem.x = {1.0, 2.0, 3.0};
  problem.y = {1.0, 2.0, 3.0};
  problem.start = {1.0};
  Crowd("probe");
  const FitResult first = Fit(problem, {});
  const FitResult kept = Fit(problem, {});
  EXPECT_EQ(first.termination, Termination::kInvalidInput);
  EXPECT_NE(first.message.find("column"), std::string::npos) << first.message;
  EXPECT_EQ(kept.termination, first.termination);
  EXPECT_EQ(kept.message, first.message);
}


TEST(FormulaPreparation, FitsSharingPreparationsOnThreadsAgreeWithAFreshPreparationsFit) {
  struct Shape {
    const char* formula;
    std::vector<double> start;
  };
  const std::vector<Shape> shapes = {
      {"p[1]*[1-exp[-1*p[2]*asig[1]]]", {5.0, 0.3}},
      {"p[1]/[[1+exp[p[2]-[p[3]*asig[1]]]]^[1/p[4]]]", {10.0, 2.0, 1.0, 1.0}},
      {"log[p[1]*asig[1]]+p[2]", {-1.0, 0.0}},  // fails: log of a negative value
  };
  std::vector<FitProblem> problems;
  for (const Shape& shape : shapes) {
    FitProblem problem;
    problem.model = Model::kFormula;
    problem.formula = shape.formula;
    problem.start = shape.start;
    for (int i = 0; i < 25; ++i) {
      const double x = 0.2 + 0.3 * i;
      problem.x.push_back(x);
      problem.y.push_back(8.0 * (1.0 - std::exp(-0.4 * x)) + 0.01 * std::sin(7.0 * x));
    }
    problems.push_back(std::move(problem));
  }
  Crowd("threads");
  std::vector<FitResult> fresh;  // each the first fit of its text since the crowding
  for (const FitProblem& problem : problems) fresh.push_back(Fit(problem, {}));
  EXPECT_TRUE(fresh[0].converged());
  EXPECT_FALSE(fresh[2].converged());

  constexpr int kThreads = 4;
  constexpr int kRounds = 20;
  std::vector<std::vector<FitResult>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        // A text of its own now and then, which others' fits crowd out.
        KeptPreparation("p[1]*" + std::to_string(t * kRounds + r) + "-asig[1]", 1);
        const std::size_t k = static_cast<std::size_t>(t + r) % problems.size();
        results[static_cast<std::size_t>(t)].push_back(Fit(problems[k], {}));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int r = 0; r < kRounds; ++r) {
      SCOPED_TRACE(testing::Message() << "thread " << t << " round " << r);
      testing_support::ExpectSameFit(
          results[static_cast<std::size_t>(t)][static_cast<std::size_t>(r)],
          fresh[static_cast<std::size_t>(t + r) % problems.size()]);
    }
  }
}

}  // namespace
}  // namespace tarnex::api
