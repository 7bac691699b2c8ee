// The chart screen.  Row 0 names the security and the days shown, row 1
// the overlay and the study; the price pane, the volume pane and the study
// pane share the plot columns 0 to 70, each with its scale right of column
// 71; row 23 holds the dates and row 24 the keys.  Half blocks give every
// pane two levels per row.
#include "ui/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "toolkit/help.h"
#include "toolkit/input.h"
#include "toolkit/keycodes.h"
#include "toolkit/msgbox.h"
#include "toolkit/picklist.h"
#include "toolkit/screen.h"
#include "toolkit/tkerror.h"
#include "trading/profit.h"
#include "ui/mainmenu.h"
#include "ui/screens.h"

namespace {

constexpr int PLOT_COLS = 71;
constexpr int AXIS_COL = 71;
constexpr int LABEL_COL = 72;
constexpr int LABEL_WIDTH = 8;
constexpr int TITLE_ROW = 0;
constexpr int LEGEND_ROW = 1;
constexpr int DATE_ROW = 23;
constexpr int CHART_ROWS = 24;

struct Pane {
    int top, rows;
    // Level 0 is the lower half of the bottom row; the 13 rows of the price pane give levels 0 to
    // 25.
    int levels() const { return rows * 2; }
};
// The panes fill rows 2 to 14, 15 to 17 and 18 to 22 without a gap and end just above DATE_ROW, so
// changing one height means moving the tops below it.
constexpr Pane PRICE_PANE = {2, 13};
constexpr Pane VOLUME_PANE = {15, 3};
constexpr Pane STUDY_PANE = {18, 5};

// Days per column in rising order, as change_step moves one entry at a time.
constexpr int STEPS[] = {1, 2, 5, 10, 20, 60};
constexpr int STEP_COUNT = sizeof STEPS / sizeof STEPS[0];
constexpr const char* DEFAULT_OVERLAY = "mov(c,20,'s')";
constexpr const char* DEFAULT_STUDY = "rsi(14)";

constexpr int SCREEN_ATTR = 0x07;
constexpr int TITLE_ATTR = 0x1F;
constexpr int UP_ATTR = 0x0A;
constexpr int DOWN_ATTR = 0x0C;
constexpr int UP_VOLUME_ATTR = 0x02;
constexpr int DOWN_VOLUME_ATTR = 0x04;
constexpr int LINE_ATTR = 0x0F;
constexpr int OVERLAY_ATTR = 0x0E;
constexpr int STUDY_ATTR = 0x0B;
constexpr int RULE_ATTR = 0x08;
constexpr int MARK_ATTR = 0x0F;
constexpr int PROBLEM_ATTR = 0x0C;
constexpr int SCALE_ATTR = 0x07;

// The glyphs of one drawing mode: code page 437, or plain ASCII under -b.
// Under -m a falling candle is told from a rising one by its shade.
struct Glyphs {
    // Both glyph sets are filled by position, so a new member needs its value at the same place in
    // each.
    uint8_t full, upper, lower;          // half-block levels
    uint8_t shade_full, shade_upper, shade_lower;
    uint8_t wick, overlay, study_upper, study_lower, rule;
    uint8_t axis, tick, buy, sell;
};
constexpr Glyphs PC_GLYPHS = {0xDB, 0xDF, 0xDC, 0xB1, 0xB1, 0xB1, 0xB3, 0xF9, 0xDF, 0xDC, 0xC4, 0xB3, 0xB4, 0x18, 0x19};
constexpr Glyphs ASCII_GLYPHS = {'#', '=', '=', '=', '-', '-', '|', '+', '*', '*', '-', '|', '+', '^', 'v'};

// One plot column: one day, or several combined.
struct Column {
    // Indexes into the quote arrays, both ends included.
    int first = 0, last = 0;           // quotes
    float open = 0, high = 0, low = 0, close = 0, volume = 0;
    // While this is false the prices are placeholders at 0 and must be kept out of scales and
    // drawing.
    bool priced = false;               // some finite price
    // An unchanged price counts as rising.
    bool rising() const { return close >= open; }
};

// One instance lives for the whole program. The overlay and study expressions carry over from one
// visit to the next, while chart_screen sets the step, the line mode and the script anew.
struct ChartState {
    // Borrowed from the caller of chart_screen, which must keep the vector alive during the call.
    const std::vector<SecurityRecord>* securities = nullptr;
    int index = 0;
    std::string profit_script;
    ChartQuotes quotes;
    std::string overlay = DEFAULT_OVERLAY;
    std::string study = DEFAULT_STUDY;
    ChartSeries overlay_values, study_values;
    ProfitChart profit;
    int step = 0;                      // index into STEPS
    // An index into columns, -1 when there are none. The left edge is derived from it by
    // first_shown.
    int right = 0;                     // the rightmost column shown
    bool line_mode = false;
    int inverted_days = 0;             // quotes with a high below their low
    std::vector<Column> columns;
    Cell cells[CHART_ROWS][SCREEN_COLS];
};
ChartState chart;

const Glyphs& glyphs() { return toolkit.video.bios ? ASCII_GLYPHS : PC_GLYPHS; }

bool finite(float v) { return std::isfinite(v); }

// ---- the picture, drawn into chart.cells first ----

void put(int row, int col, uint8_t ch, int attr)
{
    // Positions outside the picture are dropped here, so callers need not clip what runs over an
    // edge.
    if (row < 0 || row >= CHART_ROWS || col < 0 || col >= SCREEN_COLS) return;
    chart.cells[row][col] = {ch, static_cast<uint8_t>(attr)};
}

void text(int row, int col, int attr, const std::string& s, int width = SCREEN_COLS)
{
    for (int i = 0; i < static_cast<int>(s.size()) && i < width; ++i)
        put(row, col + i, static_cast<uint8_t>(s[static_cast<size_t>(i)]), attr);
}

void centred(const Pane& pane, int attr, const std::string& s)
{
    int width = std::min(static_cast<int>(s.size()), PLOT_COLS);
    text(pane.top + (pane.rows - 1) / 2, (PLOT_COLS - width) / 2, attr, s, width);
}

// The columns of `step` days each, counted back from the last quote so
// that the last column always ends on it.
std::vector<Column> make_columns(const ChartQuotes& q, int step, int* inverted)
{
    std::vector<Column> columns;
    *inverted = 0;
    const int n = q.count();
    if (n == 0) return columns;
    // Rounded up, so 23 quotes in steps of 5 give 5 columns.
    const int groups = (n + step - 1) / step;
    columns.resize(static_cast<size_t>(groups));
    for (int g = 0; g < groups; ++g) {
        Column& col = columns[static_cast<size_t>(g)];
        // For those 23 quotes the last column ends at 22 and the first at 22 - 4 * 5 = 2. The
        // first one holds days 0 to 2, cut at 0 by the max below.
        col.last = n - 1 - (groups - 1 - g) * step;
        col.first = std::max(0, col.last - step + 1);
        bool opened = false, closed = false;
        for (int d = col.first; d <= col.last; ++d) {
            const size_t i = static_cast<size_t>(d);
            float values[] = {q.opens[i], q.highs[i], q.lows[i], q.closes[i]};
            // Counted by day over all quotes, not just those on the screen.
            if (finite(q.highs[i]) && finite(q.lows[i]) && q.highs[i] < q.lows[i]) ++*inverted;
            for (float v : values) {
                if (!finite(v)) continue;
                // All four prices widen the range, so an open or close outside the day's own high
                // and low still lies on the scale.
                col.high = col.priced ? std::max(col.high, v) : v;
                col.low = col.priced ? std::min(col.low, v) : v;
                col.priced = true;
            }
            // The first finite open is kept, while each later finite close replaces the one
            // before.
            if (!opened && finite(q.opens[i])) {
                col.open = q.opens[i];
                opened = true;
            }
            if (finite(q.closes[i])) {
                col.close = q.closes[i];
                closed = true;
            }
            if (finite(q.volumes[i]) && q.volumes[i] > 0) col.volume += q.volumes[i];
        }
        // A missing open or close stands at the other, or at the low.
        if (!closed) col.close = opened ? col.open : col.low;
        // Has to follow the close: with neither price known, the close takes the low and the open
        // then copies it.
        if (!opened) col.open = col.close;
    }
    return columns;
}

// With column 100 at the right edge the left edge is 30; a short chart starts at 0.
int first_shown() { return std::max(0, chart.right - PLOT_COLS + 1); }

// A series' value at a column: the value of its last day.
bool series_at(const ChartSeries& s, const Column& col, float* value)
{
    // values[0] belongs to the quote numbered offset: with an offset of 19, a column ending on
    // quote 19 reads the first value and earlier columns have none.
    int i = col.last - s.offset;
    if (i < 0 || i >= static_cast<int>(s.values.size())) return false;
    *value = s.values[static_cast<size_t>(i)];
    return finite(*value);
}

// Values lo to hi over the levels of a pane.
struct Scale {
    double lo = 0, hi = 1;
    int levels = 1;
    // Needs hi above lo, which make_scale provides. On a scale of 10 to 20 with 26 levels, 15
    // falls on level 13, and 20 would give 26 and is clamped to 25.
    int level(double v) const
    {
        int k = static_cast<int>(std::floor((v - lo) / (hi - lo) * levels));
        return std::clamp(k, 0, levels - 1);
    }
    // Asked before drawing a series, because level clamps and would pin an outside value to the
    // pane's edge.
    bool holds(double v) const { return v >= lo && v <= hi; }
};

// A range that has room: equal ends are moved apart.
Scale make_scale(double lo, double hi, const Pane& pane)
{
    // A flat price of 100 gets the range 95 to 105, and a flat 0 gets -1 to 1, so level does not
    // divide by zero.
    if (!(hi > lo)) {
        double room = std::fabs(lo) > 0 ? std::fabs(lo) * 0.05 : 1.0;
        lo -= room;
        hi += room;
    }
    return {lo, hi, pane.levels()};
}

// The cell of a pane row for the half levels lo to hi of a column: full,
// upper or lower half, or 0 when the row holds neither.
uint8_t span_glyph(const Pane& pane, int row, int lo, int hi, uint8_t full, uint8_t upper, uint8_t lower)
{
    // Rows count down from the top and levels up from the bottom: in a pane of 5 rows, row 4 holds
    // levels 0 and 1, row 0 levels 8 and 9.
    int lower_level = 2 * (pane.rows - 1 - row);
    bool in_lower = lo <= lower_level && lower_level <= hi;
    bool in_upper = lo <= lower_level + 1 && lower_level + 1 <= hi;
    if (in_lower && in_upper) return full;
    if (in_upper) return upper;
    if (in_lower) return lower;
    return 0;
}

void draw_span(const Pane& pane, int x, int lo, int hi, bool falling, int attr)
{
    const Glyphs& g = glyphs();
    // Without colour the shaded glyphs are what tells a falling column from a rising one.
    bool shade = falling && toolkit.video.monochrome;
    for (int row = 0; row < pane.rows; ++row) {
        uint8_t ch = shade ? span_glyph(pane, row, lo, hi, g.shade_full, g.shade_upper, g.shade_lower)
                           : span_glyph(pane, row, lo, hi, g.full, g.upper, g.lower);
        // A row outside the span is left alone, so a wick drawn earlier stays visible above and
        // below the body.
        if (ch) put(pane.top + row, x, ch, attr);
    }
}

// Two levels share a row: in the price pane level 0 is row 14 and level 25 is row 2.
int row_of_level(const Pane& pane, int level) { return pane.top + pane.rows - 1 - level / 2; }

// Eight characters for a scale label.
std::string label(double v)
{
    char s[32];
    double a = std::fabs(v);
    // The precision drops as the number grows to keep it short: 9999.99, then 123457, then
    // 1.23e+07.
    if (a >= 1e7) std::snprintf(s, sizeof s, "%.2e", v);
    else if (a >= 1e4) std::snprintf(s, sizeof s, "%.0f", v);
    else std::snprintf(s, sizeof s, "%.2f", v);
    return s;
}

std::string volume_label(double v)
{
    char s[32];
    // 9999 is written in full, 12345 as 12.3K and 2500000 as 2.5M.
    if (v >= 1e9) std::snprintf(s, sizeof s, "%.1fG", v / 1e9);
    else if (v >= 1e6) std::snprintf(s, sizeof s, "%.1fM", v / 1e6);
    else if (v >= 1e4) std::snprintf(s, sizeof s, "%.1fK", v / 1e3);
    else std::snprintf(s, sizeof s, "%.0f", v);
    return s;
}

void scale_label(int row, const std::string& s)
{
    put(row, AXIS_COL, glyphs().tick, SCALE_ATTR);
    std::string t = s.size() > LABEL_WIDTH ? s.substr(0, LABEL_WIDTH) : s;
    // Aligned to the right, so the last character stands in column 79 whatever the length.
    text(row, LABEL_COL + LABEL_WIDTH - static_cast<int>(t.size()), SCALE_ATTR, t);
}

void draw_axis(const Pane& pane)
{
    for (int row = 0; row < pane.rows; ++row) put(pane.top + row, AXIS_COL, glyphs().axis, SCALE_ATTR);
}

std::string date_label(float date)
{
    char s[16];
    date_text(date, s);
    return s;
}

void draw_title(int first, int last)
{
    // Blanks first, to carry the title colour across the whole row.
    for (int col = 0; col < SCREEN_COLS; ++col) put(TITLE_ROW, col, ' ', TITLE_ATTR);
    const ChartQuotes& q = chart.quotes;
    std::string s = " " + q.symbol + "  " + q.name;
    // Without columns first is 0 and last is -1, and the title shows just the symbol, the name and
    // the step.
    if (first <= last) {
        const Column& a = chart.columns[static_cast<size_t>(first)];
        const Column& b = chart.columns[static_cast<size_t>(last)];
        s += "  " + date_label(q.dates[static_cast<size_t>(a.first)]) + " - " +
             date_label(q.dates[static_cast<size_t>(b.last)]);
        char close[96];
        std::snprintf(close, sizeof close, "  Close %.2f", static_cast<double>(b.close));
        s += close;
        if (last > 0) {
            // The change is taken against the column before, which may cover several days. From 50
            // to 51 it reads +1.00 (+2.00%).
            double before = chart.columns[static_cast<size_t>(last - 1)].close;
            double change = b.close - before;
            // A previous close of 0 has no percentage. Dividing by the absolute value keeps the
            // sign of the change when prices are negative.
            if (before != 0)
                std::snprintf(close, sizeof close, "  %+.2f (%+.2f%%)", change, change / std::fabs(before) * 100);
            else
                std::snprintf(close, sizeof close, "  %+.2f", change);
            s += close;
        }
    }
    int step = STEPS[chart.step];
    char per[32];
    std::snprintf(per, sizeof per, "%d day%s ", step, step == 1 ? "" : "s");
    // The step is placed at the right end first, and the text on the left is cut one short of it
    // so that a blank remains between them.
    int room = SCREEN_COLS - static_cast<int>(std::strlen(per));
    text(TITLE_ROW, 0, TITLE_ATTR, s, room - 1);
    text(TITLE_ROW, room, TITLE_ATTR, per);
}

// A problem's first line: a report's own line and caret do not fit a pane.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// "what: problem" in the legend row, cut at `width`.
void legend(int col, int width, int attr, const std::string& what, const std::string& full_problem)
{
    const std::string problem = first_line(full_problem);
    std::string s = what;
    text(LEGEND_ROW, col, attr, s, width);
    // The problem needs a blank and two characters of room. In a width of 38, an expression of 35
    // characters still shows two of it and one of 36 shows none.
    if (!problem.empty() && static_cast<int>(s.size()) + 2 < width)
        text(LEGEND_ROW, col + static_cast<int>(s.size()) + 1, PROBLEM_ATTR, problem,
             width - static_cast<int>(s.size()) - 1);
}

void draw_price_pane(int first, int last)
{
    const Pane& pane = PRICE_PANE;
    draw_axis(pane);
    bool priced = false;
    double lo = 0, hi = 0;
    for (int x = first; x <= last; ++x) {
        const Column& col = chart.columns[static_cast<size_t>(x)];
        if (!col.priced) continue;
        // The scale comes from the shown columns alone, so it changes as the chart is moved.
        lo = priced ? std::min(lo, static_cast<double>(col.low)) : col.low;
        hi = priced ? std::max(hi, static_cast<double>(col.high)) : col.high;
        priced = true;
    }
    if (!priced) {
        // Without quotes the reason comes from reading them; otherwise the shown days simply hold
        // no finite price.
        centred(pane, PROBLEM_ATTR, chart.quotes.count() == 0 ? chart.quotes.symbol + " " + chart.quotes.problem
                                                               : "No finite prices among the days shown");
        return;
    }
    Scale scale = make_scale(lo, hi, pane);
    const Glyphs& g = glyphs();
    // -1 means that no point of the line has been drawn yet.
    int previous = -1;
    for (int x = first; x <= last; ++x) {
        const Column& col = chart.columns[static_cast<size_t>(x)];
        if (!col.priced) continue;
        const int at = x - first;
        const int attr = col.rising() ? UP_ATTR : DOWN_ATTR;
        if (chart.line_mode) {
            int k = scale.level(col.close);
            // The stroke starts one level past the previous point: going from 5 to 9 fills 6 to 9,
            // going from 9 to 5 fills 8 down to 5. Neighbouring columns join without covering the
            // same level twice.
            int from = previous < 0 ? k : previous < k ? previous + 1 : previous > k ? previous - 1 : k;
            draw_span(pane, at, std::min(from, k), std::max(from, k), false, LINE_ATTR);
            // A column without prices is skipped and leaves this value, so the line resumes from
            // the last point drawn.
            previous = k;
            continue;
        }
        int wick_lo = scale.level(col.low), wick_hi = scale.level(col.high);
        // The wick goes in first and the body is drawn over it.
        for (int k = wick_lo; k <= wick_hi; k += 1) put(row_of_level(pane, k), at, g.wick, attr);
        draw_span(pane, at, scale.level(std::min(col.open, col.close)), scale.level(std::max(col.open, col.close)),
                  !col.rising(), attr);
    }
    for (int x = first; x <= last; ++x) {
        float v;
        // The overlay does not stretch the price scale; points outside it are left out.
        if (series_at(chart.overlay_values, chart.columns[static_cast<size_t>(x)], &v) && scale.holds(v))
            put(row_of_level(pane, scale.level(v)), x - first, g.overlay, OVERLAY_ATTR);
    }
    // Trades: an arrow under the column's low for a buy, over its high for a sell.
    for (const ChartTrade& trade : chart.profit.trades) {
        for (int x = first; x <= last; ++x) {
            const Column& col = chart.columns[static_cast<size_t>(x)];
            // With several days to a column, trades of one kind within it share one arrow.
            if (trade.day < col.first || trade.day > col.last || !col.priced) continue;
            int row = trade.buying ? row_of_level(pane, scale.level(col.low)) + 1
                                   : row_of_level(pane, scale.level(col.high)) - 1;
            // A low on the bottom row would put the arrow into the volume pane, so it moves back
            // inside and covers the price there.
            row = std::clamp(row, pane.top, pane.top + pane.rows - 1);
            put(row, x - first, trade.buying ? g.buy : g.sell, MARK_ATTR);
        }
    }
    scale_label(pane.top, label(scale.hi));
    scale_label(pane.top + pane.rows / 2, label((scale.lo + scale.hi) / 2));
    scale_label(pane.top + pane.rows - 1, label(scale.lo));
    // Written after the prices so that they cannot cover it.
    if (chart.inverted_days > 0)
        text(pane.top, 0, PROBLEM_ATTR,
             std::to_string(chart.inverted_days) + (chart.inverted_days == 1 ? " day has" : " days have") +
                 " a high below its low");
}

void draw_volume_pane(int first, int last)
{
    const Pane& pane = VOLUME_PANE;
    draw_axis(pane);
    double most = 0;
    for (int x = first; x <= last; ++x) most = std::max(most, static_cast<double>(chart.columns[static_cast<size_t>(x)].volume));
    // Columns that add up to nothing would make the division below one by zero.
    if (!(most > 0)) {
        if (first <= last) centred(pane, SCALE_ATTR, "No volume");
        return;
    }
    for (int x = first; x <= last; ++x) {
        const Column& col = chart.columns[static_cast<size_t>(x)];
        if (!(col.volume > 0)) continue;
        // Rounding up gives the smallest volume one level. With 6 levels, half of the largest
        // fills levels 0 to 2 and the largest fills 0 to 5.
        int top = std::clamp(static_cast<int>(std::ceil(col.volume / most * pane.levels())) - 1, 0, pane.levels() - 1);
        draw_span(pane, x - first, 0, top, !col.rising(), col.rising() ? UP_VOLUME_ATTR : DOWN_VOLUME_ATTR);
    }
    // Just the top is labelled, as the bars stand on zero.
    scale_label(pane.top, volume_label(most));
}

// Blanks and case are ignored, so "RSI (14)" counts too. Only the beginning is compared, and a
// longer expression that starts this way gets the bands as well.
bool rsi_like(const std::string& study)
{
    std::string s;
    for (char c : study)
        if (c != ' ') s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s.compare(0, 4, "rsi(") == 0;
}

void draw_study_pane(int first, int last)
{
    const Pane& pane = STUDY_PANE;
    draw_axis(pane);
    const bool profit = !chart.profit_script.empty();
    // With a profit script the equity curve takes the place of the study.
    const ChartSeries& series = profit ? chart.profit.equity : chart.study_values;
    const Glyphs& g = glyphs();
    bool found = false;
    double lo = 0, hi = 0;
    for (int x = first; x <= last; ++x) {
        float v;
        if (!series_at(series, chart.columns[static_cast<size_t>(x)], &v)) continue;
        lo = found ? std::min(lo, static_cast<double>(v)) : v;
        hi = found ? std::max(hi, static_cast<double>(v)) : v;
        found = true;
    }
    // The 30 and 70 lines are drawn even when no value falls among the shown columns.
    const bool bands = !profit && rsi_like(chart.study);
    const bool failed = series.values.empty() && !series.error.empty();
    if (!found && !bands) {
        if (failed) centred(pane, PROBLEM_ATTR, first_line(series.error));
        return;
    }
    // With bands the range is fixed at 0 to 100, so the lines keep their rows while the chart
    // moves.
    Scale scale = bands ? Scale{0, 100, pane.levels()} : make_scale(lo, hi, pane);
    if (bands) {
        for (double band : {30.0, 70.0}) {
            // On 10 levels, 30 is level 3 in row 21 and 70 is level 7 in row 19.
            int row = row_of_level(pane, scale.level(band));
            // Drawn before the values, which replace the rule where they meet.
            for (int x = 0; x <= last - first; ++x) put(row, x, g.rule, RULE_ATTR);
            scale_label(row, band == 30 ? "30" : "70");
        }
    }
    for (int x = first; x <= last; ++x) {
        float v;
        if (!series_at(series, chart.columns[static_cast<size_t>(x)], &v) || !scale.holds(v)) continue;
        int k = scale.level(v);
        // An odd level is the upper half of its row, an even one the lower half.
        put(row_of_level(pane, k), x - first, k % 2 ? g.study_upper : g.study_lower, STUDY_ATTR);
    }
    scale_label(pane.top, label(scale.hi));
    scale_label(pane.top + pane.rows - 1, label(scale.lo));
    // Comes last so that the message is readable over the bands.
    if (failed) centred(pane, PROBLEM_ATTR, first_line(series.error));
}

// The first column's date at its column, the last one's ending at its
// column (or after the first), others between them every 20 columns.
void draw_dates(int first, int last)
{
    if (first > last) return;
    const ChartQuotes& q = chart.quotes;
    auto date_of = [&](int x) { return date_label(q.dates[static_cast<size_t>(chart.columns[static_cast<size_t>(x)].last)]); };
    const int width = 8;
    // The left date is the first day of its column, while the other dates use the last day of
    // theirs.
    std::string a = date_label(q.dates[static_cast<size_t>(chart.columns[static_cast<size_t>(first)].first)]);
    text(DATE_ROW, 0, SCALE_ATTR, a);
    // One column holding a single day would show the same date twice.
    if (last == first && chart.columns[static_cast<size_t>(first)].first == chart.columns[static_cast<size_t>(first)].last)
        return;
    // With all 71 columns shown the last date starts at 70 - 8 + 1 = 63 and ends at 70. In a short
    // chart it moves to column 10, two blanks after the first.
    int end_start = std::max(last - first - width + 1, width + 2);
    text(DATE_ROW, end_start, SCALE_ATTR, date_of(last));
    // With the last date at 63 the dates at 20 and 40 fit, but one at 60 would run into it and is
    // left out.
    for (int x = first + 20; x - first + width + 2 <= end_start; x += 20)
        if (x - first >= width + 2) text(DATE_ROW, x - first, SCALE_ATTR, date_of(x));
}

void draw_chart()
{
    // Starting from blanks removes what the previous picture left.
    for (auto& row : chart.cells)
        for (Cell& cell : row) cell = {' ', SCREEN_ATTR};
    const int count = static_cast<int>(chart.columns.size());
    const int first = first_shown();
    const int last = std::min(chart.right, count - 1);
    draw_title(first, last);
    legend(0, 38, OVERLAY_ATTR, chart.overlay.empty() ? "No overlay" : chart.overlay, chart.overlay_values.error);
    // A study that drew nothing says why in its pane.
    const ChartSeries& study = chart.profit_script.empty() ? chart.study_values : chart.profit.equity;
    std::string what = chart.study.empty() ? "No study" : chart.study;
    if (!chart.profit_script.empty()) {
        char text[64];
        std::snprintf(text, sizeof text, "Equity from %.2f, %d trades", static_cast<double>(chart.profit.initial_cash),
                      static_cast<int>(chart.profit.trades.size()));
        // Without equity values the amounts mean nothing, so just the word is shown and the legend
        // adds the error.
        what = study.values.empty() ? "Equity" : text;
    }
    // Starts at 39, after the 38 columns of the overlay's legend and one blank, and ends with the
    // plot at column 70.
    legend(39, 32, STUDY_ATTR, what, study.values.empty() ? "" : study.error);
    // The panes come after the legends but use rows of their own; the order matters within a pane,
    // not between them.
    draw_price_pane(first, last);
    draw_volume_pane(first, last);
    draw_study_pane(first, last);
    draw_dates(first, last);
    for (int row = 0; row < CHART_ROWS; ++row)
        for (int col = 0; col < SCREEN_COLS; ++col) {
            const Cell& cell = chart.cells[row][col];
            const char s[2] = {static_cast<char>(cell.ch), 0};
            // Cells are written one by one because neighbours may differ in colour.
            win_write(row, col, cell.attr, s);
        }
}

// ---- keys ----

const KeyLabel chart_keys[] = {
    {"[F1]=Help", LabelPlace::AT, 1},     {"[+/-]=Days", LabelPlace::AT, 11}, {"[L]=Line", LabelPlace::AT, 22},
    {"[O]=Overlay", LabelPlace::AT, 31},  {"[I]=Study", LabelPlace::AT, 43},  {"[N/P]=Next", LabelPlace::AT, 53},
    {"[ESC]=Back", LabelPlace::RIGHT, 0}, {},
};

// With no columns this gives -1, which draw_chart treats as an empty range.
void show_all_days() { chart.right = static_cast<int>(chart.columns.size()) - 1; }

// Also counts the inverted days anew, so the warning matches the quotes just read.
void remake_columns()
{
    chart.columns = make_columns(chart.quotes, STEPS[chart.step], &chart.inverted_days);
}

// Call it after chart.index, the script or the securities change. It leaves the step and the line
// mode alone, so they carry over to the next security.
void load_security()
{
    const SecurityRecord& record = (*chart.securities)[static_cast<size_t>(chart.index)];
    chart.quotes = read_chart_quotes(record.symbol);
    if (chart.quotes.name.empty()) chart.quotes.name = record.name;
    // Cleared first, so a security without quotes does not show the curves of the one before.
    chart.overlay_values = chart.study_values = ChartSeries{};
    chart.profit = ProfitChart{};
    if (chart.quotes.count() > 0) {
        if (!chart.overlay.empty()) chart.overlay_values = compute_chart_series(chart.quotes, chart.overlay, "Overlay");
        // The study is not computed while a profit script is set, as its pane shows the equity.
        if (!chart.profit_script.empty())
            chart.profit = compute_profit_chart(chart.quotes, chart.profit_script);
        else if (!chart.study.empty())
            chart.study_values = compute_chart_series(chart.quotes, chart.study, "Study");
    }
    remake_columns();
    // Depends on the new columns, so it has to follow them.
    show_all_days();
}

// A new days-per-column keeps the last day shown on the screen.
void change_step(int by)
{
    int step = std::clamp(chart.step + by, 0, STEP_COUNT - 1);
    // Covers both ends of STEPS as well as a chart without data.
    if (step == chart.step || chart.columns.empty()) {
        screen_beep();
        return;
    }
    // Taken from the old columns before they are replaced. With 100 quotes and day 57 at the right
    // edge, going to 2 days makes column 28, days 56 and 57, the new right edge.
    int day = chart.columns[static_cast<size_t>(std::min(chart.right, static_cast<int>(chart.columns.size()) - 1))].last;
    chart.step = step;
    remake_columns();
    for (size_t x = 0; x < chart.columns.size(); ++x)
        if (chart.columns[x].first <= day && day <= chart.columns[x].last) chart.right = static_cast<int>(x);
}

// The rightmost column: never before the first screen's last column.
void move_to(int right)
{
    int count = static_cast<int>(chart.columns.size());
    // With 200 columns the right edge stays within 70 to 199; with 30 both limits are 29 and the
    // chart cannot move. Home passes 0 and so lands on the lower limit.
    chart.right = std::clamp(right, std::min(PLOT_COLS, count) - 1, std::max(count - 1, 0));
}

// Asks for an expression; a new one that computes is kept, one that does
// not is shown in the error box and the last good one stays.
void ask_expression(bool overlay)
{
    const char* what = overlay ? "Overlay" : "Study";
    int handle = win_open(10, 3, 12, 76, 0, 0x4F, 0x1F);
    // Without a window nothing is asked and the expression stays.
    if (handle == 0) return;
    win_title(overlay ? "Overlay: a KELSL expression drawn on the prices" : "Study: a KELSL expression drawn below",
              TITLE_CENTRE, 0x4F);
    win_gotoxy(0, 1);
    std::string format = std::string("'") + what + ": '" + std::string(60, '*');
    char buffer[64] = "";
    int16_t result = input_line(buffer, sizeof buffer, format.c_str());
    win_close();
    // A result of 1 leaves the expression and its values as they were.
    if (result == 1) return;
    if (result != 0) show_toolkit_error();
    std::string expression = buffer;
    while (!expression.empty() && expression.back() == ' ') expression.pop_back();
    // Stays empty when the input is blank, which removes the overlay or study. With no quotes
    // loaded the expression is kept untested, and load_security computes it for the next security.
    ChartSeries values;
    if (!expression.empty() && chart.quotes.count() > 0) {
        values = compute_chart_series(chart.quotes, expression, what);
        if (!values.error.empty()) {
            // A report names the expression itself; other problems get its text.
            const std::string& error = values.error;
            bool named = error.compare(0, std::strlen(what) + 1, std::string(what) + ":") == 0;
            error_box((named ? error : std::string(what) + " " + expression + ": " + error).c_str());
            // Returning here, ahead of both assignments, is what keeps the last good expression
            // and its values together.
            return;
        }
    }
    (overlay ? chart.overlay : chart.study) = expression;
    (overlay ? chart.overlay_values : chart.study_values) = values;
}

void securities_opened() { win_title("Choose a security to chart", TITLE_CENTRE, 0x74); }

}  // namespace

