// The lane kernels of this processor: none where it lacks the instructions
// they are built for; otherwise each family's file names its own.
#include "indicators/lanes.h"

#include "indicators/lanes_families.h"
#include "indicators/lanes_simd.h"

namespace indicators {

LaneKernels& lane_kernels()
{
    static LaneKernels kernels = [] {
        LaneKernels k;
#if defined(KEL_LANES_AVX512)
        if (!lanes_supported()) return k;
#else
        return k;
#endif
        averages_lane_kernels(k);
        rsi_lane_kernels(k);
        cci_lane_kernels(k);
        dirmove_lane_kernels(k);
        return k;
    }();
    return kernels;
}

}  // namespace indicators
