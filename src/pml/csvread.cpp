// The CSV quote reader.  A file is read whole into memory and scanned once:
// a line at a time, its fields found in one pass, numbers converted with
// from_chars (correctly rounded to the 32-bit real).
#include "pml/csvread.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/filecase.h"

namespace {

constexpr double REAL_LIMIT = 1.7e38;          // larger reals have no MBF form
constexpr off_t MAX_FILE = off_t(1) << 31;     // a file of quotes is far smaller
constexpr size_t SHOWN = 40;                   // characters of a bad field shown

enum Column { DATE, OPEN, HIGH, LOW, CLOSE, VOLUME, OPEN_INTEREST, SYMBOL, NAME, COLUMNS, IGNORED };

// Header names, folded to lower case without blanks, punctuation or <>.
struct ColumnName {
    const char* name;
    Column column;
};
const ColumnName column_names[] = {
    {"date", DATE},           {"dtyyyymmdd", DATE},       {"day", DATE},
    {"open", OPEN},           {"o", OPEN},                {"high", HIGH},
    {"h", HIGH},              {"low", LOW},               {"l", LOW},
    {"close", CLOSE},         {"c", CLOSE},               {"last", CLOSE},
    {"volume", VOLUME},       {"vol", VOLUME},            {"v", VOLUME},
    {"openinterest", OPEN_INTEREST}, {"openint", OPEN_INTEREST}, {"oi", OPEN_INTEREST},
    {"symbol", SYMBOL},       {"ticker", SYMBOL},         {"name", NAME},
    {"adjclose", IGNORED},    {"time", IGNORED},          {"per", IGNORED},
    {"period", IGNORED},
};
const char* const column_titles[] = {"date", "open", "high", "low", "close", "volume", "open interest"};

struct Field {
    const char* begin;
    const char* end;
};

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

[[gnu::always_inline]] inline Field trimmed(Field f)
{
    while (f.begin < f.end && blank(*f.begin)) ++f.begin;
    while (f.end > f.begin && blank(f.end[-1])) --f.end;
    if (f.end - f.begin >= 2 && *f.begin == '"' && f.end[-1] == '"') {
        ++f.begin;
        --f.end;
    }
    return f;
}

std::string text_of(Field f)
{
    return std::string(f.begin, f.end);
}

std::string shown(Field f)
{
    std::string text = text_of(f);
    if (text.size() > SHOWN) text = text.substr(0, SHOWN) + "...";
    return text;
}

// Splits a line into its fields, keeping the first `max` of them; double
// quotes group a field.  The count of fields in the line.
size_t split(const char* p, const char* end, Field* fields, size_t max)
{
    size_t n = 0;
    {   // the usual line: commas only
        const char* start = p;
        const char* q = p;
        for (; q < end && *q != '"'; ++q) {
            if (*q != ',') continue;
            if (n < max) fields[n] = {start, q};
            ++n;
            start = q + 1;
        }
        if (q == end) {
            if (n < max) fields[n] = {start, end};
            return n + 1;
        }
        n = 0;   // a quote: split again with quotes grouping
    }
    for (;;) {
        const char* start = p;
        bool quoted = false;
        while (p < end && (quoted || *p != ',')) {
            if (*p == '"') quoted = !quoted;
            ++p;
        }
        if (n < max) fields[n] = {start, p};
        ++n;
        if (p == end) return n;
        ++p;
    }
}

bool digits(const char* p, int n, int* value)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + (p[i] - '0');
    }
    *value = v;
    return true;
}

bool is_leap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// YYYY-MM-DD, YYYYMMDD or MM/DD/YYYY (month and day of one or two digits)
// -> YYMMDD with YY = year - 1900; false for anything else or a day the
// calendar does not have.
bool parse_date(Field f, float* date)
{
    const char* p = f.begin;
    const size_t n = static_cast<size_t>(f.end - f.begin);
    int y = 0, m = 0, d = 0;
    bool ok = false;
    if (n == 10 && p[4] == '-' && p[7] == '-') {
        ok = digits(p, 4, &y) && digits(p + 5, 2, &m) && digits(p + 8, 2, &d);
    } else if (n == 8 && digits(p, 8, &y)) {
        ok = digits(p, 4, &y) && digits(p + 4, 2, &m) && digits(p + 6, 2, &d);
    } else if (n >= 8 && n <= 10) {
        const char* s1 = static_cast<const char*>(memchr(p, '/', n));
        const char* s2 = s1 ? static_cast<const char*>(memchr(s1 + 1, '/', f.end - s1 - 1)) : nullptr;
        ok = s1 && s2 && s1 - p >= 1 && s1 - p <= 2 && s2 - s1 - 1 >= 1 && s2 - s1 - 1 <= 2 && f.end - s2 - 1 == 4 &&
             digits(p, int(s1 - p), &m) && digits(s1 + 1, int(s2 - s1 - 1), &d) && digits(s2 + 1, 4, &y);
    }
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (!ok || y < 1900 || y > 2999 || m < 1 || m > 12 || d < 1 || d > days[m - 1] + (m == 2 && is_leap(y)))
        return false;
    *date = static_cast<float>((y - 1900) * 10000 + m * 100 + d);
    return true;
}

