// CSV conversion for kelconv.  An import checks every row of every file
// before it writes anything, so a bad row leaves the directory untouched.
#include "pml/csvconv.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "pml/filecase.h"
#include "pml/mspio.h"

namespace {

// Moves quotes between CSV text and a data directory, and lists what a directory holds. An import
// parses all its files into memory, compares the symbols with each other and with the MASTER, and
// only then adds one security after another. Export and listing work out the directory's format
// first, select the matching data source and read through it, so they treat both formats alike.
// Dates travel as YYMMDD reals, with the year counted from 1900, between the parsing and printing
// helpers.
constexpr double MBF_LIMIT = 1.7e38;  // larger reals have no MBF form

// The order matters: DATE to OPEN_INTEREST are also the field positions of a file without a
// header, and DATE to VOLUME are the columns a header must name. COLUMNS stays last, as the count.
enum Column { DATE, OPEN, HIGH, LOW, CLOSE, VOLUME, OPEN_INTEREST, SYMBOL, NAME, COLUMNS };

struct ColumnName {
    const char* name;
    Column column;
};
// Several spellings may lead to one column. They are in lower case because parse_csv lowers a
// header name before comparing it.
const ColumnName column_names[] = {
    {"date", DATE},         {"open", OPEN},           {"high", HIGH},
    {"low", LOW},           {"close", CLOSE},         {"volume", VOLUME},
    {"vol", VOLUME},        {"openinterest", OPEN_INTEREST}, {"open interest", OPEN_INTEREST},
    {"open_interest", OPEN_INTEREST}, {"oi", OPEN_INTEREST}, {"symbol", SYMBOL},
    {"ticker", SYMBOL},     {"name", NAME},
};

// Also drops the carriage return that getline leaves on lines ending in CR LF.
std::string trim(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// Splits a CSV line; double quotes group a field ("" is a quote in it).
std::vector<std::string> split(const std::string& line)
{
    // Starting with one empty field means the result is never empty, so parse_csv may look at
    // fields[0] unchecked.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            // The doubled quote has to be tested before the closing one, or it would end the
            // field. The text "a ""b"", c",5 gives the fields a "b", c and 5.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    for (std::string& f : fields) f = trim(f);
    return fields;
}

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool is_leap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// YYYY-MM-DD or YYYYMMDD -> YYMMDD with YY = year - 1900.
bool parse_date(const std::string& text, float* date)
{
    int y, m, d;
    char rest;
    // The %c catches text after a short date: 2024-1-05x is ten characters long but makes four
    // conversions, so it is refused.
    bool ok = (text.size() == 10 && sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &rest) == 3) ||
              (text.size() == 8 && text.find_first_not_of("0123456789") == std::string::npos &&
               sscanf(text.c_str(), "%4d%2d%2d", &y, &m, &d) == 3);
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes the table. The year limit keeps the result at
    // 10991231 or less, below 2^24, so the real holds each date exactly and dates can be compared
    // with == and <.
    if (!ok || y < 1900 || y > 2999 || m < 1 || m > 12 || d < 1 ||
        d > days[m - 1] + (m == 2 && is_leap(y)))
        return false;
    *date = static_cast<float>((y - 1900) * 10000 + m * 100 + d);
    return true;
}

bool parse_real(const std::string& text, float* value)
{
    // strtod would take an empty field for 0 with nothing left over, so it is refused here.
    if (text.empty()) return false;
    char* end;
    errno = 0;
    double v = strtod(text.c_str(), &end);
    // Refuses trailing text such as 12x, the words nan and inf that strtod accepts, and numbers
    // too large for a double, which come back infinite.
    if (*end != 0 || !std::isfinite(v) || std::fabs(v) >= MBF_LIMIT) return false;
    *value = static_cast<float>(v);
    return true;
}

std::string symbol_from_file(const std::string& path)
{
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    size_t dot = base.rfind('.');
    // A dot at the very start is kept as part of the name: data/abc.csv gives ABC, but .csv gives
    // .CSV.
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    for (char& c : base)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return base;
}

// What is wrong with a symbol, or "" when it is fine.
std::string symbol_problem(const std::string& symbol)
{
    if (symbol.empty()) return "empty symbol";
    if (symbol.size() > 15) return "symbol '" + symbol + "' is longer than 15 characters";
    // Unsigned, so that bytes above 127 are not negative and do not pass for control characters.
    for (unsigned char c : symbol)
        if (c <= ' ' || c == 127) return "symbol '" + symbol + "' holds a blank or control character";
    return "";
}

std::string date_text(float date)
{
    // The reverse of parse_date: 1240105 splits into 124, 1 and 5 and prints as 2024-01-05.
    int v = static_cast<int>(date);
    char text[16];
    snprintf(text, sizeof text, "%04d-%02d-%02d", 1900 + v / 10000, v / 100 % 100, v % 100);
    return text;
}

// Finds `symbol` in the open directory: true with its record filled.
bool find_listed(DirectoryHandle d, const std::string& symbol, SecurityRecord* record)
{
    // Searches from the directory's current position and moves it, so it suits one search per
    // opened directory. The comparison is case-sensitive.
    while (data_source.read_security(d, record))
        if (symbol == record->symbol) return true;
    return false;
}

}  // namespace

