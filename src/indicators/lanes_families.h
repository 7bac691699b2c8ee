// Each family's lane kernels, set into the table where this processor and
// build have them (lanes.cpp calls these once).
#pragma once
#include "indicators/lanes.h"

namespace indicators {

void averages_lane_kernels(LaneKernels& k);   // mov_simple, mov_exponential, macd (lanes_averages.cpp)
void rsi_lane_kernels(LaneKernels& k);        // rsi (lanes_rsi.cpp)
void cci_lane_kernels(LaneKernels& k);        // cci (lanes_cci.cpp)
void dirmove_lane_kernels(LaneKernels& k);    // adx (lanes_dirmove.cpp)

}  // namespace indicators