// Plain decimals (digits, a point, at most 19 digits in all) whose value a
// single correctly rounded operation gives: a whole number, or a mantissa
// of at most 24 bits over a power of ten a float holds exactly.  The same
// value as from_chars, which takes every other case.
[[gnu::always_inline]] inline bool plain_decimal(Field f, float* value)
{
    static const float powers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    const char* p = f.begin;
    const bool negative = p < f.end && *p == '-';
    p += negative;
    const char* first_digit = p;
    uint64_t mantissa = 0;
    while (p < f.end && static_cast<unsigned char>(*p - '0') < 10) mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
    const char* whole_end = p;
    std::ptrdiff_t decimals = 0;
    if (p < f.end && *p == '.') {
        const char* fraction = ++p;
        while (p < f.end && static_cast<unsigned char>(*p - '0') < 10)
            mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
        decimals = p - fraction;
    }
    const std::ptrdiff_t count = (whole_end - first_digit) + decimals;   // at most 19: no overflow
    if (p != f.end || count == 0 || count > 19) return false;
    float v;
    if (decimals == 0) {
        v = static_cast<float>(mantissa);
    } else if (mantissa <= (uint64_t(1) << 24) && decimals <= 10) {
        v = static_cast<float>(mantissa) / powers[decimals];
    } else {
        return false;
    }
    *value = negative ? -v : v;
    return true;
}

[[gnu::always_inline]] inline bool parse_real(Field f, float* value)
{
    if (f.begin < f.end && *f.begin == '+') ++f.begin;
    if (plain_decimal(f, value)) return std::fabs(*value) < REAL_LIMIT;
    auto [end, error] = std::from_chars(f.begin, f.end, *value);
    return f.begin < f.end && error == std::errc() && end == f.end && std::isfinite(*value) &&
           std::fabs(*value) < REAL_LIMIT;
}

// A header name folded for matching: lower case, letters and digits only.
std::string folded(Field f)
{
    std::string out;
    for (const char* p = f.begin; p < f.end; ++p) {
        char c = *p;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    }
    return out;
}

// What a file's first line says of its columns.
struct Layout {
    int index[COLUMNS];   // field of each column, -1 for none
    size_t fields = 0;    // every row has this many
    bool header = false;
    std::string error;
};

Layout layout_of(const Field* fields, size_t count)
{
    Layout layout;
    for (int& i : layout.index) i = -1;
    layout.fields = count;
    float date;
    if (parse_date(trimmed(fields[0]), &date)) {   // no header: the plain order
        if (count != 6 && count != 7) {
            layout.error = "expected Date,Open,High,Low,Close,Volume[,OpenInterest], found " + std::to_string(count) +
                           " fields";
            return layout;
        }
        for (int c = DATE; c < static_cast<int>(count); ++c) layout.index[c] = c;
        return layout;
    }
    layout.header = true;
    for (size_t k = 0; k < count; ++k) {
        std::string name = folded(trimmed(fields[k]));
        for (const ColumnName& cn : column_names)
            if (name == cn.name && cn.column != IGNORED && layout.index[cn.column] < 0)
                layout.index[cn.column] = static_cast<int>(k);
    }
    if (layout.index[DATE] < 0 || layout.index[CLOSE] < 0)
        layout.error = std::string("no ") + (layout.index[DATE] < 0 ? "Date" : "Close") +
                       " column (the first line is neither a header naming Date and Close nor a row of quotes)";
    return layout;
}

// The bytes of the last file read: kept from one file to the next, so that
// a folder of files is read into the same memory.
struct CsvReader {
    std::vector<char> bytes;
};
CsvReader csv_reader;

bool read_whole(const std::string& path, std::vector<char>& bytes, std::string& error)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + strerror(errno);
        return false;
    }
    struct stat info;
    bool ok = fstat(fd, &info) == 0;
    if (ok && !S_ISREG(info.st_mode)) {
        error = path + ": not a file";
        ok = false;
    } else if (ok && info.st_size > MAX_FILE) {
        error = path + ": larger than 2 GB";
        ok = false;
    } else if (ok) {
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        bytes.resize(done);
    } else {
        error = path + ": " + strerror(errno);
    }
    close(fd);
    return ok;
}

