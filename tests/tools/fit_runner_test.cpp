// Tests of the tool's commands, driven through the argument parser and the
// runner with strings: bad input of every kind, reports, JSON, plots, several
// files at once and `check`.
#include "cli/fit_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/arguments.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class FitRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() /
                 ("tarnex-runner-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  std::string File(const std::string& name, const std::string& content) {
    const fs::path path = directory_ / name;
    std::ofstream(path) << content;
    return path.string();
  }
  std::string Path(const std::string& name) const { return (directory_ / name).string(); }

  static Outcome Run(const std::vector<std::string>& words, const std::string& input = "") {
    const std::vector<std::string_view> args(words.begin(), words.end());
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    std::optional<cli::Options> options = cli::ParseArguments(args, err);
    const int status = options ? cli::Run(*options, in, out, err) : cli::kExitUsage;
    return {status, out.str(), err.str()};
  }

  static int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  fs::path directory_;
};

constexpr const char* kLine =
    "x y sigma\n0 1.1 0.1\n1 2.95 0.1\n2 5.05 0.2\n3 7.02 0.2\n4 8.9 0.3\n5 11.1 0.3\n";

struct BadInput {
  const char* name;
  std::vector<std::string> words;  // "@name" is replaced by the path of a file in the directory
  const char* stderr_part;
};

TEST_F(FitRunner, BadInputGivesOneClearLineAndStatusTwoAndNoFile) {
  File("good.dat", kLine);
  File("empty.dat", "");
  File("text.dat", "1 2\n3 oops\n");
  File("narrow.dat", "1 2 3\n4 5\n");
  File("zero_sigma.dat", "1 2 0.5\n2 3 0.5\n3 4 0\n");
  fs::create_directories(directory_ / "adirectory");
  const std::vector<std::string> line = {"--model", "line", "--start", "1,1"};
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
       "the expression has 1 parameter (spline) but 2 starting values given"},
      {"no starting values", {"fit", "@good.dat", "--model", "line"}, "--start"},
      {"a starting value that is no number", {"fit", "@good.dat", "--model", "line", "--start", "1,x"},
       "--start: \"x\" is not a number"},
      {"formula model without formula", {"fit", "@good.dat", "--model", "formula", "--start", "1"},
       "needs --formula"},
      {"unknown option", {"fit", "@good.dat", "--model", "line", "--start", "1,1", "--colour"}, "--colour"},
      {"no command", {}, "tarnex"},
      {"fixed parameter out of range", {"fit", "@good.dat", "--model", "line", "--start", "1,1", "--fix", "3"},
       "fixed parameter 3 does not exist"},
      {"bad columns", {"fit", "@good.dat", "--model", "line", "--start", "1,1", "--columns", "1"},
       "--columns takes two or three"},
      {"check: syntax error", {"check", "--formula", "p[1]*-2"}, "operator after another operator"},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words;
    for (const std::string& word : c.words) words.push_back(word[0] == '@' ? Path(word.substr(1)) : word);
    const Outcome outcome = Run(words);
    EXPECT_EQ(outcome.status, cli::kExitUsage);
    EXPECT_EQ(Lines(outcome.err), 1) << outcome.err;
    EXPECT_EQ(outcome.err.rfind("tarnex: ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find(c.stderr_part), std::string::npos) << outcome.err;
  }
  // Nothing was written, not even a temporary file.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(directory_)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"adirectory", "empty.dat", "good.dat", "narrow.dat",
                                            "text.dat", "zero_sigma.dat"}));
}

TEST_F(FitRunner, AConvergedFitReportsAndExitsZero) {
  const std::string data = File("line.dat", kLine);
  const Outcome outcome = Run({"fit", data, "--model", "line", "--start", "1,1"});
  EXPECT_EQ(outcome.status, cli::kExitConverged);
  EXPECT_EQ(outcome.err, "");
  for (const char* part : {"status              converged", "points              6",
                           "degrees of freedom  4", "chi-square          1.249110318",
                           "p[1]          1.983864303      0.04506", "correlation"}) {
    EXPECT_NE(outcome.out.find(part), std::string::npos) << part << "\n" << outcome.out;
  }
}

TEST_F(FitRunner, JsonHoldsTheResultWithItsKeys) {
  const std::string data = File("line.dat", kLine);
  const Outcome outcome = Run({"fit", data, "--model", "formula", "--formula",
                               "P(1)*ASIG(1)+P(2)", "--start", "1,0", "--fix", "2", "--json"});
  ASSERT_EQ(outcome.status, cli::kExitConverged) << outcome.err;
  const nlohmann::json json = nlohmann::json::parse(outcome.out);
  for (const char* key : {"parameters", "chi_square", "reduced_chi_square", "dof", "iterations",
                          "converged", "termination", "covariance", "formula"}) {
    EXPECT_TRUE(json.contains(key)) << key;
  }
  EXPECT_EQ(json["formula"], "p[1]*asig[1]+p[2]");
  EXPECT_EQ(json["converged"], true);
  EXPECT_EQ(json["dof"], 5);
  ASSERT_EQ(json["parameters"].size(), 2u);
  EXPECT_EQ(json["parameters"][1]["index"], 2);
  EXPECT_EQ(json["parameters"][1]["fixed"], true);
  EXPECT_EQ(json["parameters"][1]["value"], 0.0);
  EXPECT_EQ(json["covariance"].size(), 2u);
  EXPECT_EQ(json["covariance"][0].size(), 2u);
}

