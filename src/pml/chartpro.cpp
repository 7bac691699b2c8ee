// The ChartPro reader.  Symbols come from the file names; day numbers count
// from 1 January 1983 in steps of 365.25 days per year, rounded as 32-bit
// reals (so neighbouring day numbers sometimes give the same date).
#include "pml/chartpro.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "toolkit/filecase.h"

// Serves a directory of fixed-length quote files from one global state object. Opening a directory
// lists its files by symbol; reading securities walks that list, and opening one finds its file
// there, measures it and keeps its first and last day numbers. Security information comes from
// that kept state, while quotes are read from the stream behind the handle. Opening another
// directory or security replaces what was kept before.
ChartPro chartpro;

namespace {

constexpr size_t MAX_SYMBOL = 15;

// Days from 1970-01-01 of a proleptic Gregorian date (month 1..12, any day).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d)
{
    // Years start in March here, so January and February belong to the year before and the leap
    // day falls at the year's end.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // Days since 1 March: 1 January gives (153 * 10 + 2) / 5 = 306. The day is simply added, so
    // one outside its month runs on, as cp_date needs.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t* y, int* m, int* d)
{
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = yoe + era * 400 + (*m <= 2);
}

int16_t get16(const uint8_t* p)
{
    // Low byte first; the cast turns 0xFFFF into -1, a day number before the epoch.
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

float get_float(const uint8_t* p)
{
    float value;
    memcpy(&value, p, 4);
    return value;
}

bool ends_with_pro(const std::string& name)
{
    return name.size() > 4 && same_ignoring_case(name.c_str() + name.size() - 4, ".PRO");
}

bool is_regular_file(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Reads record `k` of the open file; false when it is not whole.
bool read_record(FILE* fp, long k, uint8_t* raw)
{
    return fseek(fp, k * CP_RECORD, SEEK_SET) == 0 && fread(raw, 1, CP_RECORD, fp) == CP_RECORD;
}

}  // namespace

float cp_date(int16_t d)
{
    if (d == 0) return 0.0f;
    // Narrowing to float shapes the result: near 83 it keeps steps of 1/131072 year. Day 365
    // becomes 83.99931, whose fraction times 365.25 is 364.9992, cut to 364, hence 831230.
    float y = static_cast<float>(d / 365.25 + 83.0);
    int year = static_cast<int>(y);
    float day = static_cast<float>((y - year) * 365.25);
    // Negative numbers count up from the start of an earlier year: -1 gives 82.99726, then 364.25
    // + 1, cut to 365, hence 821231.
    if (d < 0) day = static_cast<float>(day + 1.0);
    // This can be 0, the last day of the year before: day 366 gives 84.00205 and then 0.7496,
    // hence 831231.
    int day_of_year = static_cast<int>(day);
    // Day `day_of_year` of January, run on into the following months/years.
    int64_t y_out;
    int month, mday;
    civil_from_days(days_from_civil(1900 + year, 1, 1) + day_of_year - 1, &y_out, &month, &mday);
    if (y_out < 1900) return 0.0f;  // before the YYMMDD calendar
    return static_cast<float>((y_out - 1900) * 10000 + month * 100 + mday);
}

// A directory that cannot be opened still gives the handle, with no entries, so the first
// cp_read_security returns 0.
DirectoryHandle cp_open_directory(const char* directory)
{
    chartpro.directory = directory;
    chartpro.entries.clear();
    chartpro.next = 0;
    if (DIR* dir = opendir(directory)) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name[0] == '.' || !ends_with_pro(name)) continue;
            std::string symbol = name.substr(0, name.size() - 4);
            if (symbol.size() > MAX_SYMBOL) continue;  // does not fit a security record
            if (!is_regular_file(chartpro.directory + "/" + name)) continue;
            for (char& c : symbol)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            chartpro.entries.push_back({symbol, name});
        }
        closedir(dir);
    }
    std::sort(chartpro.entries.begin(), chartpro.entries.end(),
              [](const ChartProEntry& a, const ChartProEntry& b) {
                  // Files whose names differ in case alone share a symbol; the file name settles
                  // their order, whatever order readdir gave.
                  return a.symbol != b.symbol ? a.symbol < b.symbol : a.file_name < b.file_name;
              });
    return &chartpro.directory;
}

