// The lane kernels of this processor: each family's kernels are built for
// every target of the dispatch (foreach_target.h) and the table takes the
// best target the processor runs, or the one KEL_LANES_TARGET names.
// Targets narrower than 256 bits (SSE4, SSSE3) are not built: eight lanes
// do not fit their float vectors, and a processor without AVX2 has no
// table at all (its calls are computed one security at a time).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "indicators/lanes.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>

#include <strings.h>

#include "indicators/lanes.h"
#include "indicators/lanes_families.h"
#include "indicators/lanes_hwy.h"
#include "indicators/lanes_simd.h"

HWY_BEFORE_NAMESPACE();
namespace indicators {
namespace HWY_NAMESPACE {

void fill_lane_kernels(LaneKernels& k)
{
    averages_lane_kernels(k);
    rsi_lane_kernels(k);
}

}  // namespace HWY_NAMESPACE
}  // namespace indicators
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace indicators {

HWY_EXPORT(fill_lane_kernels);

namespace {

struct LaneTarget {
    const char* name;
    int64_t target;
    void (*fill)(LaneKernels&);
};

// The targets a name may force, best first.
constexpr LaneTarget lane_targets[] = {
#if HWY_TARGETS & HWY_AVX3
    {"avx512", HWY_AVX3, N_AVX3::fill_lane_kernels},
#endif
#if HWY_TARGETS & HWY_AVX2
    {"avx2", HWY_AVX2, N_AVX2::fill_lane_kernels},
#endif
    {"", 0, nullptr},   // none named, so that the table is never empty
};

// The kernels still written for AVX-512 alone, beside the target's.
void with_avx512_kernels(LaneKernels& k)
{
#if defined(KEL_LANES_AVX512)
    if (!lanes_supported()) return;
    cci_lane_kernels(k);
    dirmove_lane_kernels(k);
#else
    (void)k;
#endif
}

// The row of the target named, where this processor runs it.
const LaneTarget* target_named(const char* name)
{
    for (const LaneTarget& t : lane_targets)
        if (strcasecmp(t.name, name) == 0) return (hwy::SupportedTargets() & t.target) ? &t : nullptr;
    return nullptr;
}

}  // namespace

const char* lane_target_of(const char* name)
{
    const LaneTarget* t = target_named(name);
    return t ? t->name : nullptr;
}

LaneKernels lane_kernels_on(const char* name)
{
    LaneKernels k;
    if (!name || !*name) {
        HWY_DYNAMIC_DISPATCH(fill_lane_kernels)(k);
        if (hwy::SupportedTargets() & HWY_AVX3) with_avx512_kernels(k);
    } else if (const LaneTarget* t = target_named(name)) {
        t->fill(k);
        if (t->target == HWY_AVX3) with_avx512_kernels(k);
    }
    return k;
}

LaneKernels& lane_kernels()
{
    static LaneKernels kernels = lane_kernels_on("");
    return kernels;
}

}  // namespace indicators
#endif  // HWY_ONCE
