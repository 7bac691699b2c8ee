// CSV conversion for kelconv: CSV files into a MetaStock directory, a
// security back as CSV, and the listing and checking of a directory of any
// data format.
#include "pml/csvconv.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

#include "pml/csvread.h"
#include "pml/mswrite.h"

namespace {

// What is wrong with a symbol, or "" when it is fine.
std::string symbol_problem(const std::string& symbol)
{
    if (symbol.empty()) return "empty symbol";
    if (symbol.size() > 15) return "symbol '" + symbol + "' is longer than 15 characters";
    // Unsigned, so that bytes from 128 up pass; as negative chars they would compare below a
    // blank.
    for (unsigned char c : symbol)
        if (c <= ' ' || c == 127) return "symbol '" + symbol + "' holds a blank or control character";
    return "";
}

// Finds `symbol` in the open directory: true with its record filled.
bool find_listed(DirectoryHandle d, const std::string& symbol, SecurityRecord* record)
{
    // Reads on from the directory's current position, so it needs a freshly opened directory to
    // see all of it. The match is exact, case included, and on failure the record no longer holds
    // what the caller put there.
    while (data_source.read_security(d, record))
        if (symbol == record->symbol) return true;
    return false;
}

// A name as an index file can hold it: control characters (a zero byte
// would end MASTER's searches there) made blanks, the blanks around it
// dropped.
std::string clean_name(const std::string& name)
{
    std::string out = name;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < ' ' || c == 127) c = ' ';
    size_t begin = out.find_first_not_of(' ');
    // A name of nothing but blanks becomes empty. Otherwise the blanks inside stay: "\tGold  Mini
    // " gives "Gold  Mini".
    if (begin == std::string::npos) return "";
    return out.substr(begin, out.find_last_not_of(' ') - begin + 1);
}

}  // namespace

// Tries one significant digit more each time until the text reads back equal; nine are enough for
// a 32-bit real. 12.5 passes through "1e+01" and "12" to "12.5". An exponent in a value of 1 or
// more means that the digits end left of the point, so writing it out loses nothing: "1.5e+06"
// becomes "1500000".
std::string real_text(float value)
{
    char text[32];
    for (int precision = 1; precision <= 9; ++precision) {
        snprintf(text, sizeof text, "%.*g", precision, value);
        if (strtof(text, nullptr) == value) break;
    }
    // Large whole numbers (volumes) read better without an exponent.
    if (strchr(text, 'e') && std::fabs(value) >= 1.0f) snprintf(text, sizeof text, "%.0f", strtod(text, nullptr));
    return text;
}

