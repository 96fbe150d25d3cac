// Tests of what the report says beyond the fit itself: the parameter names of
// the model list, the confidence intervals, R squared, the chi-square's
// p-value and the peak table, against values computed independently; and the
// JSON keys that carry them.
#include "tarnex/report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tarnex/fit.h"

namespace {

using tarnex::FitProblem;
using tarnex::FitResult;
using tarnex::Model;

// A model, a parameter count and the names expected, in the order in which the parameters are
// numbered.
struct NamesCase {
  Model model;
  int n;
  std::vector<std::string> names;
};

TEST(ParameterNames, EachModelNamesItsParametersByWhatTheyAre) {
  // The peak and pair models repeat a group of names and end in the offset: five exponential
  // parameters are 2 * 2 + 1, seven Gaussian ones 2 * 3 + 1. A count of one leaves no group, just
  // the constant term.
  const NamesCase cases[] = {
      {Model::kExponential, 5, {"amplitude1", "rate1", "amplitude2", "rate2", "offset"}},
      {Model::kExponential, 1, {"offset"}},
      // An even count: the last pair's rate is the offset as well.
      {Model::kExponential, 2, {"amplitude1", "rate1"}},
      {Model::kPowerLaw, 3, {"amplitude1", "exponent1", "offset"}},
      {Model::kGaussian, 7, {"height1", "center1", "width1", "height2", "center2", "width2", "offset"}},
      {Model::kLorentzian, 4, {"amplitude1", "center1", "fwhm1", "offset"}},
      {Model::kInverseSquare, 2, {"scale", "position"}},
      {Model::kLine, 2, {"slope", "intercept"}},
      {Model::kLine, 3, {"slope", "intercept", "p3"}},
      {Model::kPolynomial, 4, {"a1", "a2", "a3", "a0"}},
      {Model::kPolynomial, 1, {"a0"}},
      {Model::kFormula, 3, {"p1", "p2", "p3"}},
  };
  for (const NamesCase& c : cases) {
    SCOPED_TRACE(std::string(tarnex::ModelName(c.model)) + " " + std::to_string(c.n));
    // Vectors compare by length and order too, so a missing, surplus or swapped name fails the
    // case.
    EXPECT_EQ(tarnex::ParameterNames(c.model, c.n), c.names);
  }
}

// The way back from ParameterNames: from some of a model's names, in any order, to the number of
// parameters the model must have.
struct CountCase {
  Model model;
  std::vector<std::string> names;
  int count;  // 0: a name is none of the model's
};

TEST(ParameterNames, TheHighestPeakNumberGivesTheParameterCount) {
  // The count is groups times group size plus the offset: height2 needs 2 * 3 + 1 = 7, rate3 needs
  // 3 * 2 + 1 = 7, and fwhm10, whose number has two digits, 10 * 3 + 1 = 31. A polynomial's a3
  // stands beside a1, a2 and a0, which makes 4. The rows expecting 0 hold a number below 1, a name
  // that lacks its number, one with a number it does not take, and a name of another model.
  const CountCase cases[] = {
      {Model::kGaussian, {"offset", "height2"}, 7},
      {Model::kGaussian, {"width1"}, 4},
      {Model::kGaussian, {"offset"}, 1},
      {Model::kExponential, {"rate3"}, 7},
      {Model::kLorentzian, {"fwhm10"}, 31},
      {Model::kPolynomial, {"a0", "a3"}, 4},
      {Model::kFormula, {"p5", "p1"}, 5},
      {Model::kLine, {"intercept"}, 2},
      {Model::kGaussian, {"height0"}, 0},
      {Model::kGaussian, {"height"}, 0},
      {Model::kGaussian, {"rate1"}, 0},
      {Model::kLine, {"slope2"}, 0},
      {Model::kPolynomial, {"a"}, 0},
      {Model::kFormula, {"p0"}, 0},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.names.front());
    EXPECT_EQ(tarnex::ParameterCountForNames(c.model, c.names), c.count);
  }
}

// The file's numeric rows: x, y and sigma (comments and the header row skipped).
FitProblem ReadExample(const std::string& name, Model model, std::vector<double> start) {
  FitProblem problem;
  // A file that cannot be opened is not reported here: the loop does not run and the problem comes
  // back with empty data.
  std::ifstream in(std::string(TARNEX_EXAMPLES_DIR) + "/" + name);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    double x = 0, y = 0, sigma = 0;
    // A row with fewer than three leading numbers is skipped whole, before anything is stored, so
    // x, y and sigma keep equal lengths. Text after the third number is ignored.
    if (line.empty() || line[0] == '#' || !(fields >> x >> y >> sigma)) continue;
    problem.x.push_back(x);
    problem.y.push_back(y);
    problem.sigma.push_back(sigma);
  }
  problem.model = model;
  problem.start = std::move(start);
  return problem;
}