// The lines of a file, one at a time, without the line end; blank lines
// are passed over.
struct Lines {
    const char* p;
    const char* end;
    int number = 0;

    bool next(const char** begin, const char** finish)
    {
        while (p < end) {
            const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
            const char* stop = nl ? nl : end;
            *begin = p;
            p = nl ? nl + 1 : end;
            ++number;
            const char* e = stop;
            if (e > *begin && e[-1] == '\r') --e;
            *finish = e;
            const char* q = *begin;
            while (q < e && (blank(*q) || *q == '\r')) ++q;
            if (q < e) return true;
        }
        return false;
    }
};

void skip_bom(Lines& lines)
{
    if (lines.end - lines.p >= 3 && memcmp(lines.p, "\xEF\xBB\xBF", 3) == 0) lines.p += 3;
}

// Puts a security's quotes in date order, oldest first, and keeps the first
// row of a repeated date; what was mended goes to `notes`.
void put_in_order(const std::string& path, CsvSecurity& s, std::vector<int>& lines, std::vector<std::string>& notes)
{
    std::vector<QuoteRecord>& q = s.quotes;
    const size_t n = q.size();
    bool ascending = true, descending = true;
    for (size_t i = 1; i < n && (ascending || descending); ++i) {
        if (q[i].date <= q[i - 1].date) ascending = false;
        if (q[i].date >= q[i - 1].date) descending = false;
    }
    if (ascending) return;
    if (descending) {   // newest first: a layout, not a fault
        std::reverse(q.begin(), q.end());
        return;
    }
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    bool sorted = std::is_sorted(q.begin(), q.end(), [](const QuoteRecord& a, const QuoteRecord& b) {
        return a.date < b.date;
    });
    if (!sorted) {
        for (size_t i = 1; i < n; ++i)
            if (q[i].date < q[i - 1].date) {
                notes.push_back(path + ":" + std::to_string(lines[i]) + ": rows out of date order (from here " +
                                std::to_string(n) + " rows sorted by date)");
                break;
            }
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return q[a].date < q[b].date; });
    }
    std::vector<QuoteRecord> kept;
    std::vector<int> kept_lines;
    kept.reserve(n);
    size_t repeats = 0;
    for (uint32_t i : order) {
        if (!kept.empty() && kept.back().date == q[i].date) {
            if (repeats++ == 0)
                notes.push_back(path + ":" + std::to_string(lines[i]) + ": date " + iso_date(q[i].date) +
                                " repeats line " + std::to_string(kept_lines.back()) + "; the first row is kept");
            continue;
        }
        kept.push_back(q[i]);
        kept_lines.push_back(lines[i]);
    }
    if (repeats > 1) notes.back() += " (" + std::to_string(repeats) + " repeated dates in all)";
    q = std::move(kept);
}

}  // namespace

std::string iso_date(float date)
{
    int v = static_cast<int>(date);
    char text[16];
    snprintf(text, sizeof text, "%04d-%02d-%02d", 1900 + v / 10000, v / 100 % 100, v % 100);
    return text;
}

std::string symbol_from_file_name(const std::string& path)
{
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    for (char& c : base)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return base;
}

bool is_csv_name(const char* name)
{
    size_t n = strlen(name);
    return name[0] != '.' && n > 4 &&
           (same_ignoring_case(name + n - 4, ".csv") || same_ignoring_case(name + n - 4, ".txt") ||
            same_ignoring_case(name + n - 4, ".prn"));
}