std::string real_text(float value)
{
    char text[32];
    // Looks for the fewest digits that read back as the same 32-bit real; nine always suffice. For
    // 1500000 two are enough, giving 1.5e+06, which the step below rewrites as 1500000.
    for (int precision = 1; precision <= 9; ++precision) {
        snprintf(text, sizeof text, "%.*g", precision, value);
        if (strtof(text, nullptr) == value) break;
    }
    // Large whole numbers (volumes) read better without an exponent.
    if (strchr(text, 'e') && std::fabs(value) >= 1.0f) snprintf(text, sizeof text, "%.0f", strtod(text, nullptr));
    return text;
}

int detect_format(const std::string& directory)
{
    // MASTER is looked for first, so it decides when a directory also holds .PRO files. The
    // results 0 and 1 are the numbers passed to select_data_source, and -1 means neither was
    // found.
    if (access(data_file_path(directory, "MASTER").c_str(), F_OK) == 0) return 0;
    DIR* dir = opendir(directory.c_str());
    if (!dir) return -1;
    int format = -1;
    while (dirent* entry = readdir(dir)) {
        size_t n = strlen(entry->d_name);
        if (entry->d_name[0] != '.' && n > 4 && same_ignoring_case(entry->d_name + n - 4, ".PRO")) {
            format = 1;
            break;
        }
    }
    closedir(dir);
    return format;
}

