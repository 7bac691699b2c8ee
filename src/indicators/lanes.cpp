// The lane kernels of this processor: each family's file names its own.
#include "indicators/lanes.h"

#include "indicators/lanes_families.h"

namespace indicators {

LaneKernels& lane_kernels()
{
    static LaneKernels kernels = [] {
        LaneKernels k;
        averages_lane_kernels(k);
        rsi_lane_kernels(k);
        cci_lane_kernels(k);
        dirmove_lane_kernels(k);
        return k;
    }();
    return kernels;
}

}  // namespace indicators
