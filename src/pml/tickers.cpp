// The ticker list store and the .TCK files.
#include "pml/tickers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "base/config.h"
#include "base/files.h"
#include "base/output.h"
#include "pml/datasource.h"
#include "toolkit/filecase.h"

TickerStore ticker_store;

namespace {

void allocate_store()
{
    TickerStore& ts = ticker_store;
    release_ticker_list();
    ts.pool.assign(TICKER_POOL, 0);
    ts.entries.reserve(TICKER_ENTRIES);
    ts.selection.reserve(TICKER_ENTRIES);
}

// Appends one symbol as the next entry; false when the pool or the table
// is full (nothing is stored then).
bool append_entry(const char* text, size_t length)
{
    TickerStore& ts = ticker_store;
    if (ts.pool.empty()) allocate_store();
    if (ts.count >= TICKER_ENTRIES || ts.pool_used + length + 1 > TICKER_POOL) return false;
    memcpy(ts.pool.data() + ts.pool_used, text, length);
    ts.pool[ts.pool_used + length] = 0;
    ts.entries.push_back(ts.pool_used);
    ts.selection.push_back(TICKER_UNSELECTED);
    ts.pool_used = static_cast<uint16_t>(ts.pool_used + length + 1);
    ts.count++;
    return true;
}

// Cuts leading and trailing white space; returns the start, sets `length`.
char* trim(char* text, size_t* length)
{
    size_t n = strlen(text);
    while (n > 0 && isspace(static_cast<unsigned char>(text[n - 1]))) --n;
    text[n] = 0;
    while (*text && isspace(static_cast<unsigned char>(*text))) {
        ++text;
        --n;
    }
    *length = n;
    return text;
}

// Reads the next piece of a line (at most TICKER_LINE characters) without
// its line end (LF or CR LF).
bool read_piece(FILE* fp, char (&line)[TICKER_LINE + 1])
{
    if (!fgets(line, sizeof line, fp)) return false;
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\n') line[--n] = 0;
    if (n > 0 && line[n - 1] == '\r') line[--n] = 0;
    return true;
}

// A list is read from a regular file or a pipe: a directory reads as an
// empty list (every security) and a device may never end.
const char* not_a_list(FILE* fp)
{
    struct stat info;
    if (fstat(fileno(fp), &info) != 0) return nullptr;
    if (S_ISDIR(info.st_mode)) return strerror(EISDIR);
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) return "Not a regular file";
    return nullptr;
}

FILE* open_list(const char* file_name)
{
    FILE* fp = fopen(match_file_case(file_name).c_str(), "r");
    if (!fp) {
        system_error("Ticker file '%s' not found :", file_name);
    } else if (const char* why = not_a_list(fp)) {
        console_message("Ticker file '%s' not found :: %s\n", file_name, why);
        fclose(fp);
        fp = nullptr;
    }
    return fp;
}

}  // namespace

int16_t load_ticker_list(const char* file_name)
{
    TickerStore& ts = ticker_store;
    ts.count = 0;
    ts.pool_used = 0;
    if (!file_name || !*file_name) return 0;
    allocate_store();
    FILE* fp = open_list(file_name);
    if (!fp) return -1;
    char line[TICKER_LINE + 1];
    while (ts.count < TICKER_ENTRIES && read_piece(fp, line)) {
        size_t length;
        char* symbol = trim(line, &length);
        if (length == 0) continue;  // blank lines name nothing
        if (!append_entry(symbol, length)) {
            console_message("Ticker file '%s' holds more symbols than fit (%d bytes); the first %d are used\n",
                            file_name, TICKER_POOL, ts.count);
            break;
        }
    }
    fclose(fp);
    return ts.count;
}

int16_t find_ticker(const char* symbol)
{
    const TickerStore& ts = ticker_store;
    for (int16_t i = 0; i < ts.count; ++i)
        if (strcmp(ts.pool.data() + ts.entries[i], symbol) == 0) return i;
    return -1;
}

void consume_ticker(int16_t index)
{
    TickerStore& ts = ticker_store;
    if (index >= 0 && index < ts.count) ts.pool[ts.entries[index]] = 0;
}

int16_t ticker_count()
{
    return ticker_store.count;
}

const char* ticker_symbol(int16_t index)
{
    const TickerStore& ts = ticker_store;
    return index >= 0 && index < ts.count ? ts.pool.data() + ts.entries[index] : "";
}

void collect_symbols()
{
    TickerStore& ts = ticker_store;
    allocate_store();
    for (const char* directory : config.MSP_DATA_DIR)
        if (directory[0]) add_directory_symbols(directory);
    const char* pool = ts.pool.data();
    std::stable_sort(ts.entries.begin(), ts.entries.end(), [pool](uint16_t a, uint16_t b) {
        return strcmp(pool + a, pool + b) < 0;  // byte order: strcmp compares unsigned chars
    });
}

int16_t add_directory_symbols(const char* directory)
{
    DirectoryHandle handle = data_source.open_directory(directory);
    if (!handle) {
        plain_message("MSP directory '%s' not found.\n", directory);
        return -1;
    }
    SecurityRecord record;
    while (data_source.read_security(handle, &record)) {
        char field[sizeof record.symbol + 1];
        memcpy(field, record.symbol, sizeof record.symbol);
        field[sizeof record.symbol] = 0;
        size_t length;
        char* symbol = trim(field, &length);
        if (!append_entry(symbol, length)) ticker_store.left_out++;
    }
    data_source.close_directory(handle);
    return 0;
}

int16_t mark_listed_tickers(const char* file_name)
{
    TickerStore& ts = ticker_store;
    collect_symbols();
    FILE* fp = open_list(file_name);
    if (!fp) return -1;
    char line[TICKER_LINE + 1];
    while (read_piece(fp, line)) {
        // The first equal entry not yet marked, so a symbol listed twice
        // marks two entries.  The line is not trimmed.
        for (int16_t i = 0; i < ts.count; ++i) {
            if (ts.selection[i] != TICKER_SELECTED && strcmp(ts.pool.data() + ts.entries[i], line) == 0) {
                ts.selection[i] = TICKER_SELECTED;
                break;
            }
        }
    }
    fclose(fp);
    return 0;
}

int16_t save_ticker_list(const char* file_name)
{
    const TickerStore& ts = ticker_store;
    std::string text;
    for (int16_t i = 0; i < ts.count; ++i)
        if (ts.selection[i] == TICKER_SELECTED) text += std::string(ts.pool.data() + ts.entries[i]) + "\n";
    // A new file renamed over the old one (through a link to its target).
    std::string path = match_file_case(file_name);
    std::string error;
    if (replace_file(path.c_str(), text, &error) != 0) {
        // error is "<path>: <description>": report the description alone.
        console_message("Error creating ticker file : : %s\n", error.c_str() + path.size() + 2);
        return -1;
    }
    return 0;
}

void select_all(uint8_t flag)
{
    std::fill(ticker_store.selection.begin(), ticker_store.selection.end(), flag);
}

void release_ticker_list()
{
    TickerStore& ts = ticker_store;
    std::vector<char>().swap(ts.pool);
    std::vector<uint16_t>().swap(ts.entries);
    std::vector<uint8_t>().swap(ts.selection);
    ts.pool_used = 0;
    ts.count = 0;
}
