// The comma-separated numbers that the bench/python tools take on their
// command lines ("1,0.5,2"), as doubles.
#ifndef TARNEX_BENCH_PYTHON_NUMBER_LIST_H_
#define TARNEX_BENCH_PYTHON_NUMBER_LIST_H_

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace bench_python {

inline std::vector<double> Numbers(const std::string& list) {
  std::vector<double> values;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) values.push_back(std::strtod(item.c_str(), nullptr));
  return values;
}

}  // namespace bench_python

#endif  // TARNEX_BENCH_PYTHON_NUMBER_LIST_H_
