// The families' lane kernels still written for AVX-512 alone, set into the
// table where this processor and build have them (lanes.cpp calls these
// once, beside the target's own kernels of lanes_hwy.h).
#pragma once
#include "fast/lanes.h"

namespace indicators {

void cci_lane_kernels(LaneKernels& k);        // cci (lanes_cci.cpp)
void dirmove_lane_kernels(LaneKernels& k);    // adx (lanes_dirmove.cpp)

}  // namespace indicators
