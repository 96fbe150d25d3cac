// Tests of the tool's commands, driven through the argument parser and the
// runner with strings: bad input of every kind, reports, JSON, plots, several
// files at once and `check`.
#include "cli/fit_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/arguments.h"

namespace {

namespace fs = std::filesystem;

// What one run of the tool leaves behind: its exit status and the whole text of its two output
// streams.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Gives each test a directory of its own and runs the tool inside the test process. File()
// prepares inputs, Path() names files that may not exist, and Run() takes the command line as
// words.
class FitRunner : public ::testing::Test {
 protected:
  // The directory's name is built from the test's name and the random seed, so tests running in
  // separate processes do not share one. The same name can come up again in a later run, hence the
  // removal before the creation: files left by an aborted run would upset tests that list the
  // directory.
  void SetUp() override {
    directory_ = fs::temp_directory_path() /
                 ("tarnex-runner-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  // The stream is a temporary that ends with its statement, so the content is written and closed
  // before the path is handed out. A file of the same name is replaced, which lets a loop reuse
  // one name for several cases.
  std::string File(const std::string& name, const std::string& content) {
    const fs::path path = directory_ / name;
    std::ofstream(path) << content;
    return path.string();
  }
  // Only joins the names and creates nothing, so it serves for output files and for inputs that
  // are meant to be missing.
  std::string Path(const std::string& name) const { return (directory_ / name).string(); }

  // Follows the tool's own path: the words go through the argument parser, and the runner is
  // called only if that gives options. A refusal by the parser becomes the usage status, with its
  // message in err, so callers need not know which of the two refused. The input string stands in
  // for standard input.
  static Outcome Run(const std::vector<std::string>& words, const std::string& input = "") {
    // The views point into the strings of words, which outlive this call.
    const std::vector<std::string_view> args(words.begin(), words.end());
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    std::optional<cli::Options> options = cli::ParseArguments(args, err);
    const int status = options ? cli::Run(*options, in, out, err) : cli::kExitUsage;
    return {status, out.str(), err.str()};
  }

  // Counts newline characters, so a last line without one is not counted. A test that expects 1
  // therefore also checks that the message ends its line.
  static int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  fs::path directory_;
};

// Six points near a straight line, with a sigma column. A two-parameter line fit has 6 - 2 = 4
// degrees of freedom, slope 1.98 and intercept 1.04; several tests below compare against these
// results, so a change to a value here changes their expected numbers.
constexpr const char* kLine =
    "x y sigma\n0 1.1 0.1\n1 2.95 0.1\n2 5.05 0.2\n3 7.02 0.2\n4 8.9 0.3\n5 11.1 0.3\n";

// One command line that must be refused, and a part of the message that identifies the reason.
struct BadInput {
  const char* name;
  std::vector<std::string> words;  // "@name" is replaced by the path of a file in the directory
  // Looked for anywhere in the error text, so the path in front of it, which differs from run to
  // run, can be left out.
  const char* stderr_part;
};

// Runs every refusal against the same small set of files. The files are made once before the loop,
// and the directory is listed after it, so that an output file left by any case is noticed.
TEST_F(FitRunner, BadInputGivesOneClearLineAndStatusTwoAndNoFile) {
  File("good.dat", kLine);
  File("empty.dat", "");
  File("text.dat", "1 2\n3 oops\n");
  File("narrow.dat", "1 2 3\n4 5\n");
  File("zero_sigma.dat", "1 2 0.5\n2 3 0.5\n3 4 0\n");
  // Serves both as a data path and as a plot path, where a directory must be refused.
  fs::create_directories(directory_ / "adirectory");
  const std::vector<std::string> line = {"--model", "line", "--start", "1,1"};
  // The rows go from unreadable data through formulas, models and start values to bounds and
  // whole-number options. Columns in messages count from 1 in the formula as it was typed: in
  // "P(1) * SQR(ASIG(1))" the S is character 8, blanks included, although the quoted normalised
  // form is spelled differently.
  const BadInput cases[] = {
      {"missing file", {"fit", "@missing.dat", "--model", "line", "--start", "1,1"}, "missing.dat: no such file"},
      {"empty file", {"fit", "@empty.dat", "--model", "line", "--start", "1,1"}, "empty.dat: no data points"},
      {"text in a number column", {"fit", "@text.dat", "--model", "line", "--start", "1,1"},
       "text.dat:2: \"oops\" in column 2 is not a number"},
      {"too few columns", {"fit", "@narrow.dat", "--model", "line", "--start", "1,1"},
       "narrow.dat:2: 2 columns, but the sigma column is column 3"},
      {"a sigma of 0", {"fit", "@zero_sigma.dat", "--model", "line", "--start", "1,1"},
       "zero_sigma.dat:3: sigma is 0"},
      {"a formula with a syntax error",
       {"fit", "@good.dat", "--model", "formula", "--formula", "P(1)*ASIG(1)+(", "--start", "1"},
       "formula: incomplete at its end (code 19)"},
      {"a formula with an unknown name",
       {"fit", "@good.dat", "--model", "formula", "--formula", "P(1) * SQR(ASIG(1))", "--start", "1"},
       "(code 11) in \"p[1] * sqr[asig[1]]\", at column 8 of the formula as given: 'sqr[asig[1'"},
      {"too many parameters",
       {"fit", "@good.dat", "--model", "poly", "--start", "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1"},
       "at most 20 parameters"},
      {"a directory as data", {"fit", "@adirectory", "--model", "line", "--start", "1,1"}, "is a directory"},
      {"an unwritable plot path",
       {"fit", "@good.dat", "--model", "line", "--start", "1,1", "--plot", "@nowhere/plot.svg"},
       "does not exist"},
      {"a directory as plot path",
       {"fit", "@good.dat", "--model", "line", "--start", "1,1", "--plot", "@adirectory"}, "is a directory"},
      // A --model that is no built-in model's name is an expression: here of one parameter.
      {"unknown model", {"fit", "@good.dat", "--model", "spline", "--start", "1,1"},
       "the expression has 1 parameter (spline) but 2 starting values given; --model spline is no "
       "built-in model (exp, power, gauss, lorentz, inverse-square, line, poly, formula)"},
      {"a model number beyond the models", {"fit", "@good.dat", "--model", "9", "--start", "1,1"},
       "--model 9: a model number is one of the digits 1 to 8 (exp, power,"},
      {"a model number written otherwise", {"fit", "@good.dat", "--model", "6.0", "--start", "1,1"},
       "--model 6.0: a model number is one of the digits 1 to 8"},
      {"a misspelt model with start values by name",
       {"fit", "@good.dat", "--model", "gaus", "--start", "height1=1,center1=0,width1=1,offset=0"},
       "unknown parameter 'height1': the parameters are gaus; --model gaus is no built-in model"},
      {"no starting values", {"fit", "@good.dat", "--model", "line"}, "--start"},
      {"a starting value that is no number", {"fit", "@good.dat", "--model", "line", "--start", "1,x"},
       "--start: \"x\" is not a number"},
      {"formula model without formula", {"fit", "@good.dat", "--model", "formula", "--start", "1"},
       "needs --formula"},
      {"unknown option", {"fit", "@good.dat", "--model", "line", "--start", "1,1", "--colour"}, "--colour"},
      {"no command", {}, "tarnex"},
      {"a misspelt command", {"fitt", "@good.dat"}, "unknown command \"fitt\": the commands are fit and check"},
      {"fixed parameter out of range", {"fit", "@good.dat", "--model", "line", "--start", "1,1", "--fix", "3"},
       "fixed parameter 3 does not exist"},
      {"bad columns", {"fit", "@good.dat", "--model", "line", "--start", "1,1", "--columns", "1"},
       "--columns takes two or three"},
      {"a blank column", {"fit", "@good.dat", "--model", "line", "--start", "1,1", "--columns", "x,y, "},
       "--columns: an empty column in \"x,y, \""},
      {"check: syntax error", {"check", "--formula", "p[1]*-2"}, "operator after another operator"},
      {"check: an expression that begins with a minus, before --", {"check", "-x^2"},
       "not expected: -x^2 (an expression that begins with - follows --, options before it"},
      {"check: an unknown option", {"check", "a*x", "--bogus"}, "not expected: --bogus (tarnex --help"},
      {"unknown driver", {"fit", "@good.dat", "--model", "line", "--start", "1,1", "--driver", "fast"},
       "--driver takes default or legacy, not \"fast\""},
      {"a bound without its colon", {"fit", "@good.dat", "--model", "line", "--start", "1,1", "--bound", "1=0"},
       "--bound takes NAME=LO:HI"},
      {"a bound on no parameter", {"fit", "@good.dat", "--model", "line", "--start", "1,1", "--bound", "q=0:1"},
       "\"q\" is not a parameter (k, p[k] or one of slope, intercept)"},
      {"a bound on a name that this many parameters lack",
       {"fit", "@good.dat", "--model", "exp", "--start", "1,1,0", "--bound", "rate2=0:"},
       "\"rate2\" is not a parameter (k, p[k] or one of amplitude1, rate1, offset)"},
      {"a bound end that is no number",
       {"fit", "@good.dat", "--model", "line", "--start", "1,1", "--bound", "p[1]=0:x"}, "not a number"},
      {"a bound with the legacy driver",
       {"fit", "@good.dat", "--model", "line", "--start", "1,1", "--bound", "2=0:", "--driver", "legacy"},
       "bounds need the default driver"},
      // Whole-number options name their range and the text, whatever is wrong with it.
      {"a negative --skip", {"fit", "@good.dat", "--model", "line", "--start", "1,1", "--skip", "-1"},
       "--skip: takes a whole number from 0 to 1000000000, not \"-1\""},
      {"a --jobs that is no number", {"fit", "@good.dat", "--model", "line", "--start", "1,1", "--jobs", "abc"},
       "--jobs: takes a whole number from 1 to 1024, not \"abc\""},
      {"a fractional --curve-points",
       {"fit", "@good.dat", "--model", "line", "--start", "1,1", "--curve-points", "10.5"},
       "--curve-points: takes a whole number from 2 to 1000000, not \"10.5\""},
      {"a --max-iterations in exponent notation",
       {"fit", "@good.dat", "--model", "line", "--start", "1,1", "--max-iterations", "1e3"},
       "--max-iterations: takes a whole number from 1 to 1000000, not \"1e3\""},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words;
    // Words that start with @ become paths in the test's directory. Indexing an empty std::string
    // at 0 yields a NUL character, so an empty word would pass through unchanged.
    for (const std::string& word : c.words) words.push_back(word[0] == '@' ? Path(word.substr(1)) : word);
    const Outcome outcome = Run(words);
    EXPECT_EQ(outcome.status, cli::kExitUsage);
    // One line exactly: neither a second message for the same fault nor a usage text may follow.
    EXPECT_EQ(Lines(outcome.err), 1) << outcome.err;
    // rfind with position 0 can match only at the start, so this tests that the line begins with
    // the tool's name.
    EXPECT_EQ(outcome.err.rfind("tarnex: ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find(c.stderr_part), std::string::npos) << outcome.err;
  }
  // Nothing was written, not even a temporary file.
  std::vector<std::string> left;
  // The order in which a directory is iterated is unspecified, hence the sort before the
  // comparison.
  for (const auto& entry : fs::directory_iterator(directory_)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  // The list is exactly what was prepared above, so any plot or temporary file that a refused run
  // created would show up as an extra name.
  EXPECT_EQ(left, (std::vector<std::string>{"adirectory", "empty.dat", "good.dat", "narrow.dat",
                                            "text.dat", "zero_sigma.dat"}));
}

// Checks the text report of the plain line fit, including the blanks between label and value, so a
// change to the report's column widths shows here.
TEST_F(FitRunner, AConvergedFitReportsAndExitsZero) {
  const std::string data = File("line.dat", kLine);
  const Outcome outcome = Run({"fit", data, "--model", "line", "--start", "1,1"});
  EXPECT_EQ(outcome.status, cli::kExitConverged);
  EXPECT_EQ(outcome.err, "");
  // The error 0.04506 of the slope follows from the given sigmas; 4 degrees of freedom are the 6
  // points less the 2 fitted parameters.
  for (const char* part : {"status              converged", "points              6",
                           "degrees of freedom  4", "chi-square          1.249110318",
                           "slope           1.983864303      0.04506", "correlation"}) {
    EXPECT_NE(outcome.out.find(part), std::string::npos) << part << "\n" << outcome.out;
  }
}

// Checks the keys and the effect of a fixed parameter: the intercept is held at its start value 0
// while the slope alone is fitted.
TEST_F(FitRunner, JsonHoldsTheResultWithItsKeys) {
  const std::string data = File("line.dat", kLine);
  const Outcome outcome = Run({"fit", data, "--model", "formula", "--formula",
                               "P(1)*ASIG(1)+P(2)", "--start", "1,0", "--fix", "2", "--json"});
  // Fatal, because parsing an empty or broken output would throw and hide the tool's own error
  // text.
  ASSERT_EQ(outcome.status, cli::kExitConverged) << outcome.err;
  const nlohmann::json json = nlohmann::json::parse(outcome.out);
  for (const char* key : {"parameters", "chi_square", "reduced_chi_square", "dof", "iterations",
                          "converged", "termination", "covariance", "formula"}) {
    EXPECT_TRUE(json.contains(key)) << key;
  }
  // The formula comes back normalised, in lower case and with square brackets, not as it was
  // typed.
  EXPECT_EQ(json["formula"], "p[1]*asig[1]+p[2]");
  EXPECT_EQ(json["converged"], true);
  // Only free parameters count: 6 points less 1 free slope leaves 5.
  EXPECT_EQ(json["dof"], 5);
  ASSERT_EQ(json["parameters"].size(), 2u);
  // The index in the JSON starts at 1 and matches the number given to --fix, whereas the array
  // position starts at 0.
  EXPECT_EQ(json["parameters"][1]["index"], 2);
  EXPECT_EQ(json["parameters"][1]["fixed"], true);
  EXPECT_EQ(json["parameters"][1]["value"], 0.0);
  // The covariance keeps a row and a column for the fixed parameter, so its positions agree with
  // those of the parameter list.
  EXPECT_EQ(json["covariance"].size(), 2u);
  EXPECT_EQ(json["covariance"][0].size(), 2u);
}

// One iteration is too few to reach convergence from 1,1. The run still prints its report, marked
// as not converged, and gives the reason in a single line on the error stream.
TEST_F(FitRunner, AFitThatStopsWithoutConvergingExitsOne) {
  const std::string data = File("line.dat", kLine);
  const Outcome outcome =
      Run({"fit", data, "--model", "line", "--start", "1,1", "--max-iterations", "1"});
  EXPECT_EQ(outcome.status, cli::kExitNotConverged);
  EXPECT_EQ(Lines(outcome.err), 1);
  EXPECT_NE(outcome.err.find("did not converge: the iteration limit"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.out.find("NOT CONVERGED"), std::string::npos);
}

// Both drivers must arrive at the same slope, and the JSON must repeat the name that was asked
// for.
TEST_F(FitRunner, TheDriverIsChosenAndNamedInTheJson) {
  const std::string data = File("line.dat", kLine);
  for (const char* driver : {"default", "legacy"}) {
    const Outcome outcome =
        Run({"fit", data, "--model", "line", "--start", "1,1", "--driver", driver, "--json"});
    ASSERT_EQ(outcome.status, cli::kExitConverged) << outcome.err;
    const nlohmann::json json = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(json["driver"], driver);
    // The expected slope is rounded to nine decimals, so the tolerance has to be wider than that
    // rounding.
    EXPECT_NEAR(json["parameters"][0]["value"].get<double>(), 1.983864303, 1e-8);
  }
}

// The slope is 1.98 without bounds: slope=:1.5 (by its name) holds it at 1.5;
// the intercept's bound (by number, both ends) is not reached.
TEST_F(FitRunner, BoundsHoldAndTheReportNamesTheActiveOne) {
  const std::string data = File("line.dat", kLine);
  // The two bounds use two ways of naming a parameter; P[2] also shows that the letter may be a
  // capital.
  const std::vector<std::string> words = {"fit",     data,       "--model", "line", "--start",
                                          "1,1",     "--bound",  "slope=:1.5",  "--bound",
                                          "P[2]=-5:5"};
  const Outcome text = Run(words);
  ASSERT_EQ(text.status, cli::kExitConverged) << text.err;
  EXPECT_NE(text.out.find("at its upper bound"), std::string::npos) << text.out;
  // The same command with --json added, so that the text and the JSON describe the same fit.
  std::vector<std::string> json_words = words;
  json_words.push_back("--json");
  const Outcome json = Run(json_words);
  ASSERT_EQ(json.status, cli::kExitConverged) << json.err;
  const nlohmann::json result = nlohmann::json::parse(json.out);
  // Compared exactly: a parameter at its bound is to have the bound's value itself, not one a
  // rounding away.
  EXPECT_EQ(result["parameters"][0]["value"], 1.5);
  EXPECT_EQ(result["parameters"][0]["at_bound"], "upper");
  // Null rather than a missing key or an empty string says that the parameter is at neither of its
  // bounds.
  EXPECT_TRUE(result["parameters"][1]["at_bound"].is_null());
}

// A y of 1e300 gives the point a squared residual that overflows: chi-square
// is infinite, which is never convergence.
TEST_F(FitRunner, ANonFiniteFitIsNamedSoAndExitsOne) {
  // With sigma 1 the square of about 1e300 is 1e600, far beyond the largest double of about
  // 1.8e308. The input itself is readable, so this is a fit that ended without converging and not
  // a usage error.
  const std::string data = File("huge.dat", "0 1 1\n1 1e300 1\n2 5 1\n3 7.1 1\n");
  const Outcome text = Run({"fit", data, "--model", "line", "--start", "1,1"});
  EXPECT_EQ(text.status, cli::kExitNotConverged);
  EXPECT_NE(text.out.find("NOT CONVERGED: non_finite"), std::string::npos) << text.out;
  EXPECT_NE(text.err.find("not finite"), std::string::npos) << text.err;
  const Outcome json = Run({"fit", data, "--model", "line", "--start", "1,1", "--json"});
  EXPECT_EQ(json.status, cli::kExitNotConverged);
  // The same identifier as in the text report, here as a value that a script can compare.
  EXPECT_EQ(nlohmann::json::parse(json.out)["termination"], "non_finite");
}

// Seven good files and a missing one go to three workers. Results must come back in the order of
// the command line, whichever worker ends first, and the missing file must not stop the others.
TEST_F(FitRunner, SeveralFilesAreFittedInTheirOrder) {
  std::vector<std::string> words = {"fit"};
  for (int k = 0; k < 7; ++k) {
    std::ostringstream text;
    // File k has slope k + 1. The 0.01 added at odd i keeps the fit from being exact; it moves the
    // slope by 0.015 / 17.5, about 0.0009, well inside the tolerance of 0.01 used below.
    for (int i = 0; i < 6; ++i) text << i << " " << (k + 1) * i + 0.01 * (i % 2) << "\n";
    words.push_back(File("f" + std::to_string(k) + ".dat", text.str()));
  }
  // Placed last, so its entry is expected at index 7, behind the seven fits.
  words.push_back(Path("missing.dat"));
  for (const char* word : {"--model", "line", "--start", "1,1", "--jobs", "3", "--json"}) {
    words.push_back(word);
  }
  const Outcome outcome = Run(words);
  // One unreadable file decides the status of the whole run, although the other seven fits succeed
  // and are reported.
  EXPECT_EQ(outcome.status, cli::kExitUsage);  // the missing file
  EXPECT_EQ(Lines(outcome.err), 1);
  const nlohmann::json json = nlohmann::json::parse(outcome.out);
  // The missing file keeps an entry of its own, so the array has as many elements as files were
  // named.
  ASSERT_EQ(json.size(), 8u);
  for (int k = 0; k < 7; ++k) {
    // words[0] is "fit", so file k is words[k + 1], and the JSON repeats the path as it was given.
    EXPECT_EQ(json[k]["file"], words[static_cast<std::size_t>(k) + 1]);
    EXPECT_NEAR(json[k]["parameters"][0]["value"].get<double>(), k + 1, 0.01);
  }
  EXPECT_EQ(json[7]["termination"], "invalid_input");
}

// The progress line of several files (shown on a terminal) counts the fits
// that have ended: 1, 2, 3, ... in that order, whichever worker ends which.
TEST_F(FitRunner, TheProgressLineCountsUpwards) {
  std::vector<std::string> words = {"fit"};
  // Many short fits on eight workers make it likely that several end close together, which is when
  // the counter and the writing of its line could come apart.
  constexpr int kFiles = 96;
  for (int k = 0; k < kFiles; ++k) {
    words.push_back(File("f" + std::to_string(k) + ".dat", "0 1\n1 3.1\n2 4.9\n3 7.2\n"));
  }
  for (const char* word : {"--model", "line", "--start", "1,1", "--jobs", "8", "--json"}) {
    words.push_back(word);
  }
  // Built after the last push_back: a vector that grows moves its strings, and views taken earlier
  // would then point to freed memory.
  const std::vector<std::string_view> args(words.begin(), words.end());
  std::ostringstream out, err;
  std::optional<cli::Options> options = cli::ParseArguments(args, err);
  ASSERT_TRUE(options) << err.str();
  // Progress is switched on by hand because the streams here are strings, not a terminal. This is
  // why the test parses and runs by itself rather than through the fixture's Run.
  options->progress = true;
  std::istringstream in;
  ASSERT_EQ(cli::Run(*options, in, out, err), cli::kExitConverged) << err.str();
  std::vector<int> counts;
  const std::string text = err.str();
  // Steps from one "fitted " to the next. The word and its blank are 7 characters, so the count
  // starts at at + 7, and atoi stops at the first character that is no digit.
  for (std::size_t at = text.find("fitted "); at != std::string::npos;
       at = text.find("fitted ", at + 1)) {
    counts.push_back(std::atoi(text.c_str() + at + 7));
  }
  // Checked before the values: one message per file, none lost and none written twice.
  ASSERT_EQ(counts.size(), static_cast<std::size_t>(kFiles));
  // The counts must be in order in the text itself, so a worker may not take a number and write it
  // after another worker's higher one.
  for (int k = 0; k < kFiles; ++k) EXPECT_EQ(counts[static_cast<std::size_t>(k)], k + 1);
}

// Looks at the beginning, two parts of the drawing and the end of the file, so a plot that was cut
// off while being written is noticed.
TEST_F(FitRunner, ThePlotIsAWholeSvgFile) {
  const std::string data = File("line.dat", kLine);
  const std::string plot = Path("fit.svg");
  const Outcome outcome = Run({"fit", data, "--model", "line", "--start", "1,1", "--plot", plot});
  ASSERT_EQ(outcome.status, cli::kExitConverged) << outcome.err;
  std::ifstream in(plot);
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of a string.
  const std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("<path d=\"M"), std::string::npos);       // the curve
  EXPECT_NE(svg.find("(y - fit) / sigma"), std::string::npos);  // the residual panel
  // The closing tag and its newline are the last 7 characters.
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

// A file name of - reads the input stream given to the runner, and the report shows <stdin> where
// it would otherwise show a path.
TEST_F(FitRunner, DataCanComeFromStandardInput) {
  const Outcome outcome = Run({"fit", "-", "--model", "line", "--start", "1,1"}, kLine);
  EXPECT_EQ(outcome.status, cli::kExitConverged) << outcome.err;
  EXPECT_NE(outcome.out.find("tarnex fit of <stdin>"), std::string::npos);
}

// Formulas given with --formula are read strictly from left to right, without the usual precedence
// of * over +. The test fixes this reading, the value that follows from it and the way faults are
// reported.
TEST_F(FitRunner, CheckFormulaShowsHowAFormulaIsRead) {
  const Outcome outcome = Run({"check", "--formula", "P(1)+P(2)*ASIG(1)"});
  EXPECT_EQ(outcome.status, cli::kExitConverged);
  // The normalised text has no brackets for grouping; only the second line shows that the sum is
  // taken before the product.
  EXPECT_NE(outcome.out.find("normalised  p[1]+p[2]*asig[1]"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("reads as    ((p[1]+p[2])*asig[1])"), std::string::npos) << outcome.out;

  // At x = 5 and p = (2, 3), left to right: (2 + 3) * 5.
  const Outcome probed = Run({"check", "--formula", "P(1)+P(2)*ASIG(1)", "--start", "2,3", "--x", "5"});
  EXPECT_NE(probed.out.find("value       25 at x = 5, p = (2, 3)"), std::string::npos)
      << probed.out;
  // Given values fix the parameter count, as in a fit: p[3] of two is no parameter.
  // The error is said once, on the error stream.
  const Outcome beyond = Run({"check", "--formula", "p[3]", "--start", "2,3"});
  // Two start values make p[3] a reference to nothing, so the check fails even though the text
  // itself is well formed.
  EXPECT_EQ(beyond.status, cli::kExitUsage);
  EXPECT_NE(beyond.err.find("(code 14)"), std::string::npos) << beyond.err;
  EXPECT_EQ(beyond.out.find("code 14"), std::string::npos) << beyond.out;

  // A bracket followed directly by a number lacks an operator between them. The fault has a code
  // of its own and gives one line, like the other refusals.
  const Outcome failing = Run({"check", "--formula", "[p[1]2]"});
  EXPECT_EQ(failing.status, cli::kExitUsage);
  EXPECT_NE(failing.err.find("(code 13)"), std::string::npos) << failing.err;
  EXPECT_EQ(Lines(failing.err), 1);
}

// A decay with more columns than x and y. Without --columns the third column, s, serves as sigma
// whatever its name is; w alternates between 1 and 0 and is there for expressions that read a
// further column.
constexpr const char* kDecay =
    "t y s w\n0 4.1 0.1 1\n1 2.6 0.1 0\n2 1.9 0.1 1\n3 1.45 0.1 0\n4 1.3 0.1 1\n5 1.2 0.1 0\n";

// Runs one model in several spellings, by name, by position, from a file and with blanks, and
// requires the same parameters from all of them. The first run is the reference for the others.
TEST_F(FitRunner, FitsAnExpressionWithStartsByNameOrPositionNamingEachParameter) {
  const std::string data = File("decay.dat", kDecay);
  // Holds the same expression with a Windows line end, a line break and indentation inside it;
  // these must count as blanks.
  const std::string model = File("model.txt", "a*exp(-b*x)\r\n  + c\n");
  // The names are given in the order c, a, b, while the results follow the order of first
  // appearance in the expression: a, b, c.
  const Outcome by_name = Run({"fit", data, "--model", "a*exp(-b*x)+c", "--start", "c=1,a=3,b=1",
                               "--fix", "c", "--json"});
  ASSERT_EQ(by_name.status, cli::kExitConverged) << by_name.err;
  const nlohmann::json json = nlohmann::json::parse(by_name.out);
  EXPECT_EQ(json["model"], "expression");
  // The reading shows the grouping in full: here, unlike in a --formula text, the minus belongs to
  // b and products bind before sums.
  EXPECT_EQ(json["reading"], "((a * exp(((-b) * x))) + c)");
  EXPECT_EQ(json["derivatives"], "exact");
  ASSERT_EQ(json["parameters"].size(), 3u);
  EXPECT_EQ(json["parameters"][0]["name"], "a");
  EXPECT_EQ(json["parameters"][2]["name"], "c");
  // c is the third parameter by its place in the expression, which is why --fix 3 below holds the
  // same one as --fix c.
  EXPECT_EQ(json["parameters"][2]["index"], 3);
  EXPECT_EQ(json["parameters"][2]["fixed"], true);
  // A fixed parameter must keep its start value exactly.
  EXPECT_EQ(json["parameters"][2]["value"], 1.0);
  // The same fit with the model from a file and the values by position.
  const Outcome by_position =
      Run({"fit", data, "--model", "@" + model, "--start", "3,1,1", "--fix", "3", "--json"});
  ASSERT_EQ(by_position.status, cli::kExitConverged) << by_position.err;
  // Compares the whole parameter list, so names, indices, values and errors all have to agree to
  // the last digit.
  EXPECT_EQ(nlohmann::json::parse(by_position.out)["parameters"], json["parameters"]);
  // A model file that an editor saved with a UTF-8 byte-order mark reads the same.
  const std::string marked = File("marked.txt", "\xEF\xBB\xBF" "a*exp(-b*x) + c\n");
  // The mark's three bytes come before the first letter; if they were not skipped they would be
  // read as part of the expression.
  const Outcome from_marked =
      Run({"fit", data, "--model", "@" + marked, "--start", "3,1,1", "--fix", "3", "--json"});
  ASSERT_EQ(from_marked.status, cli::kExitConverged) << from_marked.err;
  EXPECT_EQ(nlohmann::json::parse(from_marked.out)["parameters"], json["parameters"]);
  // Blanks around the names, as around the numbers, are dropped.
  const Outcome spaced = Run({"fit", data, "--model", "a*exp(-b*x)+c", "--start", " c = 1, a=3 ,\tb= 1",
                              "--fix", "c", "--json"});
  ASSERT_EQ(spaced.status, cli::kExitConverged) << spaced.err;
  // A tab counts as a blank too, and a blank left on a name would make it an unknown parameter.
  EXPECT_EQ(nlohmann::json::parse(spaced.out)["parameters"], json["parameters"]);
  // The text report names the parameters too, and the plot draws the curve.
  const std::string plot = Path("fit.svg");
  // No parameter is fixed here, and without --json the readable report is printed.
  const Outcome report =
      Run({"fit", data, "--model", "a*exp(-b*x)+c", "--start", "3,1,1", "--plot", plot});
  std::ifstream in(plot);
  const std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(svg.find("<path d=\"M"), std::string::npos);
  EXPECT_NE(report.out.find("reads as            ((a * exp(((-b) * x))) + c)"), std::string::npos)
      << report.out;
  // The newline in front ties the name to the start of a row of the parameter table, since the
  // letter b alone also occurs elsewhere in the report.
  EXPECT_NE(report.out.find("\n  b     "), std::string::npos) << report.out;
}

// A name in the expression that matches a header name is read as data for each row. What remains
// is a parameter, numbered by first appearance: a, b, d, c, so the start values 3,1,0,1 give d = 0
// and c = 1.
TEST_F(FitRunner, AnExpressionReachesOtherColumnsByHeaderName) {
  const std::string data = File("decay.dat", kDecay);
  const Outcome outcome =
      Run({"fit", data, "--model", "a*exp(-b*t) + d*w + c", "--start", "3,1,0,1", "--json"});
  ASSERT_EQ(outcome.status, cli::kExitConverged) << outcome.err;
  const nlohmann::json json = nlohmann::json::parse(outcome.out);
  EXPECT_EQ(json["parameters"].size(), 4u);  // t and w are columns, not parameters
  // Index 2 is d because it stands before c in the expression.
  EXPECT_EQ(json["parameters"][2]["name"], "d");
}

// Collects refusals that concern expressions, their parameter names and model files, for both fit
// and check. Each must end with the usage status and one line.
TEST_F(FitRunner, RefusesExpressionsAndNamesThatDoNotFitWithOneLine) {
  const std::string data = File("decay.dat", kDecay);
  // Two files without an expression, one of no bytes and one of blanks and line ends only, since
  // both have to be told apart from a usable model.
  File("empty_model.txt", "");
  File("blank_model.txt", " \n\t\r\n");
  fs::create_directories(directory_ / "model_directory");
  // These words already hold complete paths, so nothing is replaced in the loop, and an @ at the
  // front is the tool's own sign for a model file. Columns count from 1: "a*exp(-b*x" has 10
  // characters, so the missing bracket is expected at column 11, one past the end.
  const BadInput cases[] = {
      {"not an expression", {"fit", data, "--model", "a*sqr(x)", "--start", "1"},
       "fit: --model: column 3: unknown function 'sqr'"},
      {"a missing name", {"fit", data, "--model", "a*x+c", "--start", "a=1"},
       "no starting value for parameter c"},
      {"an unknown name", {"fit", data, "--model", "a*x+c", "--start", "a=1,c=2,q=3"},
       "unknown parameter 'q': the parameters are a, c"},
      {"names and positions", {"fit", data, "--model", "a*x+c", "--start", "a=1,2"},
       "give every value by name (a=1,b=2) or every value by position (1,2)"},
      {"an unknown fixed name", {"fit", data, "--model", "a*x+c", "--start", "1,2", "--fix", "b"},
       "fixed: unknown parameter 'b'"},
      // w is a column of the file: the expression reads it as data.
      {"a parameter named as a column, by name",
       {"fit", data, "--model", "w*exp(-b*x)", "--start", "w=3,b=1"},
       "unknown parameter 'w': the parameters are b; w is a column of the file, which the "
       "expression reads as data, not as a parameter: give the parameter another name"},
      {"a parameter named as a column, by position",
       {"fit", data, "--model", "w*exp(-b*x)", "--start", "3,1"},
       "but 2 starting values given; w is a column of the file, which the expression reads"},
      {"a fixed parameter named as a column",
       {"fit", data, "--model", "w*exp(-b*x)", "--start", "1", "--fix", "w"},
       "unknown parameter 'w': the parameters are b; w is a column of the file"},
      {"a missing model file", {"fit", data, "--model", "@" + Path("none.txt"), "--start", "1"},
       "none.txt: no such file"},
      // An empty model file and a directory once fitted the default model, a straight line.
      {"an empty model file", {"fit", data, "--model", "@" + Path("empty_model.txt"), "--start", "1,1"},
       "empty_model.txt: the file holds no expression"},
      {"a model file of blanks", {"fit", data, "--model", "@" + Path("blank_model.txt"), "--start", "1,1"},
       "blank_model.txt: the file holds no expression"},
      {"a directory as model file",
       {"fit", data, "--model", "@" + Path("model_directory"), "--start", "1,1"}, "model_directory: is a directory"},
      {"check: not an expression", {"check", "a*exp(-b*x"}, "check: column 11: ')' expected"},
      {"check: an unknown name", {"check", "a*x", "--start", "b=1"}, "unknown parameter 'b'"},
      {"check: a name given twice", {"check", "a*x+b", "--start", "a=1,b=2,a=3"},
       "check: --start: \"a\" is given twice"},
      {"check: more values than parameters", {"check", "a*x", "--start", "1,2"},
       "check: --start: 2 values, but the expression has 1 parameter (a)"},
      {"check: values for an expression without parameters", {"check", "2*x", "--start", "1"},
       "check: --start: 1 value, but the expression has no parameters"},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    // Passed as they are. Replacing a leading @ here, as the table of the first test needs it,
    // would take away the sign that makes --model read a file.
    const Outcome outcome = Run(c.words);
    EXPECT_EQ(outcome.status, cli::kExitUsage);
    EXPECT_EQ(Lines(outcome.err), 1) << outcome.err;
    // The part is searched for rather than compared, because messages about a model file carry the
    // path of the test's directory.
    EXPECT_NE(outcome.err.find(c.stderr_part), std::string::npos) << outcome.err;
  }
}

// Shows how check fills in what was not given: P1 has no start value and counts as 1, and so does
// the further variable t. The value is then 1^2 * 1 / (3 + 1)^2 = 1 / 16 = 0.0625.
TEST_F(FitRunner, CheckShowsHowAnExpressionIsRead) {
  const Outcome outcome = Run({"check", "P1^2*t/(P2+t)^2", "--start", "P2=3", "--x", "2",
                               "--variables", "t"});
  EXPECT_EQ(outcome.status, cli::kExitConverged) << outcome.err;
  EXPECT_NE(outcome.out.find("reads as    (((P1^2) * t) / ((P2 + t)^2))"), std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("parameters  P1, P2"), std::string::npos) << outcome.out;
  // x is listed although this expression does not use it; names given with --variables follow
  // after it.
  EXPECT_NE(outcome.out.find("variables   x, t"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("value       0.0625 at x = 2, P1 = 1, P2 = 3"), std::string::npos)
      << outcome.out;  // t is 1 at the probe
  EXPECT_NE(outcome.out.find(", P2 = 3, t = 1\n"), std::string::npos) << outcome.out;  // and says so

  // The logarithm of -1 is no finite number. The expression itself is readable, so the status
  // stays that of success, and the JSON gives null as the value together with the reason.
  const Outcome json = Run({"check", "b1*log(x)", "--x", "-1", "--json"});
  EXPECT_EQ(json.status, cli::kExitConverged);
  const nlohmann::json object = nlohmann::json::parse(json.out);
  EXPECT_EQ(object["reading"], "(b1 * log(x))");
  // b1 is one name, letter and digit together, and log is taken as a function, not as a parameter.
  EXPECT_EQ(object["parameters"], nlohmann::json::array({"b1"}));
  EXPECT_EQ(object["variables"], nlohmann::json::array({"x"}));
  EXPECT_TRUE(object["value"].is_null());
  EXPECT_EQ(object["error"], "the value is not finite there");
}

// check also translates an expression into the language of --formula, with parameters as p[k] and
// x as asig[1]. The translation must keep its meaning under left-to-right reading, and where none
// exists a note has to say why.
TEST_F(FitRunner, CheckGivesTheExpressionAsAFormulaOfTheLibrarysLanguageOrWhyNot) {
  const Outcome outcome = Run({"check", "a*exp(-b*x) + c"});
  // The minus in front of b becomes a factor -1, and the argument of exp is put in square
  // brackets.
  EXPECT_NE(outcome.out.find("formula     p[1]*exp[-1*p[2]*asig[1]]+p[3]\n"), std::string::npos)
      << outcome.out;
  // A translation can exist and still differ in its limits, so the note is shown beside a formula
  // as well, not only in place of one.
  EXPECT_NE(outcome.out.find("note        the library's exp stops at exp(80)"), std::string::npos)
      << outcome.out;
  const Outcome none = Run({"check", "a*tanh(b*x)"});
  // Having no translation is no error: the expression stays usable as a model.
  EXPECT_EQ(none.status, cli::kExitConverged);
  EXPECT_NE(none.out.find("formula     none: the library's language has no function 'tanh'"),
            std::string::npos)
      << none.out;

  const nlohmann::json given = nlohmann::json::parse(Run({"check", "a + b*x", "--json"}).out);
  // The sum is turned round on purpose. Written as p[1]+p[2]*asig[1] it would be read as
  // (p[1]+p[2])*asig[1]; with the product first, left-to-right reading gives the intended result.
  // The parameters keep their numbers, so a is still p[1].
  EXPECT_EQ(given["formula"], "p[2]*asig[1]+p[1]");
  EXPECT_TRUE(given["formula_note"].is_null());
  // A variable beside x has no counterpart in the translated formula, so the field is null and the
  // note carries the reason.
  const nlohmann::json refused =
      nlohmann::json::parse(Run({"check", "a*t", "--variables", "t", "--json"}).out);
  EXPECT_TRUE(refused["formula"].is_null());
  EXPECT_NE(refused["formula_note"].get<std::string>().find("variables beside x"),
            std::string::npos);
}

// A formula whose meaning changes under ordinary precedence is not refused, but the difference is
// pointed out. The test follows the note through fit and check, then looks at how a value that
// overflows and a fault in the text are reported.
TEST_F(FitRunner, AFormulaThatOrdinaryPrecedenceReadsOtherwiseIsNotedBesideItsReading) {
  const std::string data = File("decay.dat", kDecay);
  // fit: on the error stream, so that the JSON stays whole.
  const Outcome fit = Run({"fit", data, "--model", "formula", "--formula", "P(1)+P(2)*ASIG(1)",
                           "--start", "1,1", "--json"});
  EXPECT_NE(fit.err.find("reads left to right as ((p[1]+p[2])*asig[1]); with ordinary "
                         "precedence it would be (p1 + (p2 * x))"),
            std::string::npos)
      << fit.err;
  // Only tests that the output parses; a note written into the same stream would break it.
  EXPECT_TRUE(nlohmann::json::accept(fit.out)) << fit.out;
  // Brackets make the grouping explicit. Both ways of reading then agree, and the note must stay
  // away.
  const Outcome plain = Run({"fit", data, "--model", "formula", "--formula",
                             "p[1]+[p[2]*asig[1]]", "--start", "1,1", "--json"});
  EXPECT_EQ(plain.err.find("ordinary precedence"), std::string::npos) << plain.err;

  // check --formula: a note in the text, a field in the JSON.
  const Outcome check = Run({"check", "--formula", "-2^2"});
  EXPECT_NE(check.out.find("  note        read left to right, this is (-2^2); with ordinary "
                           "precedence the same characters would be (-(2^2))"),
            std::string::npos)
      << check.out;
  const nlohmann::json json =
      nlohmann::json::parse(Run({"check", "--formula", "P(1)+P(2)*ASIG(1)", "--json"}).out);
  EXPECT_EQ(json["reading"], "((p[1]+p[2])*asig[1])");
  EXPECT_EQ(json["ordinary_reading"], "(p1 + (p2 * x))");
  // Parameters and x all count as 1 when not given, so the value is (1 + 1) * 1 = 2.
  EXPECT_EQ(json["value"], 2.0);
  // column is present and null when there is no fault, whereas error is left out altogether; a
  // script has to handle the two differently.
  EXPECT_TRUE(json["column"].is_null());
  EXPECT_FALSE(json.contains("error"));

  // A value that overflows: JSON has no infinity, so null, with the reason.
  const nlohmann::json overflow = nlohmann::json::parse(
      Run({"check", "--formula", "p[1]*p[1]", "--start", "1e200", "--json"}).out);
  // 1e200 squared is 1e400, beyond a double.
  EXPECT_TRUE(overflow["value"].is_null());
  // Code 0 says that the formula itself is in order; the error text concerns the value at this one
  // point.
  EXPECT_EQ(overflow["code"], 0);
  EXPECT_EQ(overflow["error"], "the value is not finite there");
  // The text output can show the infinity itself, and adds the same reason as the JSON.
  const Outcome overflow_text = Run({"check", "--formula", "p[1]*p[1]", "--start", "1e200"});
  EXPECT_NE(overflow_text.out.find("value       inf at x = 1, p = (1e+200): the value is not "
                                   "finite there"),
            std::string::npos)
      << overflow_text.out;

  // A fault of the text: its column and token, in the JSON and in the one line.
  const Outcome fault = Run({"check", "--formula", "P(1)*SQR(ASIG(1))", "--json"});
  // Unlike a value that is not finite, a formula that cannot be read gives the usage status, and
  // the JSON is still written in full.
  EXPECT_EQ(fault.status, cli::kExitUsage);
  const nlohmann::json faulty = nlohmann::json::parse(fault.out);
  EXPECT_EQ(faulty["code"], 11);
  // Counted in the text as typed: P(1)* takes five characters, so SQR begins at 6. The token below
  // is quoted from the normalised text instead, in lower case and with square brackets.
  EXPECT_EQ(faulty["column"], 6);
  EXPECT_EQ(faulty["token"], "sqr[asig[1");
  EXPECT_TRUE(faulty["reading"].is_null());
  EXPECT_NE(fault.err.find("(code 11) at column 6: 'sqr[asig[1'"), std::string::npos) << fault.err;
  // With --json the fault is described on both streams, but the error stream still gets no more
  // than one line.
  EXPECT_EQ(Lines(fault.err), 1);
}

// Asking for help after a command needs no data file, model or start values, and does not count as
// a wrong call.
TEST_F(FitRunner, HelpIsShownAndExitsZero) {
  const Outcome outcome = Run({"fit", "--help"});
  EXPECT_EQ(outcome.status, cli::kExitConverged);
  EXPECT_NE(outcome.out.find("--model"), std::string::npos);
}

// The options for reading files, naming parameters, weights and the report's
// statistics: arguments and prepared files, then exit status, report lines,
// the error line and JSON values.
struct OptionCase {
  const char* name;
  std::vector<std::string> words;  // "@name": a file of the directory
  // Written as a plain number in the table: 0 for success and 2 for a usage error, so the values
  // of the constants are checked along with the behaviour.
  int status;
  // Each part is searched for by itself, so their order in the report is not tested.
  std::vector<std::string> out_parts;
  const char* err_part;            // "": nothing on the error stream
  // The first member is a JSON pointer such as "/parameters/0/value", where the array position
  // counts from 0. The command must contain --json, or the report would be parsed as JSON and the
  // case would fail.
  std::vector<std::pair<const char*, nlohmann::json>> json;  // pointer, value (with --json)
  // Widened for cases whose expected values come from another fitting program, whose result agrees
  // only to the precision of its own convergence.
  double tolerance = 1e-9;         // relative, for the JSON's floating-point values
};

// Applies the tolerance only where a floating-point number is expected; integers, booleans,
// strings and null have to match exactly. The tolerance is relative: 1e-9 allows 2e-9 around 2.0,
// and an expected 0.0 allows no deviation. The actual number may be of an integer type.
bool JsonMatches(const nlohmann::json& actual, const nlohmann::json& expected, double tolerance) {
  if (expected.is_number_float() && actual.is_number()) {
    return std::abs(actual.get<double>() - expected.get<double>()) <=
           tolerance * std::abs(expected.get<double>());
  }
  return actual == expected;
}

// The plot and the curve into one file are refused however the two paths reach
// it: relative and after ./, relative and absolute, or through a link to a file
// not yet written. Run in the test's directory, for the relative names.
TEST_F(FitRunner, PlotAndCurveIntoOneFileAreRefusedHoweverTheyAreNamed) {
  File("line.dat", kLine);
  // The first argument is the target, which is not there yet, so the link leads to a missing file.
  // Comparing existing files would not find this pair; the link itself has to be followed.
  fs::create_symlink(Path("linked.svg"), Path("link.svg"));
  // The working directory belongs to the whole process, so it is kept for putting back: later
  // tests depend on it, and this one is about to be deleted by TearDown.
  const fs::path was = fs::current_path();
  fs::current_path(fs::path(Path("line.dat")).parent_path());
  const std::pair<std::string, std::string> kPairs[] = {
      {"fit.svg", "./fit.svg"}, {"fit.svg", Path("fit.svg")}, {"linked.svg", "link.svg"}};
  for (const auto& [plot, curve] : kPairs) {
    SCOPED_TRACE(plot + " and " + curve);
    const Outcome outcome = Run({"fit", "line.dat", "--model", "line", "--start", "1,1", "--plot",
                                 plot, "--curve", curve});
    // EXPECT rather than ASSERT inside the loop: a fatal assertion would leave the test here, with
    // the working directory still changed.
    EXPECT_EQ(outcome.status, cli::kExitUsage);
    EXPECT_NE(outcome.err.find("is the --plot file too"), std::string::npos) << outcome.err;
  }
  fs::current_path(was);
  // The refusal must come before any writing, so neither the shared file nor the link's target may
  // have appeared.
  EXPECT_FALSE(fs::exists(Path("fit.svg")));
  EXPECT_FALSE(fs::exists(Path("linked.svg")));
}

// A table of command lines over a common set of small files. The lambdas build the longer
// commands, and the loop at the end applies the same checks to each row.
TEST_F(FitRunner, OptionsForFilesNamesWeightsAndTheReport) {
  File("line.dat", kLine);
  // Two lines of text stand in front of the usual header, so --skip 2 must bring back the same six
  // points and the same chi-square as line.dat.
  File("preamble.txt", std::string("Name: six points\nInstrument: none\n") + kLine);
  File("counts.dat", "x counts\n0 4\n1 9\n2 17\n3 24\n4 36\n5 50\n");
  // The 0 is in the second row of a file without a header, which is the line the message must
  // name.
  File("zero_count.dat", "0 4\n1 0\n2 5\n");
  // Has y alone; x must come from the row number. With x = 1, 2, 3, 4 the values 3, 5, 7, 9 lie on
  // 2x + 1.
  File("one_column.dat", "# y only\n3\n5\n7\n9\n");
  // The third column is text, so reading it as sigma by default fails, while weights that need no
  // sigma must leave it alone.
  File("noted.dat", "x counts note\n0 4 ok\n1 9 ok\n2 17 retake\n3 24 ok\n");
  // Counts over a background that varies, for column expressions.
  File("background.dat",
       "x counts background sigma\n0 14 10 1\n1 19 10 1\n2 27 11 1.5\n3 34 11 1\n4 46 12 2\n"
       "5 60 12 1\n");
  File("background_zero.dat", "x counts background\n0 14 10\n1 19 19\n2 27 11\n");
  // The text n/a is in the column that the expression uses, so the fault must be reported for that
  // column and its line.
  File("background_text.dat", "x counts background other\n0 14 10 1\n1 19 n/a 1\n2 27 11 1\n");
  const std::vector<std::string> background = {"fit", "@background.dat", "--model", "line",
                                                "--start", "1,1"};
  // The macro comes from outside the source and names the directory of the example data, which is
  // read where it lies and not copied.
  const std::string examples = TARNEX_EXAMPLES_DIR;
  // Ten start values: height, center and width for three peaks, then the common offset. The
  // argument is added behind the complete command.
  auto gauss = [&](std::vector<std::string> more) {
    std::vector<std::string> words = {"fit", examples + "/gauss_peaks.dat", "--model", "gauss",
                                      "--start", "700,30,3,500,48,3,1000,58,3,30"};
    words.insert(words.end(), more.begin(), more.end());
    return words;
  };
  // Four start values describe a single line; extra words go to the end, as for the other commands
  // built here.
  auto lorentz = [&](std::vector<std::string> more) {
    std::vector<std::string> words = {"fit", examples + "/lorentz_line.dat", "--model", "lorentz",
                                      "--start", "100,0,5,1"};
    words.insert(words.end(), more.begin(), more.end());
    return words;
  };
  auto on_background = [&](std::vector<std::string> more) {
    std::vector<std::string> words = background;
    words.insert(words.end(), more.begin(), more.end());
    return words;
  };
  // A JSON null with a short name, for keys that must be present but without a value.
  const nlohmann::json null = nullptr;
  const std::vector<std::string> line = {"fit", "@line.dat", "--model", "line"};
  auto on_line = [&](std::vector<std::string> more) {
    std::vector<std::string> words = line;
    words.insert(words.end(), more.begin(), more.end());
    return words;
  };
  // Many numbers follow from the small files. The range 1:3 keeps x = 1, 2, 3, and :1 with 4:
  // keeps 0, 1, 4, 5, so the ends belong to the range. For x*10 within 15:45 the points 20, 30, 40
  // remain. Doubling y but not sigma doubles the slope and makes chi-square four times as large.
  // With index/2 as x, the points (0.5, 3) to (2, 9) have slope 4 and intercept 1.
  const OptionCase cases[] = {
      {"a text preamble is no data", {"fit", "@preamble.txt", "--model", "line", "--start", "1,1"},
       2, {}, "preamble.txt:2: \"Instrument:\" in column 1 is not a number", {}},
      {"a model name with blanks around it, as a script may pass it",
       {"fit", "@line.dat", "--model", " line\t", "--start", "1,1", "--json"}, 0, {}, "",
       {{"/model", "line"}, {"/points", 6}}},
      {"--columns with blanks after the commas names the header's columns",
       on_line({"--start", "1,1", "--columns", "x, y,\tsigma"}), 0,
       {"columns             x = x, y = y, sigma = sigma"}, "", {}},
      {"--skip passes over it",
       {"fit", "@preamble.txt", "--model", "line", "--start", "1,1", "--skip", "2", "--json"}, 0,
       {}, "", {{"/points", 6}, {"/chi_square", 1.249110318236745}}},
      {"--range keeps x in [LO, HI]", on_line({"--start", "1,1", "--range", "1:3", "--json"}), 0,
       {}, "", {{"/points", 3}}},
      {"--range repeated, with open ends",
       on_line({"--start", "1,1", "--range", ":1", "--range", "4:", "--json"}), 0, {}, "",
       {{"/points", 4}}},
      {"--range that keeps nothing", on_line({"--start", "1,1", "--range", "10:20"}), 2, {},
       "line.dat: no data points inside the --range given", {}},
      {"--range with LO above HI", on_line({"--start", "1,1", "--range", "3:1"}), 2, {},
       "--range takes LO:HI", {}},
      {"default weights: the sigma column", on_line({"--start", "1,1", "--json"}), 0, {}, "",
       {{"/weights", "column"}, {"/unit_sigmas", false}}},
      {"--weights unit ignores the sigma column",
       on_line({"--start", "1,1", "--weights", "unit", "--json"}), 0, {}, "",
       {{"/weights", "unit"}, {"/unit_sigmas", true}, {"/p_value", null},
        {"/error_scaling", "residuals"}}},
      {"--weights poisson",
       {"fit", "@counts.dat", "--model", "line", "--start", "1,1", "--weights", "poisson"}, 0,
       {"weights             poisson (sigma = sqrt(y))", "sigma = sqrt(y)", "p-value"}, "", {}},
      // sigma = sqrt(y): the closed form of the weighted straight line (numpy).
      {"--weights poisson gives sigma = sqrt(y)",
       {"fit", "@counts.dat", "--model", "line", "--start", "1,1", "--weights", "poisson", "--json"},
       0, {}, "",
       {{"/weights", "poisson"}, {"/chi_square", 2.30724917961959},
        {"/parameters/0/value", 8.029646850665047}}},
      {"--weights poisson refuses a y of 0 with its line",
       {"fit", "@zero_count.dat", "--model", "line", "--start", "1,1", "--weights", "poisson"}, 2,
       {}, "zero_count.dat:2: y = 0 has no Poisson sigma", {}},
      // A third column is sigma by default only: weights that use none leave it unread.
      {"--weights unit does not read a third column of text",
       {"fit", "@noted.dat", "--model", "line", "--start", "1,1", "--weights", "unit", "--json"}, 0,
       {}, "", {{"/points", 4}, {"/weights", "unit"}}},
      {"--weights poisson does not read a third column of text",
       {"fit", "@noted.dat", "--model", "line", "--start", "1,1", "--weights", "poisson", "--json"},
       0, {}, "", {{"/points", 4}, {"/weights", "poisson"}}},
      {"a third column of text is refused as sigma, saying how to leave it out",
       {"fit", "@noted.dat", "--model", "line", "--start", "1,1"}, 2, {},
       "noted.dat:2: \"ok\" in column 3 is not a number (a third column is sigma unless "
       "--columns or --weights unit or poisson says otherwise)", {}},
      {"--weights column without a sigma column",
       {"fit", "@counts.dat", "--model", "line", "--start", "1,1", "--weights", "column"}, 2, {},
       "no sigma column", {}},
      {"--weights of another kind", on_line({"--start", "1,1", "--weights", "counts"}), 2, {},
       "--weights takes unit, poisson or column", {}},
      {"--columns index,1 takes the row number as x",
       {"fit", "@one_column.dat", "--model", "line", "--start", "1,0", "--columns", "index,1",
        "--json"},
       0, {}, "", {{"/points", 4}, {"/parameters/0/value", 2.0}, {"/parameters/1/value", 1.0}}},
      // Column expressions; expected values: the closed form of the weighted
      // straight line, summed in Python over the same rows.
      {"--columns with an expression of the columns by header name",
       on_background({"--columns", "x,counts-background,sigma", "--json"}), 0, {}, "",
       {{"/points", 6}, {"/parameters/0/value", 8.709111704155546},
        {"/chi_square", 41.9115516584064}}},
      {"the report names an expression column by its text",
       on_background({"--columns", "x,counts-background,sigma"}), 0,
       {"columns             x = x, y = counts-background, sigma = sigma"}, "", {}},
      {"a comma inside brackets does not split the list",
       on_background({"--columns", "x,max(counts-background, 20)", "--json"}), 0, {}, "",
       {{"/parameters/0/value", 5.285714285714286}, {"/parameters/1/value", 14.285714285714286}}},
      {"--weights poisson takes y after the expression",
       on_background({"--columns", "x,counts-background", "--weights", "poisson", "--json"}), 0, {},
       "", {{"/parameters/0/value", 7.607934848364852}, {"/chi_square", 2.2080971018649844}}},
      {"--weights poisson refuses a y of 0 from an expression with its line",
       {"fit", "@background_zero.dat", "--model", "line", "--start", "1,1", "--columns",
        "x,counts-background", "--weights", "poisson"},
       2, {}, "background_zero.dat:3: y = 0 has no Poisson sigma", {}},
      {"--range selects on x after the expression",
       on_background({"--columns", "x*10,counts,sigma", "--range", "15:45", "--json"}), 0, {}, "",
       {{"/points", 3}}},
      {"--skip, then an expression of the header after the preamble",
       {"fit", "@preamble.txt", "--model", "line", "--start", "1,1", "--skip", "2", "--columns",
        "x,2*y,sigma", "--json"},
       0, {}, "",
       {{"/parameters/0/value", 2 * 1.983864303389539}, {"/chi_square", 4 * 1.249110318236745}}},
      {"index in an expression is the row number",
       {"fit", "@one_column.dat", "--model", "line", "--start", "1,0", "--columns", "index/2,1",
        "--json"},
       0, {}, "", {{"/parameters/0/value", 4.0}, {"/parameters/1/value", 1.0}}},
      {"an expression naming no column is refused with the column",
       on_background({"--columns", "x,counts-backgrund"}), 2, {},
       "background.dat: --columns: the y column \"counts-backgrund\": no column named "
       "\"backgrund\"", {}},
      {"x in an expression of a file without a column x",
       {"fit", "@one_column.dat", "--model", "line", "--start", "1,0", "--columns", "index,x*2"}, 2,
       {}, "--columns: the y column \"x*2\": no column named \"x\" (the file has no header row)",
       {}},
      {"an expression that cannot be read",
       on_background({"--columns", "x,counts-,sigma"}), 2, {},
       "--columns: the y column \"counts-\": character 8: ", {}},
      {"a field an expression uses that is no number, with its line",
       {"fit", "@background_text.dat", "--model", "line", "--start", "1,1", "--columns",
        "x,counts-background"},
       2, {}, "background_text.dat:3: \"n/a\" in column 3 is not a number", {}},
      {"start values by name, in any order",
       on_line({"--start", "intercept=1,slope=1", "--json"}), 0, {}, "",
       {{"/parameters/0/name", "slope"}, {"/parameters/1/name", "intercept"},
        {"/parameters/0/value", 1.983864303389539}}},
      {"--fix names with blanks around them are found: both, so nothing is left to fit",
       on_line({"--start", " intercept = 1, slope=1", "--fix", "slope, intercept "}), 2, {},
       "every parameter is fixed", {}},
      {"start values and a bound by name with blanks around the names",
       on_line({"--start", " intercept = 1, slope=1", "--bound", " slope =0:", "--json"}), 0, {}, "",
       {{"/parameters/0/name", "slope"}, {"/parameters/0/value", 1.983864303389539}}},
      {"the highest peak number gives the count",
       {"fit", "@line.dat", "--model", "gauss", "--start", "height2=1,offset=0"}, 2, {},
       "--start: no value for height1 (7 parameters: height1, center1, width1, height2, "
       "center2, width2, offset)", {}},
      {"a name the model does not have", on_line({"--start", "slope=1,offset=2"}), 2, {},
       "--start: the line model has no parameter \"offset\"", {}},
      {"names mixed with bare values", on_line({"--start", "slope=1,2"}), 2, {},
       "--start: \"2\" has no name", {}},
      {"a name given twice", on_line({"--start", "slope=1,slope=2"}), 2, {},
       "--start: \"slope\" is given twice", {}},
      {"a number written with a leading zero",
       {"fit", "@line.dat", "--model", "poly", "--start", "a0=1,a1=1,a02=0"}, 2, {},
       "--start: \"a02\" is none of a1, a2, a0", {}},
      {"--fix by name", on_line({"--start", "1,1", "--fix", "intercept", "--json"}), 0, {}, "",
       {{"/parameters/1/fixed", true}, {"/parameters/1/value", 1.0}, {"/parameters/1/ci95", null}}},
      {"--fix with a name the fit does not have", on_line({"--start", "1,1", "--fix", "offset"}), 2,
       {}, "--fix: \"offset\" is no parameter of the line model with 2 parameters (slope, intercept)",
       {}},
      {"--fix with a number that is no index", on_line({"--start", "1,1", "--fix", "1.5"}), 2, {},
       "--fix: 1.5 is not a parameter number", {}},
      {"the report's new lines", on_line({"--start", "1,1"}), 0,
       {"weights             column (the sigma column)", "p-value             0.869949",
        "R-squared           0.9994798275 (unweighted)", "95 % confidence interval",
        "slope           1.983864303      0.04506  [1.858762, 2.108967]"},
       "", {}},
      {"JSON intervals and R-squared", on_line({"--start", "1,1", "--json"}), 0, {}, "",
       {{"/parameters/0/ci95/0", 1.8587618061812203}, {"/r_squared", 0.9994798275350931},
        {"/p_value", 0.8699486178262822}}},
      // The peak tables of the shipped examples; expected values from SciPy's
      // curve_fit, as in the API's statistics test (tests/api/report_test.cpp).
      {"Gaussian peaks: FWHM and area", gauss({"--json"}), 0, {}, "",
       {{"/peaks/0/fwhm", 4.316155263097162}, {"/peaks/0/area", 3812.9696514639554},
        {"/peaks/2/fwhm", 3.5430497460901496}, {"/peaks/2/area", 4477.993356873852}},
       1e-7},
      {"Gaussian peaks: errors through the covariance", gauss({"--json"}), 0, {}, "",
       {{"/peaks/0/fwhm_error", 0.033598994116306735}, {"/peaks/0/area_error", 33.58666953804469},
        {"/peaks/2/fwhm_error", 0.024021055726425128}, {"/peaks/2/area_error", 35.42299354519457}},
       1e-4},
      {"a Lorentzian line: height and area with errors", lorentz({"--json"}), 0, {}, "",
       {{"/peaks/0/height", 23.398501052878213}, {"/peaks/0/height_error", 0.15624292253035268},
        {"/peaks/0/area", 235.41726164611342}, {"/peaks/0/area_error", 2.037388722159985},
        {"/p_value", 0.7075072273666745}},
       1e-4},
      {"the report's peak table", lorentz({}), 0,
       {"  peak  center                  height                  fwhm                    area\n",
        "  1     1.782896 +- 0.0214      23.3985 +- 0.156"},
       "", {}},
      {"a formula model is named once",
       {"fit", "@line.dat", "--model", "formula", "--formula", "P(1)*ASIG(1)+P(2)", "--start",
        "1,1"},
       0,
       {"  model               formula, 2 parameters\n", "  p1  "}, "", {}},
      {"an empty --formula", {"fit", "@line.dat", "--formula", "", "--start", "1"}, 2, {},
       "--formula: the formula is empty", {}},
      {"check of an empty expression", {"check", ""}, 2, {}, "check: the expression is empty", {}},
      {"check of an empty formula", {"check", "--formula", ""}, 2, {}, "check: the formula is empty", {}},
      {"check of a blank formula", {"check", "--formula", "  \t "}, 2, {},
       "check: the formula is empty", {}},
      {"check --x reads a number as --start does", {"check", "x", "--x", "0x10"}, 2, {},
       "check: --x: \"0x10\" is not a number", {}},
      {"check --x refuses a number beyond a double", {"check", "x", "--x", "1e400"}, 2, {},
       "check: --x: \"1e400\" is not a number", {}},
      {"check with options after --", {"check", "--", "p[1]", "--start", "2", "--x", "3"}, 2, {},
       "not also: --start 2 --x 3", {}},
      {"--curve-points without --curve", on_line({"--start", "1,1", "--curve-points", "5"}), 2, {},
       "--curve-points goes with --curve", {}},
      {"--plot of an unknown format is refused before the fit",
       on_line({"--start", "1,1", "--plot", "@fit.jpg"}), 2, {},
       "the extension names no plot format (use .svg, .png or .pdf)", {}},
      {"--plot and --curve into one file are refused before the fit",
       on_line({"--start", "1,1", "--plot", "@fit.svg", "--curve", "@./fit.svg"}), 2, {},
       "fit.svg: is the --plot file too: one would overwrite the other", {}},
      {"--version", {"--version"}, 0, {"tarnex ", " (library "}, "", {}},
      // Unit sigmas, errors unscaled: 1 / sqrt(sum (x - mean x)^2) = 1 / sqrt(17.5)
      // for the slope, sqrt(sum x^2 / (n sum (x - mean x)^2)) for the intercept.
      {"--errors sigmas keeps unit sigmas' errors unscaled",
       on_line({"--start", "1,1", "--weights", "unit", "--errors", "sigmas", "--json"}), 0, {}, "",
       {{"/error_scaling", "sigmas"}, {"/parameters/0/error", 0.2390457218668787},
        {"/parameters/1/error", 0.7237468644557459}}},
      {"--errors residuals scales the errors of a fit with sigmas",
       on_line({"--start", "1,1", "--errors", "residuals", "--json"}), 0, {}, "",
       {{"/error_scaling", "residuals"}}},
      {"--errors of another kind", on_line({"--start", "1,1", "--errors", "bogus"}), 2, {},
       "--errors takes auto, sigmas or residuals, not \"bogus\"", {}},
      {"--derivatives library: the library's closing call",
       {"fit", "@line.dat", "--model", "formula", "--formula", "P(1)*ASIG(1)+P(2)", "--start",
        "1,1", "--derivatives", "library", "--json"},
       0, {}, "", {{"/derivatives", "library"}}},
      {"--derivatives exact, the default, for a formula",
       {"fit", "@line.dat", "--model", "formula", "--formula", "P(1)*ASIG(1)+P(2)", "--start",
        "1,1", "--json"},
       0, {}, "", {{"/derivatives", "exact"}}},
      {"--derivatives richardson, and accurate as its older name",
       {"fit", "@line.dat", "--model", "formula", "--formula", "P(1)*ASIG(1)+P(2)", "--start",
        "1,1", "--derivatives", "accurate", "--json"},
       0, {}, "", {{"/derivatives", "richardson"}}},
      {"--derivatives of another kind", on_line({"--start", "1,1", "--derivatives", "analytic"}), 2,
       {}, "--derivatives takes exact, richardson or library, not \"analytic\"", {}},
      {"--tolerance 0 is refused in a few words", on_line({"--start", "1,1", "--tolerance", "0"}), 2,
       {}, "--tolerance: takes a number above 0, not \"0\"", {}},
      // The intercept is 1.04 unbounded. p1 is the expression's second parameter:
      // its name, not its place, says which one is bounded.
      {"--bound pk of an expression with a parameter pk bounds that one",
       {"fit", "@line.dat", "--model", "p2*x + p1", "--start", "p2=1,p1=0", "--bound", "p1=:0.5",
        "--json"},
       0, {}, "",
       {{"/parameters/1/name", "p1"}, {"/parameters/1/value", 0.5},
        {"/parameters/1/at_bound", "upper"}, {"/parameters/0/at_bound", null}}},
      {"--bound pk of an expression without such a name is parameter k",
       {"fit", "@line.dat", "--model", "a*x + b", "--start", "1,0", "--bound", "p2=:0.5", "--json"},
       0, {}, "", {{"/parameters/1/value", 0.5}, {"/parameters/1/at_bound", "upper"}}},

  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words;
    for (const std::string& word : c.words) {
      // The table contains empty words, such as an empty formula, so the length is tested first. A
      // leading @ gives a path in the test's directory, also for output files that do not exist
      // yet.
      words.push_back(!word.empty() && word[0] == '@' ? Path(word.substr(1)) : word);
    }
    const Outcome outcome = Run(words);
    // Shows the error stream on a mismatch, which usually says why the run ended otherwise.
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    for (const std::string& part : c.out_parts) {
      EXPECT_NE(outcome.out.find(part), std::string::npos) << part << "\n" << outcome.out;
    }
    // An empty part is a demand and not an omission: a run that succeeds must leave the error
    // stream empty. Searching for an empty string would succeed with any text.
    if (std::string(c.err_part).empty()) {
      EXPECT_EQ(outcome.err, "");
    } else {
      EXPECT_EQ(Lines(outcome.err), 1) << outcome.err;
      EXPECT_NE(outcome.err.find(c.err_part), std::string::npos) << outcome.err;
      // A refused command may not print part of a report or JSON before its error line.
      if (c.status == cli::kExitUsage) {
        EXPECT_EQ(outcome.out, "");
      }
    }
    // Most rows look at the report or at an error, and their output is no JSON to parse.
    if (c.json.empty()) continue;
    const nlohmann::json json = nlohmann::json::parse(outcome.out);
    for (const auto& [pointer, expected] : c.json) {
      const nlohmann::json::json_pointer at(pointer);
      // Tests the presence of the key before reading it, since a key that is missing and a key
      // that is null mean different things here. Being fatal, it ends the whole test and leaves
      // out the remaining rows.
      ASSERT_TRUE(json.contains(at)) << pointer;
      EXPECT_TRUE(JsonMatches(json[at], expected, c.tolerance)) << pointer << ": " << json[at] << " not " << expected;
    }
  }
  // One row asks for this file with an extension that names no format; the refusal must come
  // before the file is opened.
  EXPECT_FALSE(fs::exists(Path("fit.jpg")));
}

// One --verbose line as the tool writes it.
struct CallLine {
  std::string file;
  int call = 0;
  double chi_square = 0.0;
  // The damping printed on the starting line is stored in damping_after, so that the second call
  // can be compared with it like any later one.
  double damping = -1.0;  // handed to the call; -1 on the starting call
  double damping_after = 0.0;
  bool accepted = false;
};

// A call line, "tarnex: FILE: call N: chi-square V, start, damping D" or
// "... call N: chi-square V, damping D -> A, accepted|rejected[ (code C)]".
std::optional<CallLine> ParseCallLine(const std::string& text) {
  const std::string prefix = "tarnex: ";
  // The file's name lies between the prefix and this text, which lets it contain blanks and
  // colons.
  const std::size_t call_at = text.find(": call ");
  if (text.rfind(prefix, 0) != 0 || call_at == std::string::npos) return std::nullopt;
  CallLine call;
  call.file = text.substr(prefix.size(), call_at - prefix.size());
  // Skips the colon and the blank, so that rest begins with "call N".
  const char* rest = text.c_str() + call_at + 2;
  int used = 0;
  // sscanf does not count %n among its conversions, so 2 stands for the two numbers. It sets used
  // only if the comma after chi-square matched as well; a used of 0 therefore means that the line
  // broke off there.
  if (std::sscanf(rest, "call %d: chi-square %lf, %n", &call.call, &call.chi_square, &used) != 2 ||
      used == 0) {
    return std::nullopt;
  }
  rest += used;
  if (std::sscanf(rest, "start, damping %lf%n", &call.damping_after, &used) == 1) {
    // The line must end right after the damping, so anything added to a starting line makes it
    // unreadable here.
    return rest[used] == '\0' ? std::optional<CallLine>(call) : std::nullopt;
  }
  // Fifteen letters and the closing NUL fit exactly, which is the reason for the width 15 in the
  // format below.
  char word[16] = {};
  // The verdict stops at the first character that is no small letter, so "rejected (code 3)" gives
  // the word rejected and leaves " (code 3)" for the check of the tail.
  if (std::sscanf(rest, "damping %lf -> %lf, %15[a-z]%n", &call.damping, &call.damping_after, word,
                  &used) != 3) {
    return std::nullopt;
  }
  const std::string verdict = word;
  const std::string tail = rest + used;
  if (verdict != "accepted" && verdict != "rejected") return std::nullopt;
  // Behind the verdict there may be nothing or a code in brackets. Only the beginning of the
  // bracket is tested, not the code itself.
  if (!tail.empty() && tail.rfind(" (code ", 0) != 0) return std::nullopt;
  call.accepted = verdict == "accepted";
  return call;
}

// Takes the whole error stream and keeps the order of its lines. A line that is no call line is
// recorded as a failure but does not stop the parsing, so the lines after it are still checked by
// the caller.
std::vector<CallLine> ParseCallLines(const std::string& err) {
  std::vector<CallLine> calls;
  std::istringstream lines(err);
  for (std::string text; std::getline(lines, text);) {
    const std::optional<CallLine> call = ParseCallLine(text);
    if (!call) {
      ADD_FAILURE() << "not a call line: " << text;
      continue;
    }
    calls.push_back(*call);
  }
  return calls;
}

// --verbose: a line per engine call on stderr, numbered from 1, as many as the
// JSON's iterations; a rejected call keeps the chi-square, an accepted one
// does not raise it; the legacy driver hands each call the damping the call
// before returned, which moves x0.1 on an accepted call and x10 on a rejected
// one. With several files fitted at once, each
// file's lines stay together.
TEST_F(FitRunner, VerboseWritesALinePerEngineCall) {
  File("decay.dat", kDecay);  // from exp's start 1,5,0 the legacy driver rejects four calls
  // The same data under a second name, so the lines of the two fits can be told apart by their
  // path only.
  File("decay2.dat", kDecay);
  File("decay3.dat", "t y\n0 4.0\n1 2.49\n2 1.74\n3 1.37\n4 1.18\n5 1.09\n");
  struct VerboseCase {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> more;
    // Switches on the checks of the damping and of the rejected calls, which are made for the
    // legacy driver alone.
    bool legacy;
  };
  const VerboseCase cases[] = {
      {"legacy driver", {"decay.dat"}, {"--model", "exp", "--start", "1,5,0", "--driver", "legacy"},
       true},
      {"default driver", {"decay.dat"}, {"--model", "exp", "--start", "1,5,0"}, false},
      {"three files on three workers", {"decay.dat", "decay3.dat", "decay2.dat"},
       {"--model", "exp", "--start", "1,5,0", "--jobs", "3", "--driver", "legacy"}, true},
  };
  for (const VerboseCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words = {"fit"};
    for (const std::string& file : c.files) words.push_back(Path(file));
    words.insert(words.end(), c.more.begin(), c.more.end());
    words.insert(words.end(), {"--verbose", "--json"});
    const Outcome outcome = Run(words);
    // Accepts a fit that converged as well as one that did not, because the subject here is the
    // record of the calls; only a usage error ends the test.
    ASSERT_LE(outcome.status, cli::kExitNotConverged) << outcome.err;
    nlohmann::json json = nlohmann::json::parse(outcome.out);
    // One file gives a single object and several give an array. Wrapping the object lets the loops
    // below treat both alike.
    if (!json.is_array()) json = nlohmann::json::array({json});
    const std::vector<CallLine> calls = ParseCallLines(outcome.err);
    bool any_rejected = false;
    for (std::size_t f = 0; f < c.files.size(); ++f) {
      SCOPED_TRACE(c.files[f]);
      // This file's lines: together, as many as its engine calls.
      std::vector<std::size_t> mine;
      // Collects positions instead of copies, since the positions show whether another file's line
      // stands between two of this one.
      for (std::size_t k = 0; k < calls.size(); ++k) {
        if (calls[k].file == Path(c.files[f])) mine.push_back(k);
      }
      // The starting call is counted as an iteration too. Fatal, because the lines below use the
      // first and the last position.
      ASSERT_EQ(mine.size(), json[f]["iterations"].get<std::size_t>());
      ASSERT_FALSE(mine.empty());
      // Positions without a gap satisfy this: 5, 6, 7 give 7 - 5 + 1 = 3 for three lines, whereas
      // 5, 6, 8 give 4.
      EXPECT_EQ(mine.back() - mine.front() + 1, mine.size());
      for (std::size_t k = 0; k < mine.size(); ++k) {
        const CallLine& call = calls[mine[k]];
        EXPECT_EQ(call.call, static_cast<int>(k) + 1);
        if (k == 0) {
          // The first line must be of the starting form; the other form would have put the damping
          // it was given here.
          EXPECT_EQ(call.damping, -1.0);
          continue;
        }
        // The line directly above belongs to the same file only because the file's lines are
        // together, as checked before the loop.
        const CallLine& before = calls[mine[k] - 1];
        if (call.accepted) {
          EXPECT_LE(call.chi_square, before.chi_square) << call.call;
        } else {
          // Equal without a tolerance: a rejected step leaves the parameters where they were, so
          // the same number has to be printed again.
          EXPECT_EQ(call.chi_square, before.chi_square) << call.call;
          any_rejected = true;
        }
        if (c.legacy) {
          // Compares the damping that one line ends with and the next line starts with, which
          // shows that nothing changed it between the calls.
          EXPECT_DOUBLE_EQ(call.damping, before.damping_after) << call.call;
          // The ratio is compared rather than the difference, because the damping ranges over
          // several powers of ten.
          EXPECT_NEAR(call.damping_after / call.damping, call.accepted ? 0.1 : 10.0, 1e-6)
              << call.call;
        }
      }
      const double chi_square = json[f]["chi_square"].get<double>();
      // The last line must describe the result that is reported. The tolerance is relative and
      // allows for the digits that the line leaves out.
      EXPECT_NEAR(calls[mine.back()].chi_square, chi_square, 1e-9 * chi_square);
    }
    std::size_t total = 0;
    for (const nlohmann::json& fit : json) total += fit["iterations"].get<std::size_t>();
    // The lines of the files together account for all lines, so none carries the name of a file
    // that was not asked for.
    EXPECT_EQ(calls.size(), total);
    if (c.legacy) {
      // Guards the test itself: without a rejected call the checks of that branch would pass
      // without having been made.
      EXPECT_TRUE(any_rejected);
    }
  }
}

// Reads in binary mode, so that the line-end bytes in a PNG's signature arrive unchanged on every
// platform. A file that cannot be opened gives an empty string, which the comparisons of the
// callers then reject.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The format follows from the extension, in capitals or small letters, and is recognised by the
// bytes each format begins with.
TEST_F(FitRunner, ThePlotIsWrittenInTheFormatItsNameAsksFor) {
  const std::string data = File("line.dat", kLine);
  // magic is a std::string so that its size can say how many bytes of the file to compare.
  struct Format { const char* name; std::string magic; };
  const Format formats[] = {
      {"fit.svg", "<?xml"}, {"fit.SVG", "<?xml"}, {"fit.png", "\x89PNG\r\n\x1a\n"},
      {"fit.pdf", "%PDF-"},
  };
  for (const Format& format : formats) {
    SCOPED_TRACE(format.name);
    const Outcome outcome = Run({"fit", data, "--model", "line", "--start", "1,1", "--plot",
                                 Path(format.name)});
    ASSERT_EQ(outcome.status, cli::kExitConverged) << outcome.err;
    const std::string bytes = ReadWhole(Path(format.name));
    EXPECT_EQ(bytes.substr(0, format.magic.size()), format.magic);
    // The first bytes alone would also be there in a file that was begun and not finished; a real
    // drawing of the points and the curve is longer than this.
    EXPECT_GT(bytes.size(), 1000u);
  }
}

// The curve file has one table for two kinds of rows: first the data points with all six fields,
// then the curve's points, of which only x and the fit are filled in.
TEST_F(FitRunner, TheCurveFileHoldsEveryPointThenTheCurve) {
  // y = 2x + 1 exactly, without sigmas: residuals 0, sigma 1.
  const std::string data = File("exact.dat", "1 3\n2 5\n4 9\n");
  const std::string curve = Path("curve.csv");
  // Starts away from the solution, at intercept 0, so the values in the file come from the fit and
  // not from the start values.
  const Outcome outcome = Run({"fit", data, "--model", "line", "--start", "1,0", "--curve", curve,
                               "--curve-points", "4"});
  ASSERT_EQ(outcome.status, cli::kExitConverged) << outcome.err;
  std::istringstream rows(ReadWhole(curve));
  std::vector<std::string> lines;
  for (std::string row; std::getline(rows, row);) lines.push_back(row);
  // One header, three points and four curve rows, as many as --curve-points asked for.
  ASSERT_EQ(lines.size(), 1u + 3u + 4u);
  EXPECT_EQ(lines[0], "x,y,sigma,fit,residual,normalised_residual");
  EXPECT_EQ(lines[3].substr(0, 6), "4,9,1,");  // the last point: x, y, sigma 1, then the fit
  // The first six characters are the ones just compared; stod reads the fit behind them and stops
  // at the next comma. The fit is compared as a number because it may differ from 9 by a rounding.
  EXPECT_NEAR(std::stod(lines[3].substr(6)), 9.0, 1e-9) << lines[3];
  // Curve rows at 1, 2, 3, 4 (evenly over the data's range), the rest empty.
  const char* curve_rows[] = {"1,,,3,,", "2,,,5,,", "3,,,7,,", "4,,,9,,"};
  for (int k = 0; k < 4; ++k) {
    // Rows 0 to 3 are the header and the three points, so the curve begins at row 4.
    const std::string& row = lines[4 + static_cast<std::size_t>(k)];
    const std::string expected = curve_rows[k];
    // Only x is compared as text. Four points spread evenly over 1 to 4 fall on whole numbers,
    // which are printed without decimals.
    EXPECT_EQ(row.substr(0, row.find(',')), expected.substr(0, expected.find(','))) << row;
    // Five commas make six fields, so the empty ones are written out and the columns stay in
    // place.
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), 5) << row;
    // Three commas in a row stand for the empty y and sigma, and the fit begins right after them.
    // For k = 2, x is 3 and the expected fit 2 * 3 + 1 = 7.
    EXPECT_NEAR(std::stod(row.substr(row.find(",,,") + 3)), 2.0 * (k + 1) + 1.0, 1e-9) << row;
  }
}

// One model written as an expression, with data that it can match exactly.
struct ExpressionCurve {
  const char* name;
  const char* data;  // y exactly the model's at its parameters
  const char* model;
  const char* start;
  // One value per curve row, so its size has to agree with the number given to --curve-points
  // below.
  std::vector<double> curve;  // the curve rows' fit; empty: the rows have none
};

// The fit column is the expression's, not that of the default model (the
// straight line, which the curve file once evaluated for every expression).
TEST_F(FitRunner, TheCurveFileOfAnExpressionHoldsTheExpressionsValues) {
  // The first case lies on 2x^2 + 1, which gives 3, 9 and 19 at x = 1, 2, 3. A straight line could
  // not pass through these points, so a fit column taken from the wrong model would be noticed.
  const ExpressionCurve cases[] = {
      {"one variable", "x y\n1 3\n2 9\n3 19\n", "a*x^2 + c", "a=1,c=0", {3.0, 9.0, 19.0}},
      // Of several variables: no curve over x alone, so the curve rows' fit is empty.
      {"two variables", "x w y\n1 0 2\n2 1 7\n3 0 6\n4 1 11\n", "a*x + b*w", "a=1,b=1", {}},
  };
  for (const ExpressionCurve& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases use the same two file names; the second one overwrites the files of the first.
    const std::string data = File("exact.dat", c.data);
    const std::string curve = Path("curve.csv");
    const Outcome outcome = Run({"fit", data, "--model", c.model, "--start", c.start, "--curve", curve,
                                 "--curve-points", "3"});
    ASSERT_EQ(outcome.status, cli::kExitConverged) << outcome.err;
    std::istringstream rows(ReadWhole(curve));
    std::vector<std::vector<std::string>> table;
    for (std::string row; std::getline(rows, row);) {
      // Starts with one empty field, and each comma opens another. A row that ends in commas
      // therefore keeps its empty last fields, which splitting with getline would drop.
      std::vector<std::string> fields(1);
      for (const char ch : row) {
        if (ch == ',') {
          fields.emplace_back();
        } else {
          fields.back().push_back(ch);
        }
      }
      table.push_back(fields);
    }
    // The lines of the data less its header: 4 - 1 = 3 points in the first case and 5 - 1 = 4 in
    // the second.
    const std::size_t points = static_cast<std::size_t>(std::count(c.data, c.data + std::strlen(c.data), '\n')) - 1;
    // Fatal, since the loops below index the rows up to this number.
    ASSERT_EQ(table.size(), 1 + points + 3);
    for (std::size_t i = 1; i <= points; ++i) {
      // Column 1 is y and column 3 is the fit. The data can be matched exactly, so the two may
      // differ only by what the iteration and the printing leave.
      EXPECT_NEAR(std::stod(table[i][3]), std::stod(table[i][1]), 1e-9) << "point " << i;  // fit = y
    }
    for (std::size_t k = 0; k < 3; ++k) {
      // The curve rows follow the header and the points, hence the offset of 1 + points.
      const std::string& fit = table[1 + points + k][3];
      if (c.curve.empty()) {
        EXPECT_EQ(fit, "") << "curve row " << k;
      } else {
        // Tested before the conversion, because stod throws on an empty string and would end the
        // test without naming the row.
        ASSERT_FALSE(fit.empty()) << "curve row " << k;
        EXPECT_NEAR(std::stod(fit), c.curve[k], 1e-9) << "curve row " << k;
      }
    }
  }
}

}  // namespace