// Works in three passes: read and check the files, try the write to find securities without room,
// then write what is left. A file is taken whole or not at all. The result is 1 as soon as one
// file is left out, even when the others were imported.
int import_csv(const std::string& directory, const std::vector<std::string>& paths, FILE* out, FILE* err)
{
    // Each file is read and checked whole; a bad one is named and left out.
    std::vector<CsvFile> files(paths.size());
    std::vector<bool> bad(paths.size(), false);
    std::map<std::string, size_t> first_file;   // symbol -> the file that brings it
    for (size_t k = 0; k < paths.size(); ++k) {
        CsvFile& file = files[k];
        std::string problem;
        if (!read_csv_file(paths[k], file)) problem = file.error;
        // The first problem found is the one reported; a file that could not be read skips the
        // checks altogether.
        for (const CsvSecurity& s : file.securities) {
            if (!problem.empty()) break;
            std::string what = symbol_problem(s.symbol);
            if (!what.empty()) {
                problem = paths[k] + ":" + std::to_string(s.first_line) + ": " + what;
            } else if (s.quotes.size() > size_t(CSV_MAX_QUOTES)) {
                problem = paths[k] + ": " + std::to_string(s.quotes.size()) + " quotes for " + s.symbol +
                          ", more than " + std::to_string(CSV_MAX_QUOTES) + " (the format's 16-bit record count)";
            } else if (first_file.count(s.symbol)) {
                // Compares with earlier files; within one file the reader has already gathered the
                // rows of a symbol into one security.
                problem = paths[k] + ": symbol " + s.symbol + " comes twice in the input (also in " +
                          paths[first_file[s.symbol]] + ")";
            }
        }
        if (!problem.empty()) {
            fprintf(err, "kelconv: %s\nkelconv: %s not imported\n", problem.c_str(), paths[k].c_str());
            bad[k] = true;
            continue;
        }
        for (const std::string& note : file.notes) fprintf(err, "kelconv: note: %s\n", note.c_str());
        // Reached by accepted files alone, so a symbol from a rejected file may still come from a
        // later one.
        for (const CsvSecurity& s : file.securities) first_file.emplace(s.symbol, k);
    }

    std::vector<MsImport> securities;
    std::vector<size_t> from;   // the file of each
    for (size_t k = 0; k < files.size(); ++k) {
        if (bad[k]) continue;
        for (const CsvSecurity& s : files[k].securities) {
            // Holds a pointer to the quotes inside `files`, which must therefore neither be
            // resized nor changed until the last write is done.
            securities.push_back({s.symbol, clean_name(s.name), &s.quotes});
            // Kept in step with `securities`: from[k] is the file that securities[k] came from.
            from.push_back(k);
        }
    }
    int status = std::count(bad.begin(), bad.end(), true) ? 1 : 0;
    if (securities.empty()) {
        fprintf(err, "kelconv: nothing imported\n");
        return 1;
    }
    // A security the directory has no room for takes the rest of its file
    // with it: a trial finds them before anything is written.
    std::string error;
    // The return value is not used here; what counts is the `refused` text left in each security.
    write_metastock(directory, securities, error, true);
    std::vector<bool> refused(files.size(), false);
    // One message per file, for its first refused security; the rest of the file goes without
    // further word.
    for (size_t k = 0; k < securities.size(); ++k)
        if (!securities[k].refused.empty() && !refused[from[k]]) {
            refused[from[k]] = true;
            status = 1;
            fprintf(err, "kelconv: %s: %s\nkelconv: %s not imported\n", paths[from[k]].c_str(),
                    securities[k].refused.c_str(), paths[from[k]].c_str());
        }
    std::vector<MsImport> kept;
    // Builds new entries from symbol, name and quotes alone, so nothing the trial set in the old
    // ones is carried into the real write.
    for (size_t k = 0; k < securities.size(); ++k)
        if (!refused[from[k]]) kept.push_back({securities[k].symbol, securities[k].name, securities[k].quotes});
    securities = std::move(kept);
    // Drops any text from the trial, so that the message below speaks of the real write.
    error.clear();
    if (securities.empty() || !write_metastock(directory, securities, error)) {
        fprintf(err, "kelconv: %snothing imported\n", error.empty() ? "" : (error + "\nkelconv: ").c_str());
        return 1;
    }
    // front() and back() are the oldest and newest quote, because the reader sorts by date, and
    // they exist because it creates a security together with its first row.
    for (const MsImport& s : securities)
        fprintf(out, "%-15s %6zu quotes %s to %s %s %s\n", s.symbol.c_str(), s.quotes->size(),
                iso_date(s.quotes->front().date).c_str(), iso_date(s.quotes->back().date).c_str(),
                s.updated ? "replaced in" : "as", s.data_file.c_str());
    return status;
}

