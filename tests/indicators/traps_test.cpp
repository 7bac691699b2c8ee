// Every built-in over data full of zeros, flat stretches and extremes, with
// the floating-point traps that kel runs scripts under switched on: no zero
// divisor or overflow may reach them, and no flag may be left raised.
#include <cfenv>
#include <cmath>
#include <functional>
#include <string>

#include "indicator_fixture.h"
#include "indicators/indicators.h"

using namespace indicators;

namespace {

using Vec = std::vector<float>;
constexpr int traps = FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID;

struct Series {
    const char* what;
    Vec h, l, c, v;
    // The product of two extremes (1e60) is beyond the 32-bit range: a real
    // overflow, which kel reports as a math error, not a value of mul.
    bool products_fit = true;
};

Series make(const char* what, int n, const std::function<void(int, float&, float&, float&, float&)>& f)
{
    Series s{what, Vec(n), Vec(n), Vec(n), Vec(n)};
    for (int i = 0; i < n; ++i) f(i, s.h[i], s.l[i], s.c[i], s.v[i]);
    return s;
}

std::vector<Series> all_series()
{
    std::vector<Series> s;
    s.push_back(make("all zeros", 60, [](int, float& h, float& l, float& c, float& v) { h = l = c = v = 0; }));
    s.push_back(make("flat", 60, [](int, float& h, float& l, float& c, float& v) {
        h = l = c = 10;
        v = 500;
    }));
    s.push_back(make("flat stretches", 80, [](int i, float& h, float& l, float& c, float& v) {
        float level = i < 20 ? 0 : i < 45 ? 5 : i < 50 ? 0 : 7;
        h = l = c = level;
        v = i < 30 ? 0 : 100;
        if (i >= 60) h = level + 1;   // a range over a flat close
    }));
    s.push_back(make("zero closes between prices", 60, [](int i, float& h, float& l, float& c, float& v) {
        c = i % 3 == 0 ? 0 : 10 + i;
        h = c + 1;
        l = c;
        v = float(i % 4) * 10;
    }));
    s.push_back(make("extremes", 60, [](int i, float& h, float& l, float& c, float& v) {
        h = 1e30f;
        l = -1e30f;
        c = v = i % 2 ? 1e30f : -1e30f;
        if (i % 5 == 0) h = l = c;
    }));
    s.back().products_fit = false;
    return s;
}

struct Call {
    const char* name;
    std::function<float()> run_it;
};

// Every built-in with arguments that reach its edges: periods 0, negative,
// 1, 2, ordinary, N and past N; real arguments 0 and 2; arrays c and h.
std::vector<Call> all_calls(int N)
{
    static float zero = 0, two = 2, step = 0.02f, max = 0.2f;
    std::vector<Call> calls = {
        {"add", [] { return add(run.c, run.h); }},
        {"sub", [] { return sub(run.c, run.h); }},
        {"mul", [] { return mul(run.c, run.v); }},
        {"div", [] { return indicators::div(run.c, run.l); }},
        {"mulby", [] { return mulby(run.c, &zero); }},
        {"divby 0", [] { return divby(run.c, &zero); }},
        {"divby 2", [] { return divby(run.c, &two); }},
        {"neg", [] { return neg(run.c); }},
        {"cum", [] { return cum(run.c); }},
        {"int", [] { return int_(&run.c[0]); }},
        {"isect", [] { return isect(run.c, run.h); }},
        {"over", [] { return over(run.h, run.c); }},
        {"macd", macd},
        {"macdtrigger", macdtrigger},
        {"mp", mp},
        {"ad", ad},
        {"co", co},
        {"obv", obv},
        {"pvi", pvi},
        {"nvi", nvi},
        {"corrcoef", corrcoef},
        {"sar", [] { return sar(&step, &max); }},
        {"sar 0 0", [] { return sar(&zero, &zero); }},
        {"slope", [] { return slope(run.c); }},
        {"angle", [] { return angle(run.c); }},
        {"linreg all", [] { return linreg(run.c, 0, 0); }},
        {"linreg last 3", [] { return linreg(run.c, -4, 0); }},
        {"linreg nothing", [] { return linreg(run.c, -1, -1); }},
        {"linreg past N", [] { return linreg(run.c, -20000, 20000); }},
    };
    for (int n : {0, -3, 1, 2, 3, 5, 14, N, N + 1}) {
        auto k = static_cast<int16_t>(n);
        auto add_call = [&](const char* name, std::function<float()> f) {
            calls.push_back({name, std::move(f)});
        };
        add_call("sum", [k] { return sum(run.c, k); });
        add_call("hhv", [k] { return hhv(run.c, k); });
        add_call("llv", [k] { return llv(run.c, k); });
        add_call("mid", [k] { return mid(run.c, k); });
        add_call("mov S", [k] { return mov(run.c, k, 'S'); });
        add_call("mov W", [k] { return mov(run.c, k, 'W'); });
        add_call("mov E", [k] { return mov(run.c, k, 'E'); });
        add_call("mo", [k] { return mo(k); });
        add_call("roc %", [k] { return roc(run.c, k, '%'); });
        add_call("roc $", [k] { return roc(run.c, k, '$'); });
        add_call("rsi", [k] { return rsi(k); });
        add_call("stoch", [k] { return stoch(k, 3); });
        add_call("stoch s", [k] { return stoch(3, k); });
        add_call("cci", [k] { return cci(k); });
        add_call("pdi", [k] { return pdi(k); });
        add_call("mdi", [k] { return mdi(k); });
        add_call("dx", [k] { return dx(k); });
        add_call("adx", [k] { return adx(k); });
        add_call("adxr", [k] { return adxr(k); });
        add_call("vol", [k] { return vol(k, k); });
        add_call("linreg from", [k] { return linreg(run.c, k, 0); });
        add_call("linreg to", [k] { return linreg(run.c, 0, k); });
    }
    return calls;
}

// Switches the traps on for one scope and restores the caller's mask.
class TrapsOn {
public:
    TrapsOn() : saved_(fegetexcept())
    {
        std::feclearexcept(FE_ALL_EXCEPT);
        feenableexcept(traps);
    }
    ~TrapsOn()
    {
        fedisableexcept(FE_ALL_EXCEPT);
        feenableexcept(saved_);
    }

private:
    int saved_;
};

}  // namespace

