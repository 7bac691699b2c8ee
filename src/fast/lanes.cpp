// The lane kernels of this processor: each family's are built for every
// target of the dispatch (foreach_target.h) but SSE4 and SSSE3, whose float
// vectors do not hold eight lanes, and the table takes the best target the
// processor runs (none without AVX2), or the one KEL_LANES_TARGET names.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fast/lanes.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>

#include <cpuid.h>
#include <strings.h>

#include "fast/fast.h"
#include "fast/lanes.h"
#include "fast/lanes_families.h"
#include "fast/lanes_hwy.h"
#include "fast/lanes_simd.h"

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

namespace {

// Whether this processor has the instructions Highway builds a target
// for (its HWY_TARGET_STR): checked here rather than by libhwy, whose
// library would time its timer each time kel starts.
bool has_avx2()
{
    // pclmul, aes and f16c from cpuid itself: not every compiler's
    // __builtin_cpu_supports knows them.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const unsigned wanted = bit_PCLMUL | bit_AES | bit_F16C;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & wanted) != wanted) return false;
    __builtin_cpu_init();   // the table may be filled before the constructors that set the features up
    return __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma");
}

bool has_avx512()
{
    return has_avx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
}

struct LaneTarget {
    const char* name;
    bool (*runs)();
    void (*fill)(LaneKernels&);
};

// The targets of the dispatch, best first.
constexpr LaneTarget lane_targets[] = {
#if HWY_TARGETS & HWY_AVX3
    {"avx512", has_avx512, N_AVX3::fill_lane_kernels},
#endif
#if HWY_TARGETS & HWY_AVX2
    {"avx2", has_avx2, N_AVX2::fill_lane_kernels},
#endif
    {"", nullptr, nullptr},   // none named, so that the table is never empty
};

// The kernels still written for AVX-512 alone, beside the target's.
void with_avx512_kernels(LaneKernels& k)
{
#if defined(KEL_LANES_AVX512)
    cci_lane_kernels(k);
    dirmove_lane_kernels(k);
#else
    (void)k;
#endif
}

// The row of the target named ("": the best), where this processor runs it.
const LaneTarget* target_named(const char* name)
{
    for (const LaneTarget& t : lane_targets)
        if (t.runs && (!*name || strcasecmp(t.name, name) == 0)) {
            if (t.runs()) return &t;
            if (*name) return nullptr;
        }
    return nullptr;
}

}  // namespace

LaneKernels lane_kernels_on(const char* name)
{
    LaneKernels k;
    if (const LaneTarget* t = target_named(name ? name : "")) {
        t->fill(k);
        if (t->runs == has_avx512) with_avx512_kernels(k);
    }
    return k;
}

LaneKernels& lane_kernels()
{
    static LaneKernels kernels = lane_kernels_on("");
    return kernels;
}

}  // namespace indicators

bool take_lanes_target(const char* target)
{
    indicators::lane_kernels() = indicators::lane_kernels_on(target);
    return indicators::lane_kernels().mov_simple != nullptr;   // every target has the averages' kernels
}
#endif  // HWY_ONCE