// Appends the file's securities, each with its quotes oldest first. On failure `error` is set and
// `securities` may hold part of the file, so the caller has to discard it.
bool parse_csv(const std::string& path, std::vector<CsvSecurity>& securities, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + strerror(errno);
        return false;
    }
    // Returns false each time, so that one return statement both records the message and ends the
    // parse.
    auto fail = [&](int line, const std::string& what) {
        error = path + ":" + std::to_string(line) + ": " + what;
        return false;
    };
    int index[COLUMNS];
    for (int& i : index) i = -1;
    for (int c = DATE; c <= OPEN_INTEREST; ++c) index[c] = c;  // the header-less layout
    bool layout_known = false;
    // Entries before this belong to earlier files and are left alone. A symbol found in two files
    // therefore gets two entries, which import_csv refuses.
    size_t first_new = securities.size();
    std::map<std::string, size_t> by_symbol;
    std::vector<int> last_line;  // line of each new security's latest row
    size_t plain_fields = 0;      // without a header: the field count of every row
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        // Blank lines are counted too, so the line numbers in messages agree with the file.
        ++line;
        if (trim(text).empty()) continue;
        std::vector<std::string> fields = split(text);
        float date;
        if (!layout_known) {
            layout_known = true;
            // Only the first line with text can be a header, and it is taken for one when its
            // first field is no date. A bad date there is thus reported as a missing column.
            if (!parse_date(fields[0], &date)) {  // a header line names the columns
                for (int& i : index) i = -1;
                for (size_t k = 0; k < fields.size(); ++k) {
                    std::string name = fields[k];
                    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
                    // The first matching column wins when a header has both vol and volume; names
                    // not in the table are ignored.
                    for (const ColumnName& cn : column_names)
                        if (name == cn.name && index[cn.column] < 0) index[cn.column] = int(k);
                }
                static const char* const required[] = {"Date", "Open", "High", "Low", "Close", "Volume"};
                for (int c = DATE; c <= VOLUME; ++c)
                    if (index[c] < 0) return fail(line, std::string("no ") + required[c] + " column");
                continue;
            }
            if (fields.size() != 6 && fields.size() != 7)
                return fail(line, "expected Date,Open,High,Low,Close,Volume[,OpenInterest], found " +
                                      std::to_string(fields.size()) + " fields");
            // Without this the unused seventh position would count as needed and each row of six
            // fields would fail.
            if (fields.size() == 6) index[OPEN_INTEREST] = -1;
            plain_fields = fields.size();
        }
        if (plain_fields && fields.size() != plain_fields)
            return fail(line, "expected " + std::to_string(plain_fields) + " fields like the first row, found " +
                                  std::to_string(fields.size()));
        // With a header a row may have more fields than are used, but it must reach the rightmost
        // column in use.
        int needed = *std::max_element(index, index + COLUMNS);
        if (int(fields.size()) <= needed)
            return fail(line, "expected " + std::to_string(needed + 1) + " fields, found " +
                                  std::to_string(fields.size()));
        if (!parse_date(fields[index[DATE]], &date))
            return fail(line, "bad date '" + fields[index[DATE]] + "' (YYYY-MM-DD or YYYYMMDD)");
        // The reals start at 0, so open interest stays 0 when the file has no such column.
        QuoteRecord q = {date, 0, 0, 0, 0, 0, 0};
        struct {
            Column column;
            float* value;
            const char* name;
        } numbers[] = {{OPEN, &q.open, "open"},     {HIGH, &q.high, "high"},
                       {LOW, &q.low, "low"},        {CLOSE, &q.close, "close"},
                       {VOLUME, &q.volume, "volume"}, {OPEN_INTEREST, &q.open_interest, "open interest"}};
        for (auto& n : numbers) {
            if (index[n.column] < 0) continue;
            const std::string& field = fields[index[n.column]];
            if (!parse_real(field, n.value)) return fail(line, std::string("bad ") + n.name + " '" + field + "'");
        }
        // A symbol from a column keeps its case, while one taken from the file name is in upper
        // case.
        std::string symbol = index[SYMBOL] >= 0 ? fields[index[SYMBOL]] : symbol_from_file(path);
        std::string problem = symbol_problem(symbol);
        if (!problem.empty()) return fail(line, problem);
        // Rows are gathered by symbol, so those of different securities may be mixed; the date
        // order is checked within each symbol.
        auto found = by_symbol.find(symbol);
        if (found == by_symbol.end()) {
            found = by_symbol.emplace(symbol, securities.size()).first;
            std::string name = index[NAME] >= 0 ? fields[index[NAME]] : symbol;
            securities.push_back({symbol, name.substr(0, 15), {}});
            last_line.push_back(line);
        }
        CsvSecurity& s = securities[found->second];
        // last_line covers this file only, so the index into `securities` has to be shifted.
        size_t k = found->second - first_new;
        // The first two dates fix the direction and later ones must keep to it strictly. After 5
        // and 4 January, 3 January passes, but 4 and 6 January both fail.
        if (s.quotes.size() >= 2) {
            bool rising = s.quotes[1].date > s.quotes[0].date;
            float previous = s.quotes.back().date;
            if (rising ? !(date > previous) : !(date < previous))
                return fail(line, "date " + fields[index[DATE]] + " out of order (after line " +
                                      std::to_string(last_line[k]) + ")");
        } else if (s.quotes.size() == 1 && date == s.quotes[0].date) {
            return fail(line, "date " + fields[index[DATE]] + " repeated (line " +
                                  std::to_string(last_line[k]) + ")");
        }
        if (s.quotes.size() >= CSV_MAX_QUOTES)
            return fail(line, "more than " + std::to_string(CSV_MAX_QUOTES) + " quotes for " + symbol +
                                  " (the format's 16-bit record count)");
        s.quotes.push_back(q);
        last_line[k] = line;
    }
    if (securities.size() == first_new) return fail(line, "no quotes");
    for (size_t k = first_new; k < securities.size(); ++k) {
        std::vector<QuoteRecord>& quotes = securities[k].quotes;
        // Newest-first files are turned round here. The first two dates are enough to tell,
        // because each later row was held to their direction.
        if (quotes.size() >= 2 && quotes[0].date > quotes[1].date) std::reverse(quotes.begin(), quotes.end());
    }
    return true;
}