int16_t cp_close_directory(DirectoryHandle)
{
    return 0;
}

int16_t cp_read_security(DirectoryHandle, SecurityRecord* record)
{
    if (chartpro.next >= chartpro.entries.size()) return 0;
    cp_fill_record(false, record);
    chartpro.next++;
    return 1;
}

// With `from_file` false the symbol is that of entries[next], so `next` must be inside the list;
// cp_read_security checks this and advances afterwards.
void cp_fill_record(bool from_file, SecurityRecord* record)
{
    const char* symbol = from_file ? chartpro.symbol : chartpro.entries[chartpro.next].symbol.c_str();
    *record = SecurityRecord{};
    snprintf(record->symbol, sizeof record->symbol, "%s", symbol);
    snprintf(record->name, sizeof record->name, "%s", symbol);
    record->period = 'D';
    record->field_count = 7;
    int32_t records = chartpro.size / CP_RECORD;
    // Capped at 32767, since a larger count would not fit the 16-bit field.
    record->record_count = static_cast<int16_t>(std::min<int32_t>(records, INT16_MAX));
    record->first_date = cp_date(chartpro.first_day);
    record->last_date = cp_date(chartpro.last_day);
}

SecurityHandle cp_open_security(DirectoryHandle, SecurityRecord* record, int32_t)
{
    // Prefer the file the directory search found for this symbol.
    std::string file_name = std::string(record->symbol) + ".PRO";
    for (const ChartProEntry& entry : chartpro.entries)
        if (entry.symbol == record->symbol) {
            file_name = entry.file_name;
            break;
        }
    chartpro.path = data_file_path(chartpro.directory, file_name);
    // Cleared before the open, so that a failure leaves no length or dates of the previous file
    // behind.
    chartpro.size = 0;
    chartpro.first_day = chartpro.last_day = 0;
    chartpro.stream = fopen(chartpro.path.c_str(), "rb");
    if (!chartpro.stream) return nullptr;

    FILE* fp = chartpro.stream;
    long length = fseek(fp, 0, SEEK_END) == 0 ? ftell(fp) : 0;
    if (length < 0) length = 0;
    chartpro.size = static_cast<int32_t>(std::min<long>(length, INT32_MAX));
    // Taken from the uncapped length, so the last record is found even where `size` was cut to 32
    // bits.
    long records = length / CP_RECORD;
    uint8_t raw[CP_RECORD];
    if (records > 0 && read_record(fp, 0, raw)) chartpro.first_day = get16(raw);
    // The last whole record: a torn tail is not a quote.
    if (records > 0 && read_record(fp, records - 1, raw)) chartpro.last_day = get16(raw);
    // The probes moved the position; back at 0, the first cp_read_quote delivers record 0.
    fseek(fp, 0, SEEK_SET);
    clearerr(fp);
    snprintf(chartpro.symbol, sizeof chartpro.symbol, "%.15s", record->symbol);
    return fp;
}

int16_t cp_seek_quotes(SecurityHandle security, int16_t n, int16_t origin)
{
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2) return -1;
    // The offset is one record more than `n`: from origin 0, -1 reaches byte 0 and 0 reaches byte
    // 26.
    return static_cast<int16_t>(
        fseek(static_cast<FILE*>(security), (static_cast<long>(n) + 1) * CP_RECORD, whence[origin]));
}

void cp_security_info(SecurityHandle, SecurityRecord* record)
{
    cp_fill_record(true, record);
}

int16_t cp_read_quote(SecurityHandle security, QuoteRecord* quote)
{
    uint8_t raw[CP_RECORD];
    // A partial record at the end counts as the end of the quotes.
    if (fread(raw, 1, CP_RECORD, static_cast<FILE*>(security)) != CP_RECORD) return 0;
    quote->date = cp_date(get16(raw));
    quote->high = get_float(raw + 6);
    quote->low = get_float(raw + 10);
    quote->close = get_float(raw + 14);
    quote->volume = get_float(raw + 18);
    quote->open = get_float(raw + 2);
    quote->open_interest = get_float(raw + 22);
    return 1;
}

int16_t cp_close_security(SecurityHandle security)
{
    FILE* fp = static_cast<FILE*>(security);
    if (fp == chartpro.stream) chartpro.stream = nullptr;
    return static_cast<int16_t>(fclose(fp));
}
