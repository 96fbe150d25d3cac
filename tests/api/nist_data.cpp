// Reading the NIST StRD files: lines "b1 = start1 start2 value deviation", a line
// "Residual Sum of Squares: value", and the data, y then x, after "Data:  y  x".
#include "nist_data.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <locale>
#include <sstream>

namespace tarnex_test {
namespace {

// Turns a certified-data file into a Certified record line by line, and scores how closely a
// number agrees with it. ReadCertified looks at the first word of each line to choose a reader,
// until the data heading sends all later lines to ReadDataLine. Words gives each stream the
// classic locale, so a decimal point reads the same under any global locale.
std::istringstream Words(const std::string& text) {
  std::istringstream words(text);
  words.imbue(std::locale::classic());
  return words;
}

void ReadDataLine(const std::string& line, Certified& c) {
  double y = 0.0;
  double x = 0.0;
  std::istringstream values = Words(line);
  // Both numbers must parse before either is stored, which skips blank lines and keeps x and y
  // equally long.
  if (values >> y >> x) {
    c.y.push_back(y);
    c.x.push_back(x);
  }
}

void ReadParameterLine(std::istringstream& words, Certified& c) {
  std::string equals;
  double s1 = 0, s2 = 0, value = 0, deviation = 0;
  // The caller has already taken the name, so the equals sign comes first.
  words >> equals >> s1 >> s2 >> value >> deviation;
  c.start1.push_back(s1);
  c.start2.push_back(s2);
  c.values.push_back(value);
  c.deviations.push_back(deviation);
}

}  // namespace

Certified ReadCertified(const std::string& name) {
  std::ifstream in(std::string(TARNEX_TEST_DATA_DIR) + "/nist/" + name + ".dat");
  Certified c;
  std::string line;
  bool data = false;
  while (std::getline(in, line)) {
    std::istringstream words = Words(line);
    std::string first;
    words >> first;
    if (data) {
      ReadDataLine(line, c);
    } else if (first.size() >= 2 && first[0] == 'b' &&
               std::isdigit(static_cast<unsigned char>(first[1]))) {
      ReadParameterLine(words, c);
    } else if (line.find("Residual Sum of Squares:") != std::string::npos) {
      std::istringstream value = Words(line.substr(line.find(':') + 1));
      value >> c.residual_sum_of_squares;
    } else if (first == "Data:" && line.find(" y ") != std::string::npos &&
               line.find('x') != std::string::npos) {
      data = true;
    }
  }
  return c;
}

double Digits(double computed, double certified) {
  // Equal values return early; with both at 0 the ratio below would be 0/0. Otherwise 2.0002
  // against 2 gives a ratio of 1e-4, so 4 digits.
  if (computed == certified) return 11.0;
  return std::min(11.0, -std::log10(std::abs(computed - certified) / std::abs(certified)));
}

}  // namespace tarnex_test