// Returns the index of the security shown last, so a caller can reopen its list there. An empty
// list returns 0 without opening a window.
int chart_screen(const std::vector<SecurityRecord>& securities, int index, const std::string& profit_script)
{
    if (securities.empty()) return 0;
    chart.securities = &securities;
    chart.index = std::clamp(index, 0, static_cast<int>(securities.size()) - 1);
    chart.profit_script = profit_script;
    chart.step = 0;
    chart.line_mode = false;
    // Kept so that the caller's help category can be put back on the way out.
    const int help = help_current_category();
    help_category(CHART_HELP);
    int window = win_open(0, 0, 23, 79, 5, SCREEN_ATTR, SCREEN_ATTR);
    if (window == 0) {
        toolkit_error.code = TK_BAD_COORDINATES;
        show_toolkit_error();
    }
    int key_line = open_key_line(chart_keys);
    cursor_show(false);
    load_security();
    for (;;) {
        // Repeated on every turn, since ask_expression opens and closes a window of its own.
        win_activate(window);
        draw_chart();
        const int key = key_read();
        const int count = static_cast<int>(chart.columns.size());
        // Lets the letter keys work in either case.
        const int ch = std::toupper(key_char(key));
        if (key == KEY_ESC) break;
        if (key == KEY_LEFT) move_to(chart.right - 1);
        else if (key == KEY_RIGHT) move_to(chart.right + 1);
        else if (key == KEY_PGUP) move_to(chart.right - PLOT_COLS);
        else if (key == KEY_PGDN) move_to(chart.right + PLOT_COLS);
        else if (key == KEY_HOME) move_to(0);
        else if (key == KEY_END) move_to(count - 1);
        else if (ch == '+') change_step(1);
        else if (ch == '-') change_step(-1);
        else if (ch == 'L') chart.line_mode = !chart.line_mode;
        else if (ch == 'O') ask_expression(true);
        else if (ch == 'I' && chart.profit_script.empty()) ask_expression(false);
        else if ((ch == 'N' && chart.index + 1 < static_cast<int>(securities.size())) || (ch == 'P' && chart.index > 0)) {
            // The condition above has checked the bounds; at either end of the list the key falls
            // through to the beep.
            chart.index += ch == 'N' ? 1 : -1;
            load_security();
        } else screen_beep();
    }
    close_key_line(key_line);
    // win_close takes no handle, so it is called only after this window has been made the active
    // one.
    if (win_activate(window) == 0) win_close();
    help_category(help);
    // Frees the day data between visits; the expressions stay for the next one.
    chart.quotes = ChartQuotes{};
    chart.columns.clear();
    return chart.index;
}

