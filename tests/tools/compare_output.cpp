// Compares a program's output with a reference, token by token: numbers within a
// relative tolerance, every other token exactly. Usage: compare_output OUT REF [TOL]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Splits both files into tokens at whitespace and walks them side by side, so spacing and line
// breaks never count as differences. A pair in which both tokens are complete numbers is compared
// within a relative tolerance, any other pair as text. The exit status carries the verdict: 0 for
// a match, 1 for the first mismatch or unequal token counts, 2 for too few arguments.
std::vector<std::string> Tokens(const char* path) {
  std::ifstream in(path);
  std::vector<std::string> tokens;
  std::string token;
  while (in >> token) tokens.push_back(token);
  return tokens;
}

bool AsNumber(const std::string& token, double& value) {
  std::istringstream in(token);
  in.imbue(std::locale::classic());
  in >> value;
  // Reaching the end means the number used up the whole token: "12" is a number, "12abc" is text.
  return !in.fail() && in.eof();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: compare_output OUTPUT REFERENCE [TOLERANCE]\n";
    return 2;
  }
  const double tolerance = argc > 3 ? std::atof(argv[3]) : 1e-6;
  const std::vector<std::string> output = Tokens(argv[1]);
  const std::vector<std::string> reference = Tokens(argv[2]);
  if (output.size() != reference.size()) {
    std::cerr << "output has " << output.size() << " tokens, the reference " << reference.size()
              << "\n";
    return 1;
  }
  for (std::size_t i = 0; i < output.size(); ++i) {
    double got = 0.0;
    double want = 0.0;
    const bool numbers = AsNumber(output[i], got) && AsNumber(reference[i], want);
    // The tolerance scales with the reference: at 1e-6, a reference of 200 allows a difference of
    // 0.0002.
    const bool same = numbers ? std::abs(got - want) <= tolerance * std::max(std::abs(want), 1e-300)
                              : output[i] == reference[i];
    if (!same) {
      std::cerr << "token " << i + 1 << ": output \"" << output[i] << "\", reference \""
                << reference[i] << "\"\n";
      return 1;
    }
  }
  return 0;
}
