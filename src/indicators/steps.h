// Indicator kernels in steps.  A kernel's main loop carries a recurrence
// whose next step waits for the last one, so a call alone is bound by that
// chain's latency; several calls advanced in turns, a few days each, keep
// several chains in flight at once.  Each kernel here is split in three:
//
//   X_begin(s, inputs, N, parameters, outputs)  everything before the main
//       loop (the checks of the period, the zeroed elements, the look-back
//       raised, the warm-up), the state left in s;
//   X_advance(s, to)  the main loop up to day `to`, not included (to >= N:
//       to the end);  a loop that takes two days a pass stops at its last
//       whole pair below `to` unless `to` reaches N, so that any sequence of
//       calls takes exactly the steps of one call to N;
//   X_value(s)  what the built-in returns.
//
// The built-in itself is X_begin, X_advance(s, N), X_value on run's arrays,
// so both ways share every step and give the same bits.  The state holds
// the pointers it was given and its own loop values; the work arrays a
// kernel needs besides its results are the caller's (`*Scratch`), so that
// two calls in turns never share one.  `calls_in_turns` (steps.cpp) runs
// several calls so.
#pragma once
#include <cstdint>
#include <vector>

namespace indicators {

// ---- rsi, mov with S and E, macd (averages.cpp) ----
// The figures of rsi's Wilder average for one n, made once by rsi_begin
// (their meaning is at `Wilder` in averages.cpp).
struct WilderFactors {
    double keep = 0, share = 0;   // (n - 1) / n and 1 / n
    int32_t n = 0;
    long double inv = 0;          // 1 / n as the average is written
    int32_t away = 0;             // which way a tie leaves its midpoint
    int32_t leaves_above = INT32_MAX;
};
// rsi(n) over c into p: i is the next day of the main loop (N once there
// is nothing left to do), U and D the averages of the gains and losses,
// floats kept in double.
struct RsiSteps {
    const float* c = nullptr;
    float* p = nullptr;
    int32_t N = 0, i = 0;
    double U = 0, D = 0;
    WilderFactors w;
};
void rsi_begin(RsiSteps& s, const float* c, int32_t N, int16_t n, float* p);
void rsi_advance(RsiSteps& s, int32_t to);
float rsi_value(const RsiSteps& s);
// mov with 'S' or 'E' (exponential), what mov_into does for them: the
// simple average keeps its window's running total T and its divisor n, the
// exponential one its factors and the average E, a float kept in double.
struct MovSteps {
    const float* a = nullptr;
    float* out = nullptr;
    int32_t N = 0, n = 0, i = 0;   // i the next element of the main loop
    bool exponential = false;
    float divisor = 0, T = 0;
    float alpha = 0, beta = 0;
    double E = 0;
};
void mov_begin(MovSteps& s, const float* a, int32_t N, int16_t n, bool exponential, float* out);
void mov_advance(MovSteps& s, int32_t to);
float mov_value(const MovSteps& s);
// macd over c into p and p1: the fast and slow averages F and S and the
// signal T, floats kept in double; `moderate` (closes within +-2^100) lets
// the main loop take two days a pass.
struct MacdSteps {
    const float* c = nullptr;
    float *p = nullptr, *p1 = nullptr;
    int32_t N = 0, i = 0;
    bool moderate = false;
    double F = 0, S = 0, T = 0;
};
void macd_begin(MacdSteps& s, const float* c, int32_t N, float* p, float* p1);
void macd_advance(MacdSteps& s, int32_t to);
float macd_value(const MacdSteps& s);

// ---- cci (averages.cpp) ----
// The deviations, the typical prices and the doubles that stand for them
// (or no shortcut), sized by cci_begin to N.
struct CciScratch {
    std::vector<float> deviations, typical;
    std::vector<double> typical_kept;
};
// What cci's main loop reads and writes; `i` is the next day, T and V the
// running totals of the typical prices and of the deviations before it.
struct CciSteps {
    const float *h = nullptr, *l = nullptr, *c = nullptr, *tp = nullptr;
    const double* tq = nullptr;
    float *dev = nullptr, *p = nullptr;
    int32_t N = 0, n = 0;
    float divisor = 1;
    int32_t i = 0;
    float T = 0, V = 0;
    bool moderate = false;   // the typical prices within +-2^100: the fast loop
};
void cci_begin(CciSteps& s, const float* h, const float* l, const float* c, int32_t N, int16_t n, float* p,
               CciScratch& work);
void cci_advance(CciSteps& s, int32_t to);
float cci_value(const CciSteps& s);

// ---- adx (dirmove.cpp) ----
// A day's directional movement of both directions and its true range,
// floats kept in double, with a fourth word of 0 so that a day is one
// 32-byte load for the smoothing of all three at once.
struct DirmoveDay {
    double plus, minus, range, none;
};

struct AdxScratch {   // the days' movements
    std::vector<DirmoveDay> days;
};

// adx_begin leaves the smoothed values of element 2n - 1 (the first one
// the average writes) and the seed average; each adx_advance takes the
// days from `day` on, one at a time.
struct AdxSteps {
    float* p = nullptr;
    const DirmoveDay* days = nullptr;
    int32_t N = 0, n = 0;
    int32_t day = 0;     // the next element of p to write
    bool wide = false;   // the smoothing loop dirmove_kernel chose at begin
    // The smoothed movement of both directions and the range at `day`,
    // floats kept in double, and the wide loop's fourth lane.
    double smoothed[4] = {0, 0, 0, 1};
    double average = 0;   // the average index, a float kept in double
    double keep = 0, share = 0, least = 0, top = 0;   // the smoothing's constants
};
void adx_begin(AdxSteps& s, const float* h, const float* l, const float* c, int32_t N, int16_t n, float* p,
               AdxScratch& work);
void adx_advance(AdxSteps& s, int32_t to);
float adx_value(const AdxSteps& s);

// ---- several calls in turns (steps.cpp) ----

enum class StepKind : uint8_t { RSI, MOV_SIMPLE, MOV_EXPONENTIAL, MACD, CCI, ADX };

// One call: its kind and period (macd has none), the array a mov averages,
// the arrays it writes (p; p1 for macd) N elements long, and, once
// computed, its value and the look-back it raises.
struct StepCall {
    StepKind kind = StepKind::RSI;
    int16_t n = 0;
    const float* a = nullptr;
    float* p = nullptr;
    float* p1 = nullptr;
    float value = 0;
    int32_t look_back = 0;
};

// Computes the calls over run's h, l, c and the first N quotes, their main
// loops advanced in turns a few days at a time.  run.look_back is left as
// it was: each call's raise is in its look_back.
void calls_in_turns(StepCall* calls, int count, int32_t N);

}  // namespace indicators
