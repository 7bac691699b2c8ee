// kel's built-ins against two published indicator libraries on the real
// S&P 500 series 2000-2020 (5105 quotes rounded to 32-bit reals), for the
// calls whose definitions coincide with kel's.  The peers computed in
// doubles; kel stores 32-bit reals step by step, so the comparison allows
// for that rounding and nothing more:
//
// - averages and prices (`avg`): |d| <= 5e-6 + 2e-5 |ref|.  A float carries
//   6e-8 relative; an average re-rounded at every step collects a few
//   hundred ulps at most over 5000 steps (the simple average's running total
//   drifts by its roundings), far below 2e-5.
// - differences of two averages of the close (`diff`, macd and its signal):
//   the same plus 2e-6 |close|.  The line is a small difference of two
//   averages near the close, so its error is a few ulps of the close (the
//   close's ulp is 6e-8 |close|), which can be many times 2e-5 of the line.
// - running totals (`cum`: obv, ad, nvi, pvi, cum): |d| <= 2e-4 max(1, |ref|).
//   Each of the 5105 additions rounds the total to 6e-8 of its size; the
//   errors mostly cancel, 2e-4 leaves room for a one-sided drift of a
//   tenth of the worst case.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "indicator_fixture.h"
#include "indicators/indicators.h"

using namespace indicators;

namespace {

using Vec = std::vector<float>;
const std::string dir = std::string(KEL_SHARED_DATA) + "/reference/SP500";

// Rows of a CSV file with a header, as cells; blank cells are NaN.
std::map<std::string, std::vector<double>> read_csv(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> names;
    std::stringstream header(line);
    for (std::string cell; std::getline(header, cell, ',');) names.push_back(cell);
    std::map<std::string, std::vector<double>> cols;
    while (std::getline(in, line)) {
        std::stringstream row(line);
        std::string cell;
        for (size_t k = 0; k < names.size(); ++k) {
            if (!std::getline(row, cell, ',')) cell.clear();
            cols[names[k]].push_back(cell.empty() || k == 0 ? NAN : std::strtod(cell.c_str(), nullptr));
        }
    }
    return cols;
}

struct Column {
    const char* name;
    std::function<void()> call;   // leaves the series to compare in run.p
    int first;                    // first comparable element (columns.csv)
    enum Kind { avg, diff, cumulative } kind;
};

}  // namespace

class ReferenceTest : public IndicatorTest {};

TEST_F(ReferenceTest, SP500AgainstPeerLibraries)
{
    if (!std::filesystem::exists(dir + "/reference.csv")) GTEST_SKIP() << "no reference data in " << dir;
    auto quotes_in = read_csv(dir + "/SP500.f32.csv");
    auto ref = read_csv(dir + "/reference.csv");
    auto to_float = [](const std::vector<double>& a) {
        Vec r;
        for (double x : a) r.push_back(static_cast<float>(x));
        return r;
    };
    Vec c = to_float(quotes_in["Close"]);
    const int N = static_cast<int>(c.size());
    ASSERT_EQ(N, 5105);

    const Column columns[] = {
        {"mov_s_10", [] { mov(run.c, 10, 's'); }, 9, Column::avg},
        {"mov_w_10", [] { mov(run.c, 10, 'w'); }, 9, Column::avg},
        {"mov_e_10", [] { mov(run.c, 10, 'e'); }, 9, Column::avg},
        {"mo_10", [] { mo(10); }, 10, Column::avg},
        {"roc_usd_10", [] { roc(run.c, 10, '$'); }, 10, Column::avg},
        {"roc_pct_10", [] { roc(run.c, 10, '%'); }, 10, Column::avg},
        {"obv", [] { obv(); }, 0, Column::cumulative},
        {"ad", [] { ad(); }, 0, Column::cumulative},
        {"mp", [] { mp(); }, 0, Column::avg},
        {"mid_10", [] { mid(run.c, 10); }, 9, Column::avg},
        {"macd", [] { macd(); }, 25, Column::diff},
        {"macd_p1", [] { macd(); std::copy(run.p1, run.p1 + run.active_length, run.p); }, 33, Column::diff},
        {"nvi", [] { nvi(); }, 0, Column::cumulative},
        {"pvi", [] { pvi(); }, 0, Column::cumulative},
        {"cum_c", [] { cum(run.c); }, 0, Column::cumulative},
    };
    for (const auto& col : columns) {
        SCOPED_TRACE(col.name);
        quotes(c, to_float(quotes_in["High"]), to_float(quotes_in["Low"]), to_float(quotes_in["Volume"]));
        col.call();
        Vec p = result();
        const auto& want = ref[col.name];
        ASSERT_EQ(want.size(), size_t(N));
        int bad = 0;
        for (int i = col.first; i < N && bad < 5; ++i) {
            double r = want[i];
            ASSERT_FALSE(std::isnan(r)) << "element " << i;
            double tol = col.kind == Column::cumulative ? 2e-4 * std::max(1.0, std::fabs(r))
                                                        : 5e-6 + 2e-5 * std::fabs(r);
            if (col.kind == Column::diff) tol += 2e-6 * std::fabs(c[i]);
            if (std::fabs(p[i] - r) > tol) {
                ADD_FAILURE() << "element " << i << ": kel " << p[i] << ", peer " << r << ", allowed " << tol;
                ++bad;
            }
        }
    }
}

// A 20-day linreg far into the S&P 500 series against the exact least-squares
// fit of the same 32-bit closes: the fit's sums must not lose the digits that
// x of several thousand squared needs.
TEST_F(ReferenceTest, SP500ShortLinregIsTheExactFit)
{
    if (!std::filesystem::exists(dir + "/SP500.f32.csv")) GTEST_SKIP() << "no reference data in " << dir;
    auto quotes_in = read_csv(dir + "/SP500.f32.csv");
    Vec all;
    for (double x : quotes_in["Close"]) all.push_back(static_cast<float>(x));
    ASSERT_EQ(all.size(), 5105u);
    for (int n : {40, 1000, 2500, 4000, 4700, 5105}) {
        SCOPED_TRACE(n);
        quotes(Vec(all.begin(), all.begin() + n));
        linreg(run.c, -19, 0);   // elements n - 20 to n - 1
        double mx = 0, my = 0;
        for (int i = n - 20; i < n; ++i) {
            mx += i + 1;
            my += all[i];
        }
        mx /= 20;
        my /= 20;
        double sxy = 0, sxx = 0, syy = 0;
        for (int i = n - 20; i < n; ++i) {
            sxy += (i + 1 - mx) * (all[i] - my);
            sxx += (i + 1 - mx) * (i + 1 - mx);
            syy += (all[i] - my) * (all[i] - my);
        }
        // The line is stored as 32-bit reals: its steps near the data are
        // good to a few units of the prices' last place (far from the data,
        // where slope() reads it, the intercept's size takes more).
        const double exact = sxy / sxx;
        EXPECT_NEAR(run.p[n - 1] - run.p[n - 2], exact, 1e-3);
        EXPECT_NEAR(run.p[n - 1], my + exact * (n - mx), 0.02);
        EXPECT_NEAR(corrcoef(), sxy * sxy / (sxx * syy) * 100, 1e-3);
    }
}
