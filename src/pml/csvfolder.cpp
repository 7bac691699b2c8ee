// The CSV folder reader.  Symbols come from the files (a ticker column, else
// the file name); files are delivered in byte order of their symbols.
#include "pml/csvfolder.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "base/output.h"

// Serves a folder of CSV files from one global state object. Opening the folder takes a symbol
// from each file and sorts the list; opening a security then reads its whole file into memory, and
// quotes are delivered from there by an index that reading and seeking move. The handles only mark
// something as open, as the functions work on the global state. Closing a security, or opening
// another, invalidates the quotes held until then.
CsvFolder csv_folder;

namespace {

constexpr size_t MAX_SYMBOL = 15;

bool is_regular_file(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

int32_t quote_count()
{
    // With no security open the count is 0, so reads deliver nothing.
    return csv_folder.security ? static_cast<int32_t>(csv_folder.security->quotes.size()) : 0;
}

}  // namespace

DirectoryHandle csv_open_directory(const char* directory)
{
    CsvFolder& f = csv_folder;
    f.directory = directory;
    f.entries.clear();
    f.next = 0;
    DIR* dir = opendir(directory);
    // The old list is already gone here, so after a failure there are no securities to read.
    if (!dir) return nullptr;
    while (dirent* entry = readdir(dir)) {
        if (!is_csv_name(entry->d_name)) continue;
        std::string path = f.directory + "/" + entry->d_name;
        if (!is_regular_file(path)) continue;
        // Looks at the start of the file alone, so listing a large folder does not read all its
        // quotes.
        std::string symbol = csv_symbol(path);
        if (symbol.size() > MAX_SYMBOL) {   // does not fit a security record
            console_message("%s: symbol %s is longer than %zu characters..skipping\n", path.c_str(), symbol.c_str(),
                            MAX_SYMBOL);
            continue;
        }
        f.entries.push_back({symbol, entry->d_name});
    }
    closedir(dir);
    std::sort(f.entries.begin(), f.entries.end(), [](const CsvFolderEntry& a, const CsvFolderEntry& b) {
        // Two files may carry the same symbol, such as a .csv and a .txt; the file name then fixes
        // their order.
        return a.symbol != b.symbol ? a.symbol < b.symbol : a.file_name < b.file_name;
    });
    return &f.directory;
}

int16_t csv_close_directory(DirectoryHandle)
{
    return 0;
}

int16_t csv_read_security(DirectoryHandle, SecurityRecord* record)
{
    CsvFolder& f = csv_folder;
    if (f.next >= f.entries.size()) return 0;
    *record = SecurityRecord{};
    snprintf(record->symbol, sizeof record->symbol, "%s", f.entries[f.next].symbol.c_str());
    // The file has not been read yet, so the symbol stands in for the name until
    // csv_security_info.
    snprintf(record->name, sizeof record->name, "%s", f.entries[f.next].symbol.c_str());
    record->period = 'D';
    record->field_count = 7;
    record->master_position = static_cast<int32_t>(f.next);   // the entry, to open it by
    f.next++;
    return 1;
}

SecurityHandle csv_open_security(DirectoryHandle, SecurityRecord* record, int32_t master_position)
{
    CsvFolder& f = csv_folder;
    // Cleared first, so that each failure below leaves no security open.
    f.security = nullptr;
    f.index = 0;
    // The entry the record came from, else the first of its symbol.
    const CsvFolderEntry* entry = nullptr;
    // The position is trusted only if it lies in the list and its symbol agrees; otherwise the
    // search below decides. This is what reaches the second of two files with one symbol.
    if (master_position >= 0 && size_t(master_position) < f.entries.size() &&
        f.entries[master_position].symbol == record->symbol)
        entry = &f.entries[master_position];
    for (size_t k = 0; k < f.entries.size() && !entry; ++k)
        if (f.entries[k].symbol == record->symbol) entry = &f.entries[k];
    if (!entry) {
        console_message("Unable to open %s/%s.csv for symbol %s: not found\n", f.directory.c_str(), record->symbol,
                        record->symbol);
        return nullptr;
    }
    std::string path = f.directory + "/" + entry->file_name;
    if (!read_csv_file(path, f.file)) {
        console_message("%s..skipping\n", f.file.error.c_str());
        return nullptr;
    }
    for (const std::string& note : f.file.notes) console_message("%s\n", note.c_str());
    // A second ticker refuses the whole file. Securities stand in order of appearance, so the
    // second one's first line is where the ticker changed.
    if (f.file.securities.size() > 1) {
        const CsvSecurity& other = f.file.securities[1];
        console_message("%s:%d: ticker %s where the rows before are %s's (one security per file)..skipping\n",
                        path.c_str(), other.first_line, other.symbol.c_str(), f.file.securities[0].symbol.c_str());
        return nullptr;
    }
    CsvSecurity& s = f.file.securities[0];
    if (s.quotes.size() > size_t(CSV_MAX_QUOTES)) {
        console_message("%s: %zu quotes, the last %d are read\n", path.c_str(), s.quotes.size(), CSV_MAX_QUOTES);
        // Quotes are in date order, so the oldest go: with three too many, the first three are
        // erased.
        s.quotes.erase(s.quotes.begin(), s.quotes.end() - CSV_MAX_QUOTES);
    }
    // Points into `f.file`, and so holds only until that file is replaced or cleared.
    f.security = &s;
    return &f.file;
}

int16_t csv_seek_quotes(SecurityHandle, int16_t n, int16_t origin)
{
    int32_t index;
    switch (origin) {
    case 0: index = n; break;
    case 1: index = csv_folder.index + n; break;
    case 2: index = n + quote_count(); break;
    default: return -1;
    }
    // An index equal to the count is allowed and means the end, where the next read returns 0.
    // With 100 quotes, origin 2 and -1 give 99, the last quote. A refused seek leaves the position
    // as it was.
    if (index < 0 || index > quote_count()) return -1;
    csv_folder.index = index;
    return 0;
}

void csv_security_info(SecurityHandle, SecurityRecord* record)
{
    const CsvSecurity* s = csv_folder.security;
    // Without an open security the record stays as the caller passed it.
    if (!s) return;
    snprintf(record->symbol, sizeof record->symbol, "%s", s->symbol.c_str());
    snprintf(record->name, sizeof record->name, "%s", s->name.empty() ? s->symbol.c_str() : s->name.c_str());
    record->first_date = s->quotes.front().date;
    record->last_date = s->quotes.back().date;
    record->period = 'D';
    record->field_count = 7;
    // One more than the number of quotes: 10 quotes give 11. The cut in csv_open_security bounds
    // the value before this cast.
    record->record_count = static_cast<int16_t>(s->quotes.size() + 1);
    record->directory = &csv_folder.directory;
}

int16_t csv_read_quote(SecurityHandle, QuoteRecord* quote)
{
    if (csv_folder.index >= quote_count()) return 0;
    *quote = csv_folder.security->quotes[csv_folder.index++];
    return 1;
}

int32_t csv_read_quotes(SecurityHandle, const QuoteColumns& to, int32_t max)
{
    // Hands out what is left at most: with 100 quotes, index 90 and a `max` of 50 it gives 10. At
    // the end, or for a `max` of 0 or less, it returns 0 and moves nothing.
    int32_t got = std::min(max, quote_count() - csv_folder.index);
    if (got <= 0) return 0;
    const QuoteRecord* q = csv_folder.security->quotes.data() + csv_folder.index;
    for (int32_t i = 0; i < got; ++i) put_quote(to, i, q[i]);
    csv_folder.index += got;
    return got;
}

int16_t csv_close_security(SecurityHandle)
{
    // Dropped before the file, since it points into it; replacing the file then releases the
    // quotes.
    csv_folder.security = nullptr;
    csv_folder.file = CsvFile{};
    csv_folder.index = 0;
    return 0;
}
