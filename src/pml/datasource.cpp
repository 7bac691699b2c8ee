// The program-wide data-source table and the choice between its
// implementations.  It holds the MetaStock operations from the start, so a
// DATA_FORMAT other than 0, 1 or 2 keeps MetaStock.
#include "pml/datasource.h"

#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "pml/chartpro.h"
#include "pml/csvfolder.h"
#include "pml/mspio.h"
#include "toolkit/filecase.h"

namespace {

// The table hands out void*, which keeps no type, so this cast holds only for a handle that
// msp_open_master returned. One opened under another format must not come here.
MspMaster* as_master(DirectoryHandle directory)
{
    return static_cast<MspMaster*>(directory);
}

MspFile* as_file(SecurityHandle security)
{
    return static_cast<MspFile*>(security);
}

// The captureless lambdas convert to the plain function pointers the table holds and turn its
// void* handles back into the types the msp_ functions take. Entries are matched to the members of
// DataSource by position, so their order matters.
constexpr DataSource metastock_source = {
    [](const char* directory) -> DirectoryHandle { return msp_open_master(directory); },
    [](DirectoryHandle d) { return msp_close_master(as_master(d)); },
    [](DirectoryHandle d, SecurityRecord* r) { return msp_read_master(as_master(d), r); },
    [](DirectoryHandle d, SecurityRecord* r, int32_t position) -> SecurityHandle {
        return msp_open_file(as_master(d), r, position);
    },
    [](SecurityHandle s, int16_t n, int16_t origin) { return msp_file_seek(as_file(s), n, origin); },
    [](SecurityHandle s, SecurityRecord* r) { msp_file_info(as_file(s), r); },
    [](SecurityHandle s, QuoteRecord* q) { return msp_read_file(as_file(s), q); },
    [](SecurityHandle s) { return msp_close_file(as_file(s)); },
    [](SecurityHandle s, const QuoteColumns& to, int32_t max) { return msp_read_quotes(as_file(s), to, max); },
};

// The null last entry makes read_quote_columns loop over cp_read_quote.
constexpr DataSource chartpro_source = {
    cp_open_directory, cp_close_directory, cp_read_security, cp_open_security,
    cp_seek_quotes,    cp_security_info,   cp_read_quote,    cp_close_security,
    nullptr,
};

constexpr DataSource csv_source = {
    csv_open_directory, csv_close_directory, csv_read_security, csv_open_security,
    csv_seek_quotes,    csv_security_info,   csv_read_quote,    csv_close_security,
    csv_read_quotes,
};

bool is_regular_file(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool has_master(const std::string& directory)
{
    return access(data_file_path(directory, "MASTER").c_str(), F_OK) == 0;
}

// The length test wants something before the extension: A.PRO has 5 characters and passes, a bare
// .PRO fails. The name tests come first, so stat runs only for names that match.
bool has_pro_file(const char* directory, const char* name)
{
    size_t n = strlen(name);
    return name[0] != '.' && n > 4 && same_ignoring_case(name + n - 4, ".PRO") &&
           is_regular_file(std::string(directory) + "/" + name);
}

bool has_csv_file(const char* directory, const char* name)
{
    return is_csv_name(name) && is_regular_file(std::string(directory) + "/" + name);
}

// Each format by DATA_FORMAT: its operations, its name, and what a
// directory of it holds (a MASTER, or a file whose name is of the format).
struct Format {
    const DataSource* source;
    const char* name;
    // Null for MetaStock, which detect_format settles through has_master; its loop starts at 1 and
    // so does not call it.
    bool (*file_of_format)(const char* directory, const char* name);
};
// The index is both the DATA_FORMAT value and the rank in detect_format, where the lower one wins;
// reordering the rows changes both.
const Format formats[] = {
    {&metastock_source, "MetaStock", nullptr},
    {&chartpro_source, "ChartPro", has_pro_file},
    {&csv_source, "CSV", has_csv_file},
};
constexpr int FORMATS = sizeof formats / sizeof formats[0];

}  // namespace

DataSource data_source = metastock_source;

// Copies the whole table, so handles opened earlier still belong to the former format's functions
// and must be closed before switching.
void select_data_source(int16_t data_format)
{
    if (data_format >= 0 && data_format < FORMATS) data_source = *formats[data_format].source;
}

const char* data_format_name(int data_format)
{
    return data_format >= 0 && data_format < FORMATS ? formats[data_format].name : "unknown";
}

int detect_format(const std::string& directory)
{
    if (has_master(directory)) return 0;
    DIR* dir = opendir(directory.c_str());
    if (!dir) return -1;
    int found = -1;
    while (dirent* entry = readdir(dir)) {
        // readdir promises no order, so a later entry may lower the result: quotes.csv sets found
        // to 2, then A.PRO sets it to 1.
        for (int f = 1; f < FORMATS; ++f)
            if ((found < 0 || f < found) && formats[f].file_of_format(directory.c_str(), entry->d_name)) found = f;
        if (found == 1) break;   // nothing comes before ChartPro once MASTER is absent
    }
    closedir(dir);
    return found;
}

int32_t read_quote_columns(SecurityHandle security, const QuoteColumns& to, int32_t max)
{
    if (data_source.read_quotes) return data_source.read_quotes(security, to, max);
    QuoteRecord quote;
    // The count is tested before each read, so no quote beyond max is taken from the source.
    int32_t got = 0;
    while (got < max && data_source.read_quote(security, &quote)) put_quote(to, got++, quote);
    return got;
}