FitProblem SixPointLine(bool with_sigmas) {
  FitProblem problem;
  problem.x = {0, 1, 2, 3, 4, 5};
  problem.y = {1.10, 2.95, 5.05, 7.02, 8.90, 11.10};
  // Without sigmas the vector stays empty, and the errors then come from the scatter of the
  // residuals.
  if (with_sigmas) problem.sigma = {0.1, 0.1, 0.2, 0.2, 0.3, 0.3};
  problem.model = Model::kLine;
  problem.start = {1, 1};
  return problem;
}

// The tolerance is a fraction of the expected value, so an expected value of 0 would demand exact
// equality. A NaN result fails, since no comparison with NaN holds.
void ExpectRelative(double actual, double expected, double tolerance) {
  EXPECT_NEAR(actual, expected, std::abs(expected) * tolerance) << "expected " << expected;
}

// Expected values: SciPy 1.10 (Debian's python3-scipy), computed once:
//   lines: the closed-form (weighted) least-squares line with numpy;
//   t = scipy.stats.t.ppf(0.975, dof), p = scipy.stats.chi2.sf(chi2, dof),
//   R^2 = 1 - sum (y - fit)^2 / sum (y - mean y)^2;
//   peaks: scipy.optimize.curve_fit(..., sigma=s, absolute_sigma=True) on the
//   example files, the derived values' errors as g^T C g over the peak's block.
TEST(Statistics, IntervalsRSquaredAndPValueAgreeWithScipy) {
  struct Case {
    const char* name;
    bool sigmas;
    // Index 0 is the slope and 1 the intercept, as the line model numbers them.
    double ci_low[2], ci_high[2];
    double r_squared;
    double p_value;  // NaN: none without sigmas
  };
  // Each interval is the fitted value plus or minus t times its error, with t = 2.776 for 4
  // degrees of freedom. With sigmas the slope's error is 0.04506, so the half-width is 0.1251
  // around 1.9839, which gives 1.8588 to 2.1090.
  const Case cases[] = {
      {"with sigmas", true, {1.8587618061812203, 0.8190599363374567},
       {2.1089668005978566, 1.2690599923038501}, 0.9994798275350931, 0.8699486178262822},
      {"without sigmas: errors scaled, no p-value", false,
       {1.9349980986173958, 0.8516248863687412}, {2.0547161870968877, 1.21408939934555},
       0.9995330021262592, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FitResult result = tarnex::Fit(SixPointLine(c.sigmas));
    // Stops the test before parameters of a failed fit are read and compared.
    ASSERT_TRUE(result.converged()) << result.message;
    for (std::size_t k = 0; k < 2; ++k) {
      ExpectRelative(result.parameters[k].ci95_low, c.ci_low[k], 1e-9);
      ExpectRelative(result.parameters[k].ci95_high, c.ci_high[k], 1e-9);
    }
    ExpectRelative(result.r_squared, c.r_squared, 1e-12);
    // NaN has to be asked for by isnan: it equals nothing, itself included, so ExpectRelative
    // could not confirm it.
    if (std::isnan(c.p_value)) {
      EXPECT_TRUE(std::isnan(result.p_value));
    } else {
      ExpectRelative(result.p_value, c.p_value, 1e-9);
    }
  }
}

// R squared is that of the fitted curve itself: here the expression's, whose
// first parameter is the intercept, which a straight line's curve would take
// for the slope.
TEST(Statistics, RSquaredOfAnExpressionIsThatOfItsOwnCurve) {
  FitProblem problem = SixPointLine(true);
  // The expression takes precedence over the line model set by SixPointLine. Its parameters are
  // numbered by first appearance, b and then a; both start at 1, so the positional start serves
  // either order.
  problem.expression = tarnex::Expression::Compile("b + a*x");
  const FitResult result = tarnex::Fit(problem);
  ASSERT_TRUE(result.converged()) << result.message;
  // The same curve as the weighted line, hence the same R squared. Read as slope and intercept,
  // the parameters would describe 1.98 + 1.04x instead of 1.04 + 1.98x.
  ExpectRelative(result.r_squared, 0.9994798275350931, 1e-9);
}

TEST(Statistics, PeakTablesAgreeWithScipy) {
  {
    SCOPED_TRACE("three Gaussian peaks");
    // Ten starting values: three each for the three peaks, in the order height, center, width, and
    // the offset last.
    const FitResult result = tarnex::Fit(ReadExample(
        "gauss_peaks.dat", Model::kGaussian, {700, 30, 3, 500, 48, 3, 1000, 58, 3, 30}));
    ASSERT_TRUE(result.converged()) << result.message;
    ExpectRelative(result.p_value, 0.0917032067219465, 1e-6);
    ExpectRelative(result.r_squared, 0.9971664917356965, 1e-9);
    // Each row is one peak: the value, then its error. The areas below are laid out likewise.
    const double fwhm[3][2] = {{4.316155263097162, 0.033598994116306735},
                               {5.668395280266538, 0.057890547243901275},
                               {3.5430497460901496, 0.024021055726425128}};
    const double area[3][2] = {{3812.9696514639554, 33.58666953804469},
                               {2774.2941529122127, 30.625930466189214},
                               {4477.993356873852, 35.42299354519457}};
    // The count must hold before the loop indexes the peaks.
    ASSERT_EQ(result.peaks.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      ExpectRelative(result.peaks[k].fwhm.value, fwhm[k][0], 1e-7);
      ExpectRelative(result.peaks[k].fwhm.error, fwhm[k][1], 1e-4);
      ExpectRelative(result.peaks[k].area.value, area[k][0], 1e-7);
      ExpectRelative(result.peaks[k].area.error, area[k][1], 1e-4);
      // The center is a fitted parameter, not a derived value, so it must match to the last bit.
      // With three parameters to a peak, the third peak (k = 2) has its center at index 7.
      EXPECT_EQ(result.peaks[k].center.value, result.parameters[3 * k + 1].value);
    }
  }
  {
    SCOPED_TRACE("one Lorentzian line");
    const FitResult result =
        tarnex::Fit(ReadExample("lorentz_line.dat", Model::kLorentzian, {100, 0, 5, 1}));
    ASSERT_TRUE(result.converged()) << result.message;
    ASSERT_EQ(result.peaks.size(), 1u);
    // The height is not among this model's parameters (amplitude, center, fwhm, offset), so both
    // it and its error are derived from the fit.
    ExpectRelative(result.peaks[0].height.value, 23.398501052878213, 1e-7);
    ExpectRelative(result.peaks[0].height.error, 0.15624292253035268, 1e-4);
    // A Lorentzian's area is pi/2 * height * fwhm: 1.5708 * 23.3985 * 6.40516 = 235.417.
    ExpectRelative(result.peaks[0].area.value, 235.41726164611342, 1e-7);
    ExpectRelative(result.peaks[0].area.error, 2.037388722159985, 1e-4);
    ExpectRelative(result.p_value, 0.7075072273666745, 1e-6);
    ExpectRelative(result.parameters[1].ci95_low, 1.7407083744701577, 1e-6);
  }
}

TEST(Statistics, NoDegreesOfFreedomNoIntervalAndAFixedParameterHasNone) {
  FitProblem problem = SixPointLine(true);
  // Two points for two parameters leave 2 - 2 = 0 degrees of freedom. All three vectors are cut,
  // since they run in parallel.
  problem.x.resize(2);
  problem.y.resize(2);
  problem.sigma.resize(2);
  const FitResult exact = tarnex::Fit(problem);
  ASSERT_EQ(exact.dof, 0);
  // Student's t has no quantile at 0 degrees of freedom, so the interval is NaN although the
  // parameter itself has a value.
  EXPECT_TRUE(std::isnan(exact.parameters[0].ci95_low));
  EXPECT_TRUE(std::isnan(exact.p_value));
  const nlohmann::json json = nlohmann::json::parse(tarnex::ResultJson(exact, {}));
  // JSON has no NaN. The whole interval becomes null, not a pair of nulls, and the parse above
  // would throw if a bare NaN had been written.
  EXPECT_TRUE(json["parameters"][0]["ci95"].is_null());
  EXPECT_TRUE(json["p_value"].is_null());

  // Starts again from all six points, so that the missing interval below comes from the fixing and
  // not from a lack of data.
  problem = SixPointLine(true);
  // Parameters are numbered from 1 here but indexed from 0 in the result: 2 is the intercept,
  // parameters[1].
  problem.fixed = {2};
  const FitResult fixed = tarnex::Fit(problem);
  EXPECT_TRUE(std::isnan(fixed.parameters[1].ci95_low));
  EXPECT_FALSE(std::isnan(fixed.parameters[0].ci95_low));
}

// A fit without the statistics, which a caller adds when it reports: the same
// result to the last bit as the fit that computed them, whatever the model.
TEST(Statistics, AddedAfterTheFitTheyAreTheFitsOwn) {
  FitProblem formula = SixPointLine(false);
  formula.model = Model::kFormula;
  formula.formula = "p[1]*asig[1]+p[2]";
  FitProblem expression = SixPointLine(true);
  expression.expression = tarnex::Expression::Compile("b + a*x + c*t");
  // One value of t for each of the six points, in the order of x.
  expression.columns = {{"t", {0.0, 0.1, 0.0, -0.1, 0.0, 0.1}}};
  // Given by name, the starting values need not follow the expression's own numbering, which is b,
  // a, c.
  expression.named_start = {{"a", 1.0}, {"b", 1.0}, {"c", 0.0}};
  expression.start.clear();
  FitProblem refused = SixPointLine(true);
  // A NaN among the data makes the fit refuse the problem as invalid input. This covers a result
  // that never came from a fit.
  refused.y[2] = NAN;
  struct Case {
    const char* name;
    FitProblem problem;
  };
  const Case cases[] = {
      {"Gaussian peaks", ReadExample("gauss_peaks.dat", Model::kGaussian,
                                     {700, 30, 3, 500, 48, 3, 1000, 58, 3, 30})},
      {"Lorentzian line", ReadExample("lorentz_line.dat", Model::kLorentzian, {100, 0, 5, 1})},
      {"line without sigmas", SixPointLine(false)},
      {"formula", formula},
      {"expression with a column, started by name", expression},
      {"refused", refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FitResult whole = tarnex::Fit(c.problem);
    tarnex::FitOptions options;
    options.statistics = false;
    FitResult later = tarnex::Fit(c.problem, options);
    // Shows that the second fit really left the statistics out; otherwise the comparison below
    // would prove nothing. A refused problem is compared as a whole only.
    if (whole.termination != tarnex::Termination::kInvalidInput) {
      EXPECT_TRUE(std::isnan(later.r_squared));
      EXPECT_TRUE(std::isnan(later.parameters[0].ci95_low));
    }
    // Fills in the result in place. It needs the same problem the fit was given, because the
    // statistics depend on the data.
    tarnex::AddStatistics(c.problem, later);
    // The written forms are compared, not the fields: a NaN field would differ even from itself,
    // while as text it matches.
    EXPECT_EQ(tarnex::ResultJson(later, {}), tarnex::ResultJson(whole, {}));
    EXPECT_EQ(tarnex::FormatReport(later, {}), tarnex::FormatReport(whole, {}));
  }
}

TEST(Report, JsonCarriesNamesIntervalsStatisticsAndPeaks) {
  const FitResult result =
      tarnex::Fit(ReadExample("lorentz_line.dat", Model::kLorentzian, {100, 0, 5, 1}));
  tarnex::ReportContext context;
  context.file = "line.dat";
  context.weights = "column";
  // Names go by role: x, y, then sigma. A column without a heading can be given by its number, as
  // the third is here.
  context.column_names = {"energy", "counts", "3"};
  const nlohmann::json json = nlohmann::json::parse(tarnex::ResultJson(result, context));
  EXPECT_EQ(json["columns"], nlohmann::json({{"x", "energy"}, {"y", "counts"}, {"sigma", "3"}}));
  EXPECT_EQ(json["parameters"][2]["name"], "fwhm1");
  // Exact equality is meant: the JSON must carry enough digits for a double to read back
  // unchanged.
  EXPECT_EQ(json["parameters"][0]["ci95"][0].get<double>(), result.parameters[0].ci95_low);
  EXPECT_EQ(json["r_squared"].get<double>(), result.r_squared);
  EXPECT_EQ(json["p_value"].get<double>(), result.p_value);
  EXPECT_EQ(json["weights"], "column");
  ASSERT_EQ(json["peaks"].size(), 1u);
  for (const char* key : {"center", "center_error", "height", "height_error", "fwhm",
                          "fwhm_error", "area", "area_error"}) {
    EXPECT_TRUE(json["peaks"][0][key].is_number()) << key;
  }
  const std::string text = tarnex::FormatReport(result, context);
  // Numbers are matched by their leading digits: 0.7075072... appears as 0.707507. The runs of
  // spaces are part of the match, so a change of column width in the report fails here.
  for (const char* part : {"weights             column", "p-value             0.707507",
                           "R-squared           0.99580", "95 % confidence interval",
                           "  fwhm1            6.40516", "  peak  center"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
}

TEST(Report, TheIterationsLineCountsTheFailedTrialSteps) {
  const FitResult fitted = tarnex::Fit(SixPointLine(false));
  // With no failed steps the line must end right after the count, which the newline in the
  // expected text checks. One and three tell the singular from the plural.
  for (const auto& [errors, part] : {std::pair{0, "  iterations          2\n"},
                                     std::pair{1, " (1 trial step where the model failed)\n"},
                                     std::pair{3, " (3 trial steps where the model failed)\n"}}) {
    // The counts are overwritten in a copy of a real result, so no model has to fail in order to
    // test the wording.
    FitResult result = fitted;
    result.iterations = 2;
    result.model_errors = errors;
    const std::string text = tarnex::FormatReport(result, {});
    EXPECT_NE(text.find(part), std::string::npos) << text;
  }
}

TEST(Report, TheTitleNamesTheFileWhereThereIsOne) {
  const FitResult result = tarnex::Fit(SixPointLine(false));
  for (const auto& [file, title] : {std::pair{"", "tarnex fit\n"},
                                    std::pair{"line.dat", "tarnex fit of line.dat\n"}}) {
    tarnex::ReportContext context;
    context.file = file;
    const std::string text = tarnex::FormatReport(result, context);
    // The first line is compared with its newline, so nothing may follow the title. If the text
    // had no newline, npos + 1 would wrap to 0 and the empty string would fail the comparison.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), title);
  }
}

TEST(Report, AFormulaFitNamesItsModelOnce) {
  FitProblem problem = SixPointLine(false);
  problem.model = Model::kFormula;
  problem.formula = "p[1]*asig[1]+p[2]";
  const std::string text = tarnex::FormatReport(tarnex::Fit(problem), {});
  // The leading spaces and the newline pin the whole line: nothing may follow the parameter count.
  EXPECT_NE(text.find("  model               formula, 2 parameters\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("p-value"), std::string::npos) << text;  // no sigmas
}

// An expression or a callable is the model whatever FitProblem::model says:
// the report names it, its derivatives are its own, and a Gaussian sum's peaks
// are not read from its parameters.
TEST(Report, AnExpressionOrCallableIsReportedAsTheModelItIs) {
  // Parameters are height, center, width and constant. The same function makes the data below and
  // serves as the callable under test.
  auto gaussian = [](double x, std::span<const double> p) {
    const double u = (x - p[1]) / p[2];
    return p[0] * std::exp(-u * u) + p[3];
  };
  // Returns the value and fills g with the derivatives by h, m, w and c. The order matters, as
  // each of the first three builds on the one before: by m it is 2h * g[0] * u / w, and by w that
  // times u. For p = {2, 0.3, 0.8, 0.1} at x = 1.1, u is 1, g[0] is 0.3679, g[1] and g[2] are both
  // 1.839, and the value is 0.836.
  auto with_gradient = [](double x, std::span<const double> p, std::span<double> g) {
    const double u = (x - p[1]) / p[2];
    g[0] = std::exp(-u * u);
    g[1] = 2.0 * p[0] * g[0] * u / p[2];
    g[2] = g[1] * u;
    g[3] = 1.0;
    return p[0] * g[0] + p[3];
  };
  // Each case sets one of expression and callable and leaves the other empty.
  struct Case {
    const char* what;
    std::optional<tarnex::Expression> expression;
    std::optional<tarnex::CallableModel> callable;
    const char* model_line;
    const char* json_model;
    const char* derivatives_line;
    const char* json_derivatives;
  };
  // The expression meets its parameters in the order h, m, w, c, the same as the callables list
  // them, so one starting vector suits all three cases. A null gradient is what selects the
  // numerical derivatives.
  const Case cases[] = {
      {"expression", tarnex::Expression::Compile("h*exp(-((x - m)/w)^2) + c"), std::nullopt,
       "  model               expression, 4 parameters\n", "expression",
       "  derivatives         exact (compiled expression)\n", "exact"},
      {"callable with a gradient", std::nullopt,
       tarnex::CallableModel{{"h", "m", "w", "c"}, gaussian, with_gradient},
       "  model               callable, 4 parameters\n", "callable",
       "  derivatives         exact (the callable's gradient)\n", "exact"},
      {"callable without one", std::nullopt,
       tarnex::CallableModel{{"h", "m", "w", "c"}, gaussian, nullptr},
       "  model               callable, 4 parameters\n", "callable",
       "  derivatives         Richardson-extrapolated central differences\n", "richardson"},
  };
  FitProblem problem;
  problem.model = Model::kGaussian;  // not the model: the expression or callable is
  // Four values are also what a Gaussian sum of one peak takes, so a report that went by the model
  // field would find a peak to print.
  problem.start = {1, 0, 1, 0};
  for (int i = 0; i < 40; ++i) {
    // x runs from -2.0 to 1.9, across the peak at 0.3. The sine adds a repeatable disturbance no
    // larger than the sigma, so the fit is not exact and needs no random numbers.
    problem.x.push_back(0.1 * i - 2.0);
    problem.y.push_back(gaussian(problem.x.back(), std::vector<double>{2.0, 0.3, 0.8, 0.1}) +
                        0.01 * std::sin(7.0 * i));
    problem.sigma.push_back(0.01);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FitProblem fitted = problem;
    fitted.expression = c.expression;
    fitted.callable = c.callable;
    const FitResult result = tarnex::Fit(fitted);
    ASSERT_TRUE(result.converged()) << result.message;
    EXPECT_TRUE(result.peaks.empty());
    const std::string text = tarnex::FormatReport(result, {});
    for (const char* part : {c.model_line, c.derivatives_line}) {
      EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    EXPECT_EQ(text.find("peak"), std::string::npos) << text;
    const nlohmann::json json = nlohmann::json::parse(tarnex::ResultJson(result, {}));
    EXPECT_EQ(json["model"], c.json_model);
    // The key must be absent, not null. It is asked for by contains, since operator[] on a const
    // json requires the key to exist.
    EXPECT_FALSE(json.contains("model_number"));
    EXPECT_EQ(json["derivatives"], c.json_derivatives);
    EXPECT_FALSE(json.contains("peaks"));
  }
}

}  // namespace

namespace {

// The words of the options: each value's name reads back as that value,
// "accurate" is read as richardson, and a word of another case or kind is not
// read; the lists name each value once.
TEST(OptionWords, NamesReadBackAndTheListsNameEachValueOnce) {
  for (const auto d : {tarnex::Derivatives::kExact, tarnex::Derivatives::kRichardson,
                       tarnex::Derivatives::kLibrary}) {
    // The reader returns an optional, and an empty one equals no value, so a name that is not read
    // back fails here as well.
    EXPECT_EQ(tarnex::DerivativesFromName(tarnex::DerivativesName(d)), d);
  }
  for (const auto e : {tarnex::ErrorScaling::kAuto, tarnex::ErrorScaling::kSigmas,
                       tarnex::ErrorScaling::kResiduals}) {
    EXPECT_EQ(tarnex::ErrorScalingFromName(tarnex::ErrorScalingName(e)), e);
  }
  for (const auto d : {tarnex::Driver::kDefault, tarnex::Driver::kLegacy}) {
    EXPECT_EQ(tarnex::DriverFromName(tarnex::DriverName(d)), d);
  }
  // The alias works in one direction: it is read, but the name written for the value remains
  // richardson.
  EXPECT_EQ(tarnex::DerivativesFromName("accurate"), tarnex::Derivatives::kRichardson);
  EXPECT_EQ(tarnex::DerivativesName(tarnex::Derivatives::kRichardson), "richardson");
  // Reading is case-sensitive, and neither an empty word nor an unknown one falls back to a
  // default.
  EXPECT_FALSE(tarnex::DerivativesFromName("Exact"));
  EXPECT_FALSE(tarnex::DriverFromName(""));
  EXPECT_FALSE(tarnex::ErrorScalingFromName("analytic"));
  EXPECT_EQ(tarnex::DerivativesWords(), "exact, richardson or library");
  // The argument is put on both sides of each word. Two words are joined by "or" alone; with
  // three, a comma separates the first two.
  EXPECT_EQ(tarnex::DriverWords("\""), "\"default\" or \"legacy\"");
  EXPECT_EQ(tarnex::ErrorScalingWords(), "auto, sigmas or residuals");
}

}  // namespace