TEST_F(FitRunner, AFitThatStopsWithoutConvergingExitsOne) {
  const std::string data = File("line.dat", kLine);
  const Outcome outcome =
      Run({"fit", data, "--model", "line", "--start", "1,1", "--max-iterations", "1"});
  EXPECT_EQ(outcome.status, cli::kExitNotConverged);
  EXPECT_EQ(Lines(outcome.err), 1);
  EXPECT_NE(outcome.err.find("did not converge: the iteration limit"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.out.find("NOT CONVERGED"), std::string::npos);
}

TEST_F(FitRunner, SeveralFilesAreFittedInTheirOrder) {
  std::vector<std::string> words = {"fit"};
  for (int k = 0; k < 7; ++k) {
    std::ostringstream text;
    for (int i = 0; i < 6; ++i) text << i << " " << (k + 1) * i + 0.01 * (i % 2) << "\n";
    words.push_back(File("f" + std::to_string(k) + ".dat", text.str()));
  }
  words.push_back(Path("missing.dat"));
  for (const char* word : {"--model", "line", "--start", "1,1", "--jobs", "3", "--json"}) {
    words.push_back(word);
  }
  const Outcome outcome = Run(words);
  EXPECT_EQ(outcome.status, cli::kExitUsage);  // the missing file
  EXPECT_EQ(Lines(outcome.err), 1);
  const nlohmann::json json = nlohmann::json::parse(outcome.out);
  ASSERT_EQ(json.size(), 8u);
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(json[k]["file"], words[static_cast<std::size_t>(k) + 1]);
    EXPECT_NEAR(json[k]["parameters"][0]["value"].get<double>(), k + 1, 0.01);
  }
  EXPECT_EQ(json[7]["termination"], "invalid_input");
}

TEST_F(FitRunner, ThePlotIsAWholeSvgFile) {
  const std::string data = File("line.dat", kLine);
  const std::string plot = Path("fit.svg");
  const Outcome outcome = Run({"fit", data, "--model", "line", "--start", "1,1", "--plot", plot});
  ASSERT_EQ(outcome.status, cli::kExitConverged) << outcome.err;
  std::ifstream in(plot);
  const std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("<path d=\"M"), std::string::npos);       // the curve
  EXPECT_NE(svg.find("(y - fit) / sigma"), std::string::npos);  // the residual panel
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

TEST_F(FitRunner, DataCanComeFromStandardInput) {
  const Outcome outcome = Run({"fit", "-", "--model", "line", "--start", "1,1"}, kLine);
  EXPECT_EQ(outcome.status, cli::kExitConverged) << outcome.err;
  EXPECT_NE(outcome.out.find("tarnex fit of <stdin>"), std::string::npos);
}