bool read_csv_file(const std::string& path, CsvFile& file)
{
    file = CsvFile{};
    std::vector<char>& bytes = csv_reader.bytes;
    if (!read_whole(path, bytes, file.error)) return false;
    auto fail = [&](int line, const std::string& what) {
        file.securities.clear();
        file.notes.clear();
        file.error = path + ":" + std::to_string(line) + ": " + what;
        return false;
    };
    Lines lines{bytes.data(), bytes.data() + bytes.size()};
    skip_bom(lines);
    const char *begin, *end;
    if (!lines.next(&begin, &end)) return fail(lines.number, "no quotes");
    std::vector<Field> fields(std::min<size_t>(static_cast<size_t>(end - begin) + 1, 65536));
    size_t count = split(begin, end, fields.data(), fields.size());
    if (count > fields.size()) return fail(lines.number, "more than " + std::to_string(fields.size()) + " fields");
    Layout layout = layout_of(fields.data(), count);
    if (!layout.error.empty()) return fail(lines.number, layout.error);
    fields.resize(layout.fields);
    const std::string file_symbol = symbol_from_file_name(path);
    const int* index = layout.index;

    std::map<std::string, size_t> by_symbol;
    std::vector<std::vector<int>> row_lines;   // line of each quote, for the notes
    size_t current = 0;                        // the security of the last row
    bool first_row = true;
    bool have_line = !layout.header;           // the first line is a row already
    while (have_line || lines.next(&begin, &end)) {
        have_line = false;
        const int line = lines.number;
        count = split(begin, end, fields.data(), layout.fields);
        if (count != layout.fields)
            return fail(line, "expected " + std::to_string(layout.fields) + " fields like " +
                                  (layout.header ? "the header" : "the first row") + ", found " +
                                  std::to_string(count));
        QuoteRecord q{};
        Field date_field = trimmed(fields[index[DATE]]);
        if (!parse_date(date_field, &q.date))
            return fail(line, "bad date '" + shown(date_field) + "' (YYYY-MM-DD, YYYYMMDD or MM/DD/YYYY)");
        float* const values[] = {nullptr, &q.open, &q.high, &q.low, &q.close, &q.volume, &q.open_interest};
        for (int c = OPEN; c <= OPEN_INTEREST; ++c) {
            if (index[c] < 0) continue;
            Field f = trimmed(fields[index[c]]);
            if (!parse_real(f, values[c]))
                return fail(line, std::string("bad ") + column_titles[c] + " '" + shown(f) + "'");
            if (c >= VOLUME && *values[c] < 0)
                return fail(line, std::string("negative ") + column_titles[c] + " '" + shown(f) + "'");
        }
        for (int c : {OPEN, HIGH, LOW})
            if (index[c] < 0) *values[c] = q.close;   // a close-only file
        // The row's security: the last row's, unless its ticker is another.
        bool same = !first_row;
        Field ticker{};
        if (index[SYMBOL] >= 0) {
            ticker = trimmed(fields[index[SYMBOL]]);
            if (same) {
                const std::string& last = file.securities[current].symbol;
                same = last.size() == size_t(ticker.end - ticker.begin) &&
                       memcmp(last.data(), ticker.begin, last.size()) == 0;
            }
        }
        if (!same) {
            std::string symbol = index[SYMBOL] >= 0 ? text_of(ticker) : file_symbol;
            auto [it, added] = by_symbol.try_emplace(symbol, file.securities.size());
            if (added) {
                std::string name = index[NAME] >= 0 ? text_of(trimmed(fields[index[NAME]])) : "";
                file.securities.push_back({symbol, name, {}, line});
                row_lines.emplace_back();
                if (first_row) {   // room for the rows the file seems to hold
                    size_t rows = bytes.size() / std::max<size_t>(static_cast<size_t>(end - begin) + 1, 8) + 16;
                    file.securities.back().quotes.reserve(rows);
                    row_lines.back().reserve(rows);
                }
            }
            current = it->second;
        }
        first_row = false;
        CsvSecurity& s = file.securities[current];
        s.quotes.push_back(q);
        row_lines[current].push_back(line);
    }
    if (file.securities.empty()) return fail(lines.number, "no quotes");
    for (size_t k = 0; k < file.securities.size(); ++k) put_in_order(path, file.securities[k], row_lines[k], file.notes);
    return true;
}

std::string csv_symbol(const std::string& path)
{
    // The header and the first row are in the first block of the file.
    char bytes[4096];
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return symbol_from_file_name(path);
    ssize_t got = read(fd, bytes, sizeof bytes);
    close(fd);
    if (got <= 0) return symbol_from_file_name(path);
    Lines lines{bytes, bytes + got};
    skip_bom(lines);
    const char *begin, *end;
    std::vector<Field> fields(512);
    if (!lines.next(&begin, &end)) return symbol_from_file_name(path);
    size_t count = split(begin, end, fields.data(), fields.size());
    if (count > fields.size()) return symbol_from_file_name(path);
    Layout layout = layout_of(fields.data(), count);
    if (!layout.error.empty() || layout.index[SYMBOL] < 0 || !lines.next(&begin, &end) ||
        split(begin, end, fields.data(), layout.fields) != layout.fields)
        return symbol_from_file_name(path);
    std::string symbol = text_of(trimmed(fields[layout.index[SYMBOL]]));
    return symbol.empty() ? symbol_from_file_name(path) : symbol;
}