class TrapsTest : public IndicatorTest {
protected:
    // Runs every call; a trap ends the test program, a raised flag fails.
    void run_all(const Series& s, int N)
    {
        for (const auto& call : all_calls(N)) {
            if (!s.products_fit && std::string(call.name) == "mul") continue;
            SCOPED_TRACE(std::string(s.what) + ", N " + std::to_string(N) + ": " + call.name);
            quotes(Vec(s.c.begin(), s.c.begin() + N), Vec(s.h.begin(), s.h.begin() + N),
                   Vec(s.l.begin(), s.l.begin() + N), Vec(s.v.begin(), s.v.begin() + N));
            int raised = 0;
            float r = 0;
            {
                TrapsOn on;
                r = call.run_it();
                raised = std::fetestexcept(traps);
            }
            EXPECT_EQ(raised, 0);
            EXPECT_FALSE(std::isnan(r));
            EXPECT_TRUE(tail_untouched());
            for (float x : result()) ASSERT_FALSE(std::isnan(x) || std::isinf(x));
        }
    }
};

TEST_F(TrapsTest, NoBuiltinTrapsOnZerosFlatsOrExtremes)
{
    for (const auto& s : all_series()) {
        for (int N : {1, 2, 3, static_cast<int>(s.c.size())}) run_all(s, N);
    }
}

// Far-off positions: a short fit near element 32000 gives a defined line.
TEST_F(TrapsTest, LinregOfAShortStretchFarOut)
{
    const int N = 32000;
    Vec c(N);
    for (int i = 0; i < N; ++i) c[i] = 100 + (i % 7);
    for (int16_t from : {-2, -3, -4, -8}) {
        SCOPED_TRACE(from);
        quotes(c);
        {
            TrapsOn on;
            linreg(run.c, from, 0);
            EXPECT_EQ(std::fetestexcept(traps), 0);
        }
        for (float x : result()) ASSERT_TRUE(std::isfinite(x));
    }
}
