// Many fits on several threads, pulled from one queue so that they interleave
// differently on every run, against the same fits one after another: every
// result must agree bit for bit (every fit owns its engine). Every built-in
// model and a formula take part, both kinds of derivatives, and fits that fail.
// The ThreadSanitizer stage (scripts/test.d/tsan.sh) runs this with more fits
// (TARNEX_THREAD_FITS) and reports any data race.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "same_fit.h"
#include "support/random.h"
#include "tarnex/fit.h"

namespace tarnex {
namespace {

struct Shape {
  Model model;
  const char* formula;
  std::vector<double> truth;  // the data come from these parameters, with noise
  std::vector<double> start;
};

const Shape kShapes[] = {
    {Model::kExponential, "", {3.0, 0.7, 0.5}, {1.0, 1.0, 0.0}},
    {Model::kPowerLaw, "", {2.0, 0.5, 1.0}, {1.0, 1.0, 0.0}},
    {Model::kGaussian, "", {5.0, 2.0, 0.8, 0.3}, {4.0, 1.8, 1.0, 0.0}},
    {Model::kLorentzian, "", {6.0, 2.0, 0.9, 0.2}, {5.0, 1.9, 1.0, 0.0}},
    {Model::kInverseSquare, "", {0.05, -1.0}, {0.04, -1.2}},
    {Model::kLine, "", {2.0, -1.0}, {1.0, 1.0}},
    {Model::kPolynomial, "", {1.0, -0.2, 0.5}, {0.0, 0.0, 0.0}},
    {Model::kFormula, "p[1]*exp[-1*p[2]*asig[1]]+p[3]", {3.0, 0.7, 0.5}, {1.0, 1.0, 0.0}},
    {Model::kFormula, "log[p[1]*asig[1]]", {2.0}, {-1.0}},  // fails: log of a negative value
};

struct Job {
  FitProblem problem;
  FitOptions options;
};

std::vector<Job> Jobs(int count) {
  test_support::Random random(20261221);
  std::vector<Job> jobs;
  for (int k = 0; k < count; ++k) {
    const Shape& shape = kShapes[static_cast<std::size_t>(k) % std::size(kShapes)];
    Job job;
    job.problem.model = shape.model;
    job.problem.formula = shape.formula;
    job.problem.start = shape.start;
    const std::vector<double> x = [&] {
      std::vector<double> values;
      for (int i = 0; i < 30; ++i) values.push_back(0.1 + 0.13 * i);
      return values;
    }();
    const std::vector<double> clean =
        EvaluateModel(shape.model, shape.formula, shape.truth, x);
    for (std::size_t i = 0; i < x.size(); ++i) {
      job.problem.x.push_back(x[i]);
      job.problem.y.push_back(clean[i] + random.Between(-0.02, 0.02));
      if (k % 3 != 0) job.problem.sigma.push_back(random.Between(0.01, 0.03));
    }
    job.options.derivatives = k % 2 == 0 ? Derivatives::kRichardson : Derivatives::kLibrary;
    jobs.push_back(std::move(job));
  }
  return jobs;
}

int FitCount() {
  const char* count = std::getenv("TARNEX_THREAD_FITS");
  return count != nullptr && std::atoi(count) > 0 ? std::atoi(count) : 270;
}

TEST(FitThreads, ManyFitsOnFourThreadsAgreeBitForBitWithOneThread) {
  const std::vector<Job> jobs = Jobs(FitCount());
  std::vector<FitResult> sequential;
  for (const Job& job : jobs) sequential.push_back(Fit(job.problem, job.options));

  std::vector<FitResult> parallel(jobs.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (std::size_t k = next++; k < jobs.size(); k = next++) {
        parallel[k] = Fit(jobs[k].problem, jobs[k].options);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  int converged = 0;
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    SCOPED_TRACE(k);
    testing_support::ExpectSameFit(parallel[k], sequential[k]);
    converged += sequential[k].converged() ? 1 : 0;
  }
  // The mix holds fits that converge and fits that fail; both must be there.
  EXPECT_GT(converged, 0);
  EXPECT_LT(converged, static_cast<int>(jobs.size()));
}

}  // namespace
}  // namespace tarnex
