// VLINS and VLDEL. Insertion moves entries downwards from the top end, removal
// upwards from the gap, so no entry is overwritten before it has moved.
#include "formula/value_list.h"

#include <cstddef>

namespace tarnex::formula {
namespace {

constexpr int32_t kLast = static_cast<int32_t>(kValueListSize) - 1;

constexpr bool InList(int32_t k) { return k >= 0 && k <= kLast; }

}  // namespace

void VLINS(ValueList& list, double value, int32_t k) {
  if (!InList(k)) return;
  for (int32_t i = kLast; i >= k + 1; --i) {
    list[static_cast<std::size_t>(i)] = list[static_cast<std::size_t>(i - 1)];
  }
  list[static_cast<std::size_t>(k)] = value;
}

void VLDEL(ValueList& list, double& value, int32_t k) {
  if (!InList(k)) {
    value = 0.0;
    return;
  }
  value = list[static_cast<std::size_t>(k)];
  for (int32_t i = k + 1; i <= kLast; ++i) {
    list[static_cast<std::size_t>(i - 1)] = list[static_cast<std::size_t>(i)];
  }
}

}  // namespace tarnex::formula
