// Random draws that are the same with every standard library. The engines'
// sequences are fixed by the standard, the distributions' algorithms are not:
// every draw here is a fixed mapping of std::mt19937_64's raw output.
#ifndef TARNEX_TESTS_SUPPORT_RANDOM_H_
#define TARNEX_TESTS_SUPPORT_RANDOM_H_

#include <cstddef>
#include <cstdint>
#include <random>

namespace tarnex::test_support {

class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}

  // 0 to n - 1, by plain remainder (its slight bias does not matter here).
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(engine_() % n); }
  bool OneIn(std::size_t n) { return Below(n) == 0; }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }
  // A double in [low, high): the top 53 bits of a draw as a fraction.
  double Between(double low, double high) {
    const double fraction = static_cast<double>(engine_() >> 11) * 0x1.0p-53;
    return low + (high - low) * fraction;
  }

 private:
  std::mt19937_64 engine_;
};

}  // namespace tarnex::test_support

#endif  // TARNEX_TESTS_SUPPORT_RANDOM_H_
