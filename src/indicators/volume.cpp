// Volume and price indicators: mp, ad, co, obv, pvi, nvi and vol.  co and vol
// are built on the exponential average and the rate of change.
#include <cstring>

#include "indicators/indicators.h"
#include "machine/machine.h"

namespace indicators {

using LD = long double;

static void copy(float* to, const float* from, int32_t N)
{
    if (N > 0) std::memcpy(to, from, static_cast<size_t>(N) * sizeof(float));
}

float mp()
{
    static constexpr float two = 2.0f;
    int32_t N = active_length();
    for (int32_t i = 0; i < N; ++i) run.p[i] = store((LD(run.h[i]) + run.l[i]) / two);
    return last_of(run.p, N);
}

// A quote whose high equals its low sets the line to 0; accumulation goes on
// from there.
float ad()
{
    int32_t N = active_length();
    const float* h = run.h;
    const float* l = run.l;
    const float* c = run.c;
    const float* v = run.v;
    float* p = run.p;
    float T = 0;
    for (int32_t i = 0; i < N; ++i) {
        LD range = LD(h[i]) - l[i];
        if (range != 0) p[i] = store(((LD(c[i]) - l[i]) - (LD(h[i]) - c[i])) / range * v[i] + T);
        else p[i] = 0;
        T = p[i];
    }
    return last_of(run.p, N);
}

float co()
{
    int32_t N = active_length();
    float* p = run.p;
    float* A = get_iarray(N);
    float* B = get_iarray(N);
    ad();
    copy(A, p, N);
    mov_into(B, A, N, 3, 'E');
    mov_into(p, A, N, 10, 'E');
    for (int32_t i = 0; i < N; ++i) p[i] = store(LD(B[i]) - p[i]);
    raise_look_back(10);
    free_iarray(B);
    free_iarray(A);
    return last_of(run.p, N);
}

float obv()
{
    int32_t N = active_length();
    const float* c = run.c;
    const float* v = run.v;
    float* p = run.p;
    if (N > 0) p[0] = 0;
    float T = 0;
    for (int32_t i = 1; i < N; ++i) {
        float d = store(LD(c[i]) - c[i - 1]);
        if (d > 0) T = store(LD(T) + v[i]);
        if (d < 0) T = store(LD(T) - v[i]);
        p[i] = T;
    }
    return last_of(run.p, N);
}

// pvi (sign +1) moves on quotes whose volume rose, nvi (sign -1) on quotes
// whose volume fell, by the relative change of the close.  A previous close
// of 0 leaves the index unchanged.
static float volume_index(int sign)
{
    int32_t N = active_length();
    const float* c = run.c;
    const float* v = run.v;
    float* p = run.p;
    float X = 1000.0f;
    if (N > 0) p[0] = X;
    for (int32_t i = 1; i < N; ++i) {
        float dv = store(LD(v[i]) - v[i - 1]);
        if (sign * dv > 0 && c[i - 1] != 0) {
            float r = store(LD(c[i]) - c[i - 1]);
            X = store(LD(X) + LD(r) / c[i - 1] * X);
        }
        p[i] = X;
    }
    return last_of(run.p, N);
}

float pvi()
{
    return volume_index(+1);
}

float nvi()
{
    return volume_index(-1);
}

// The percentage change of the na-quote exponential average of the daily
// range against its value nr quotes earlier.
float vol(int16_t na, int16_t nr)
{
    int32_t N = active_length();
    float* p = run.p;
    if (na < 1 || nr < 1) return zero_result(p, N);
    float* D = get_iarray(N);
    for (int32_t i = 0; i < N; ++i) D[i] = store(LD(run.h[i]) - run.l[i]);
    mov_into(p, D, N, na, 'E');
    copy(D, p, N);
    roc_into(p, D, N, nr, '%');
    free_iarray(D);
    return last_of(run.p, N);
}

}  // namespace indicators