namespace {

// Opens a directory of any format through the data source.
DirectoryHandle open_any_directory(const std::string& directory, FILE* err)
{
    // A negative result means that no known format was recognised.
    int format = detect_format(directory);
    if (format < 0) {
        fprintf(err, "kelconv: %s holds no MASTER, no .PRO file and no CSV (.csv, .txt, .prn) file\n",
                directory.c_str());
        return nullptr;
    }
    // Must come before the first call through `data_source`, which serves the format chosen here.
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
    // Stays 1 unless the quotes were written, so an unknown symbol and a security that does not
    // open both end as failures.
    int status = 1;
    if (!find_listed(d, symbol, &record)) {
        fprintf(err, "kelconv: %s holds no symbol %s\n", directory.c_str(), symbol.c_str());
    } else if (SecurityHandle s = data_source.open_security(d, &record, record.master_position)) {
        // These titles, the ISO dates and the real_text numbers are all forms the CSV reader
        // accepts, so the output can be imported again with the same 32-bit values.
        fprintf(out, "Date,Open,High,Low,Close,Volume,OpenInterest\n");
        QuoteRecord q;
        while (data_source.read_quote(s, &q)) {
            fprintf(out, "%s,%s,%s,%s,%s,%s,%s\n", iso_date(q.date).c_str(), real_text(q.open).c_str(),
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
        // A security that does not open keeps its line, with dashes, and turns the status to 1;
        // the listing goes on.
        if (!s) {
            fprintf(out, "%-15s %-15s %-10s %-10s %6s\n", record.symbol, record.name, "-", "-", "-");
            status = 1;
            continue;
        }
        // Refreshes the record from the opened file. For a CSV folder this is where a name from
        // the file replaces the symbol.
        data_source.security_info(s, &record);
        QuoteRecord q, first{}, last{};
        int count = 0;
        // Dates and count come from reading the quotes through, not from the record's own fields.
        while (data_source.read_quote(s, &q)) {
            if (count++ == 0) first = q;
            last = q;
        }
        data_source.close_security(s);
        fprintf(out, "%-15s %-15s %-10s %-10s %6d\n", record.symbol, record.name,
                count ? iso_date(first.date).c_str() : "-", count ? iso_date(last.date).c_str() : "-",
                count);
    }
    data_source.close_directory(d);
    return status;
}

namespace {

// Days from 1970-01-01 of a YYMMDD date.
int64_t day_number(float date)
{
    // A date from 2000 on has seven digits: 1010101 splits into year 101, month 1, day 1, which is
    // 1 January 2001.
    int v = static_cast<int>(date);
    int64_t y = 1900 + v / 10000, m = v / 100 % 100, d = v % 100;
    // Years run from March, as the leap day then comes last. For 700101 this leaves year 1969,
    // with era 4, year 369 of the era and day 306, which sum to 719468 and give 0.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

// One kind of finding over a security's quotes: how many, and the first.
struct Finding {
    const char* what;
    int count = 0;
    float first = 0;
    // Keeps the date of the first call and counts the later ones.
    void saw(float date)
    {
        if (count++ == 0) first = date;
    }
};

}  // namespace

int check_directory(const std::string& directory, FILE* out, FILE* err)
{
    DirectoryHandle d = open_any_directory(directory, err);
    if (!d) return 1;
    // The text of the fifth finding below names this number too; change both together.
    constexpr int GAP_DAYS = 10;
    SecurityRecord record;
    int securities = 0, flagged = 0, unreadable = 0;
    long quotes = 0;
    while (data_source.read_security(d, &record)) {
        SecurityHandle s = data_source.open_security(d, &record, record.master_position);
        // Counted before the open is known to have worked, so the total includes unreadable
        // securities.
        ++securities;
        if (!s) {
            fprintf(out, "%s: cannot be read\n", record.symbol);
            ++unreadable;
            continue;
        }
        data_source.security_info(s, &record);
        // The order matters: the checks below address these by index, and the report prints them
        // in this order.
        Finding findings[] = {{"with a price of 0 or below"},
                              {"with high below low"},
                              {"with open or close outside [low, high]"},
                              {"out of date order or repeating a date"},
                              {"after a gap of more than 10 days"}};
        int longest_gap = 0;
        float longest_after = 0, previous = 0;
        QuoteRecord q;
        int count = 0;
        while (data_source.read_quote(s, &q)) {
            if (q.open <= 0 || q.high <= 0 || q.low <= 0 || q.close <= 0) findings[0].saw(q.date);
            if (q.high < q.low) findings[1].saw(q.date);
            // An open of 0 or below is left to the first finding, so files without opening prices
            // are not reported twice. A close gets no such exception.
            if ((q.open > 0 && (q.open < q.low || q.open > q.high)) || q.close < q.low || q.close > q.high)
                findings[2].saw(q.date);
            // Compares with the row just before, not the latest date so far: of 3, 2 and 4 January
            // the second is reported, the third is not.
            if (count > 0 && q.date <= previous) findings[3].saw(q.date);
            if (count > 0 && q.date > previous) {
                // Needs real day counts, as YYMMDD differences mislead: 830131 and 830201 differ
                // by 70 but lie one day apart.
                int gap = static_cast<int>(day_number(q.date) - day_number(previous));
                // Ten days pass, eleven are reported: 830103 to 830113 is no finding, 830103 to
                // 830114 is. The date noted is that of the quote after the gap.
                if (gap > GAP_DAYS) findings[4].saw(q.date);
                // Of equally long gaps the first is kept, with the date before it.
                if (gap > longest_gap) {
                    longest_gap = gap;
                    longest_after = previous;
                }
            }
            previous = q.date;
            ++count;
        }
        data_source.close_security(s);
        quotes += count;
        bool any = false;
        for (const Finding& f : findings) {
            if (f.count == 0) continue;
            any = true;
            fprintf(out, "%s: %d quote%s %s (the first on %s)", record.symbol, f.count, f.count == 1 ? "" : "s", f.what,
                    iso_date(f.first).c_str());
            // Tells the gap finding by its address, which works because the loop takes references
            // and not copies.
            if (&f == &findings[4])
                fprintf(out, "; the longest %d days after %s", longest_gap, iso_date(longest_after).c_str());
            fputc('\n', out);
        }
        // Adds 0 or 1, so a security counts once however many findings it has.
        flagged += any;
    }
    data_source.close_directory(d);
    fprintf(out, "%d securities, %ld quotes: %d with something to look at%s\n", securities, quotes, flagged,
            unreadable ? (", " + std::to_string(unreadable) + " unreadable").c_str() : "");
    return flagged || unreadable ? 1 : 0;
}