// Returns 0 on success and 1 on failure. Checks that need only the input come before the directory
// is created, and those that need the MASTER come before a security is added.
int import_csv(const std::string& directory, const std::vector<std::string>& files, FILE* out, FILE* err)
{
    std::vector<CsvSecurity> securities;
    for (const std::string& file : files) {
        std::string error;
        if (!parse_csv(file, securities, error)) {
            fprintf(err, "kelconv: %s\nkelconv: nothing imported\n", error.c_str());
            return 1;
        }
    }
    std::map<std::string, int> seen;
    for (const CsvSecurity& s : securities) {
        // A new key starts at 0 and the old count is tested, so the second occurrence triggers.
        // The filled map serves again below, to find symbols the MASTER already lists.
        if (seen[s.symbol]++) {
            fprintf(err, "kelconv: symbol %s comes twice in the input\nkelconv: nothing imported\n",
                    s.symbol.c_str());
            return 1;
        }
    }

    struct stat info;
    if (stat(directory.c_str(), &info) != 0 && mkdir(directory.c_str(), 0777) != 0) {
        fprintf(err, "kelconv: cannot create directory %s: %s\n", directory.c_str(), strerror(errno));
        return 1;
    }
    bool existing = access(data_file_path(directory, "MASTER").c_str(), F_OK) == 0;
    MspMaster* m = existing ? msp_open_master(directory.c_str(), true) : msp_create_master(directory.c_str());
    if (!m) {
        fprintf(err, "kelconv: cannot open %s/MASTER for writing: %s\n", directory.c_str(), strerror(errno));
        return 1;
    }
    SecurityRecord listed;
    int problems = 0;
    while (msp_read_master(m, &listed)) {
        if (seen.count(listed.symbol)) {
            fprintf(err, "kelconv: %s already holds symbol %s\n", directory.c_str(), listed.symbol);
            // Counted instead of returning at once, so that one run reports all clashing symbols
            // and a lack of file numbers together.
            ++problems;
        }
    }
    int free_numbers = MSP_MAX_FILE_NUMBER - last_file_number(m);
    // The cast keeps the comparison signed; as an unsigned number a negative rest would look huge
    // and pass.
    if (int(securities.size()) > free_numbers) {
        fprintf(err, "kelconv: %s/MASTER has %d file numbers left (at most %d per MASTER), %zu needed\n",
                directory.c_str(), std::max(free_numbers, 0), MSP_MAX_FILE_NUMBER, securities.size());
        ++problems;
    }
    if (problems) {
        fprintf(err, "kelconv: nothing imported\n");
        msp_close_master(m);
        return 1;
    }

    int status = 0;
    for (const CsvSecurity& s : securities) {
        SecurityRecord r;
        snprintf(r.symbol, sizeof r.symbol, "%s", s.symbol.c_str());
        snprintf(r.name, sizeof r.name, "%s", s.name.c_str());
        // front and back are the oldest and newest quotes, because parse_csv left them in rising
        // order.
        r.first_date = s.quotes.front().date;
        r.last_date = s.quotes.back().date;
        r.period = 'D';
        r.field_count = 7;
        MspFile* f = msp_add_security(m, &r);
        if (!f) {
            fprintf(err, "kelconv: could not add %s\n", s.symbol.c_str());
            status = 1;
            // Leaves the loop without returning, so that the MASTER is still closed. Securities
            // added before this one stay.
            break;
        }
        bool written = true;
        for (const QuoteRecord& q : s.quotes) written = written && msp_write_file(f, &q) == 0;
        // The close is the first operand, so it runs even after a failed write. A failed close
        // counts as a failed write.
        if (msp_close_file(f) != 0 || !written) {
            fprintf(err, "kelconv: writing %s failed: %s\n", s.symbol.c_str(), strerror(errno));
            status = 1;
            break;
        }
        fprintf(out, "%-15s %6zu quotes %s to %s as F%d.DAT\n", s.symbol.c_str(), s.quotes.size(),
                date_text(r.first_date).c_str(), date_text(r.last_date).c_str(), r.file_number);
    }
    if (msp_close_master(m) != 0) status = 1;
    return status;
}

