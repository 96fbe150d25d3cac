// The loops of a plan compiled for AVX2 (this file alone is built with
// -mavx2): 4 lanes to a vector where the baseline has 2, the same operations
// on each. Runs only where the processor has AVX2 (Workspace::RunPlan).
#include "expr/plan_kernels.h"

namespace tarnex::expr {

void RunBlockAvx2(const BlockRun& block, int count, const double* const* columns,
                  const double* p, bool with_gradient) {
  kernels::RunOnLanes(block, count, columns, p, with_gradient);
}

}  // namespace tarnex::expr