// Needed because the user's expressions outlive the chart screen. Nothing is recomputed here;
// load_security does that on the next visit.
void chart_default_expressions()
{
    chart.overlay = DEFAULT_OVERLAY;
    chart.study = DEFAULT_STUDY;
}

void chart_pick_and_show(const std::vector<SecurityRecord>& securities, const std::string& profit_script)
{
    std::vector<std::string> entries;
    for (const SecurityRecord& s : securities) {
        char line[48];
        // A symbol of up to 15 characters leaves 31 for the name, and snprintf cuts the rest.
        std::snprintf(line, sizeof line, "%-15s %s", s.symbol, s.name);
        entries.push_back(line);
    }
    // Over the whole main menu window.
    const PickBox box = {3, 18, 23, 62, 0, 0x74, 0x2F, 0x70};
    // Carries the last security shown back into the list, so stepping through charts also moves
    // the selection.
    int index = 0;
    for (;;) {
        help_category(CHART_HELP);
        int chosen = string_pick(box, entries, index, securities_opened);
        // A negative choice is the way out of the loop; any other is used directly as an index,
        // because entries follow the order of securities.
        if (chosen < 0) return;
        index = chart_screen(securities, chosen, profit_script);
    }
}

// The script goes along to every chart opened from the list, where it puts the equity curve and
// the trades in place of the study.
void chart_profit_test(const std::string& script, const std::string& ticker_list)
{
    std::vector<SecurityRecord> securities = chart_securities(ticker_list);
    if (securities.empty()) {
        message_box("Profit Test Charts", "The data directories hold none of the list's securities.");
        return;
    }
    chart_pick_and_show(securities, script);
}

void view_charts_item()
{
    const PickBox box = {9, 28, 12, 51, 0, 0x74, 0x2F, 0x70};
    help_category(VIEW_CHARTS_HELP);
    int16_t which = string_pick(box, {"All securities", "A ticker list"}, 0, nullptr);
    if (which < 0) return;
    std::string list;
    if (which == 1) {
        list = pick_ticker_file();
        // An empty name stands for all securities below, so a picker left without a choice has to
        // end here.
        if (list.empty()) return;
    }
    std::vector<SecurityRecord> securities = chart_securities(list);
    if (securities.empty()) {
        message_box("View Charts", list.empty() ? "The data directories hold no security."
                                                : "The data directories hold none of the list's securities.");
        return;
    }
    chart_pick_and_show(securities);
}
