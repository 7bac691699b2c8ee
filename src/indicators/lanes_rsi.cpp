// The rsi family's lane kernels (none yet: the built-in computes every lane).
#include "indicators/lanes_families.h"

namespace indicators {

void rsi_lane_kernels(LaneKernels&) {}

}  // namespace indicators