TEST_F(FitRunner, CheckFormulaShowsHowAFormulaIsRead) {
  const Outcome outcome = Run({"check", "--formula", "P(1)+P(2)*ASIG(1)"});
  EXPECT_EQ(outcome.status, cli::kExitConverged);
  EXPECT_NE(outcome.out.find("normalised  p[1]+p[2]*asig[1]"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("reads as    ((p[1]+p[2])*asig[1])"), std::string::npos) << outcome.out;

  // At x = 5 and p = (2, 3), left to right: (2 + 3) * 5.
  const Outcome probed = Run({"check", "--formula", "P(1)+P(2)*ASIG(1)", "--start", "2,3", "--x", "5"});
  EXPECT_NE(probed.out.find("value       25 at x = 5, p = (2, 3)"), std::string::npos)
      << probed.out;
  // Given values fix the parameter count, as in a fit: p[3] of two is no parameter.
  const Outcome beyond = Run({"check", "--formula", "p[3]", "--start", "2,3"});
  EXPECT_EQ(beyond.status, cli::kExitUsage);
  EXPECT_NE(beyond.out.find("error       code 14"), std::string::npos) << beyond.out;

  const Outcome failing = Run({"check", "--formula", "[p[1]2]"});
  EXPECT_EQ(failing.status, cli::kExitUsage);
  EXPECT_NE(failing.out.find("error       code 13"), std::string::npos) << failing.out;
}

constexpr const char* kDecay =
    "t y s w\n0 4.1 0.1 1\n1 2.6 0.1 0\n2 1.9 0.1 1\n3 1.45 0.1 0\n4 1.3 0.1 1\n5 1.2 0.1 0\n";

TEST_F(FitRunner, FitsAnExpressionWithStartsByNameOrPositionNamingEachParameter) {
  const std::string data = File("decay.dat", kDecay);
  const std::string model = File("model.txt", "a*exp(-b*x)\r\n  + c\n");
  const Outcome by_name = Run({"fit", data, "--model", "a*exp(-b*x)+c", "--start", "c=1,a=3,b=1",
                               "--fix", "c", "--json"});
  ASSERT_EQ(by_name.status, cli::kExitConverged) << by_name.err;
  const nlohmann::json json = nlohmann::json::parse(by_name.out);
  EXPECT_EQ(json["model"], "expression");
  EXPECT_EQ(json["reading"], "((a * exp(((-b) * x))) + c)");
  EXPECT_EQ(json["derivatives"], "exact");
  ASSERT_EQ(json["parameters"].size(), 3u);
  EXPECT_EQ(json["parameters"][0]["name"], "a");
  EXPECT_EQ(json["parameters"][2]["name"], "c");
  EXPECT_EQ(json["parameters"][2]["index"], 3);
  EXPECT_EQ(json["parameters"][2]["fixed"], true);
  EXPECT_EQ(json["parameters"][2]["value"], 1.0);
  // The same fit with the model from a file and the values by position.
  const Outcome by_position =
      Run({"fit", data, "--model", "@" + model, "--start", "3,1,1", "--fix", "3", "--json"});
  ASSERT_EQ(by_position.status, cli::kExitConverged) << by_position.err;
  EXPECT_EQ(nlohmann::json::parse(by_position.out)["parameters"], json["parameters"]);
  // The text report names the parameters too, and the plot draws the curve.
  const std::string plot = Path("fit.svg");
  const Outcome report =
      Run({"fit", data, "--model", "a*exp(-b*x)+c", "--start", "3,1,1", "--plot", plot});
  std::ifstream in(plot);
  const std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(svg.find("<path d=\"M"), std::string::npos);
  EXPECT_NE(report.out.find("reads as            ((a * exp(((-b) * x))) + c)"), std::string::npos)
      << report.out;
  EXPECT_NE(report.out.find("\n  b     "), std::string::npos) << report.out;
}

TEST_F(FitRunner, AnExpressionReachesOtherColumnsByHeaderName) {
  const std::string data = File("decay.dat", kDecay);
  const Outcome outcome =
      Run({"fit", data, "--model", "a*exp(-b*t) + d*w + c", "--start", "3,1,0,1", "--json"});
  ASSERT_EQ(outcome.status, cli::kExitConverged) << outcome.err;
  const nlohmann::json json = nlohmann::json::parse(outcome.out);
  EXPECT_EQ(json["parameters"].size(), 4u);  // t and w are columns, not parameters
  EXPECT_EQ(json["parameters"][2]["name"], "d");
}

TEST_F(FitRunner, RefusesExpressionsAndNamesThatDoNotFitWithOneLine) {
  const std::string data = File("decay.dat", kDecay);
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
       "unknown parameter 'b'"},
      {"a missing model file", {"fit", data, "--model", "@" + Path("none.txt"), "--start", "1"},
       "none.txt: cannot be read"},
      {"check: not an expression", {"check", "a*exp(-b*x"}, "check: column 11: ')' expected"},
      {"check: an unknown name", {"check", "a*x", "--start", "b=1"}, "unknown parameter 'b'"},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Run(c.words);
    EXPECT_EQ(outcome.status, cli::kExitUsage);
    EXPECT_EQ(Lines(outcome.err), 1) << outcome.err;
    EXPECT_NE(outcome.err.find(c.stderr_part), std::string::npos) << outcome.err;
  }
}

TEST_F(FitRunner, CheckShowsHowAnExpressionIsRead) {
  const Outcome outcome = Run({"check", "P1^2*t/(P2+t)^2", "--start", "P2=3", "--x", "2",
                               "--variables", "t"});
  EXPECT_EQ(outcome.status, cli::kExitConverged) << outcome.err;
  EXPECT_NE(outcome.out.find("reads as    (((P1^2) * t) / ((P2 + t)^2))"), std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("parameters  P1, P2"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("variables   x, t"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("value       0.0625 at x = 2, P1 = 1, P2 = 3"), std::string::npos)
      << outcome.out;  // t is 1 at the probe

  const Outcome json = Run({"check", "b1*log(x)", "--x", "-1", "--json"});
  EXPECT_EQ(json.status, cli::kExitConverged);
  const nlohmann::json object = nlohmann::json::parse(json.out);
  EXPECT_EQ(object["reading"], "(b1 * log(x))");
  EXPECT_EQ(object["parameters"], nlohmann::json::array({"b1"}));
  EXPECT_EQ(object["variables"], nlohmann::json::array({"x"}));
  EXPECT_TRUE(object["value"].is_null());
  EXPECT_EQ(object["error"], "the value is not finite there");
}

TEST_F(FitRunner, HelpIsShownAndExitsZero) {
  const Outcome outcome = Run({"fit", "--help"});
  EXPECT_EQ(outcome.status, cli::kExitConverged);
  EXPECT_NE(outcome.out.find("--model"), std::string::npos);
}

}  // namespace