namespace {

// Opens a directory of either format through the data source.
DirectoryHandle open_any_directory(const std::string& directory, FILE* err)
{
    int format = detect_format(directory);
    if (format < 0) {
        fprintf(err, "kelconv: %s holds no MASTER and no .PRO file\n", directory.c_str());
        return nullptr;
    }
    // The source has to be chosen before the open, since the calls through data_source depend on
    // it.
    select_data_source(static_cast<int16_t>(format));
    DirectoryHandle d = data_source.open_directory(directory.c_str());
    if (!d) fprintf(err, "kelconv: cannot open %s\n", directory.c_str());
    return d;
}

}  // namespace

int export_csv(const std::string& directory, const std::string& symbol, FILE* out, FILE* err)
{
    DirectoryHandle d = open_any_directory(directory, err);
    if (!d) return 1;
    SecurityRecord record;
    // Stays 1 unless the security was found and opened, so both other paths report failure after
    // closing the directory.
    int status = 1;
    if (!find_listed(d, symbol, &record)) {
        fprintf(err, "kelconv: %s holds no symbol %s\n", directory.c_str(), symbol.c_str());
    } else if (SecurityHandle s = data_source.open_security(d, &record, record.master_position)) {
        // These names are ones parse_csv knows once lowered, so an exported file can be imported
        // again.
        fprintf(out, "Date,Open,High,Low,Close,Volume,OpenInterest\n");
        QuoteRecord q;
        while (data_source.read_quote(s, &q)) {
            fprintf(out, "%s,%s,%s,%s,%s,%s,%s\n", date_text(q.date).c_str(), real_text(q.open).c_str(),
                    real_text(q.high).c_str(), real_text(q.low).c_str(), real_text(q.close).c_str(),
                    real_text(q.volume).c_str(), real_text(q.open_interest).c_str());
        }
        data_source.close_security(s);
        status = 0;
    }
    data_source.close_directory(d);
    return status;
}

int list_directory(const std::string& directory, FILE* out, FILE* err)
{
    DirectoryHandle d = open_any_directory(directory, err);
    if (!d) return 1;
    fprintf(out, "%-15s %-15s %-10s %-10s %6s\n", "Symbol", "Name", "First", "Last", "Quotes");
    SecurityRecord record;
    int status = 0;
    while (data_source.read_security(d, &record)) {
        SecurityHandle s = data_source.open_security(d, &record, record.master_position);
        if (!s) {
            fprintf(out, "%-15s %-15s %-10s %-10s %6s\n", record.symbol, record.name, "-", "-", "-");
            status = 1;
            // One security that cannot be opened gets a row of dashes and makes the result 1, but
            // the rest are still listed.
            continue;
        }
        data_source.security_info(s, &record);
        QuoteRecord q, first{}, last{};
        int count = 0;
        while (data_source.read_quote(s, &q)) {
            // Count and dates come from the quotes actually read, not from the record, whose count
            // is a 16-bit number.
            if (count++ == 0) first = q;
            last = q;
        }
        data_source.close_security(s);
        fprintf(out, "%-15s %-15s %-10s %-10s %6d\n", record.symbol, record.name,
                count ? date_text(first.date).c_str() : "-", count ? date_text(last.date).c_str() : "-",
                count);
    }
    data_source.close_directory(d);
    return status;
}
