// The data source: the only way the engine reaches market data.  A table of
// eight operations filled by select_data_source from DATA_FORMAT.
#pragma once
#include <cstdint>
#include <string>

// Room for a security's name: MASTER keeps 15 characters, EMASTER's long
// name 53, XMASTER's 45.
constexpr int SECURITY_NAME = 54;

// One security as the data source delivers it.
struct SecurityRecord {
    char symbol[16] = {};       // zero-terminated, no trailing blanks
    char name[SECURITY_NAME] = {};  // zero-terminated, no trailing blanks
    float first_date = 0;       // YYMMDD, YY = year - 1900
    float last_date = 0;
    char period = 0;
    uint8_t field_count = 0;    // 5 or 7 values per stored quote
    uint16_t file_number = 0;   // n of Fn.DAT (Fn.MWD above 255)
    uint8_t flag = 0;
    int16_t record_count = 0;   // set by security_info
    void* directory = nullptr;  // set by security_info
    int32_t master_position = 0;// set by read_security
};

// One day's quote, in the interface's order.
struct QuoteRecord {
    float date, high, low, close, volume, open, open_interest;
};

// Where read_quotes delivers quotes: one array per field, in the order of
// QuoteRecord, each with room for the count asked for.
struct QuoteColumns {
    float *date, *high, *low, *close, *volume, *open, *open_interest;
};

inline void put_quote(const QuoteColumns& to, int32_t i, const QuoteRecord& q)
{
    to.date[i] = q.date;
    to.high[i] = q.high;
    to.low[i] = q.low;
    to.close[i] = q.close;
    to.volume[i] = q.volume;
    to.open[i] = q.open;
    to.open_interest[i] = q.open_interest;
}

using DirectoryHandle = void*;
using SecurityHandle = void*;

struct DataSource {
    DirectoryHandle (*open_directory)(const char* directory);
    int16_t (*close_directory)(DirectoryHandle directory);
    int16_t (*read_security)(DirectoryHandle directory, SecurityRecord* record);
    SecurityHandle (*open_security)(DirectoryHandle directory, SecurityRecord* record, int32_t master_position);
    int16_t (*seek_quotes)(SecurityHandle security, int16_t count, int16_t origin);
    void (*security_info)(SecurityHandle security, SecurityRecord* record);
    int16_t (*read_quote)(SecurityHandle security, QuoteRecord* quote);
    int16_t (*close_security)(SecurityHandle security);
    // The next quotes, at most `max` of them, as that many read_quote calls
    // would deliver them; returns how many.  Left empty, read_quote_columns
    // reads them one by one.
    int32_t (*read_quotes)(SecurityHandle security, const QuoteColumns& to, int32_t max) = nullptr;
};
extern DataSource data_source;

// DATA_FORMAT: 0 MetaStock (MASTER, Fn.DAT), 1 ChartPro (*.PRO), 2 a folder
// of CSV files.  Any other value leaves the table as it is.
void select_data_source(int16_t data_format);
// "MetaStock", "ChartPro" or "CSV".
const char* data_format_name(int data_format);
// The format of the data in `directory`: 0 when it holds a MASTER, else 1
// for .PRO files, else 2 for CSV files (.csv, .txt, .prn); -1 for none.
int detect_format(const std::string& directory);

// Reads up to `max` quotes of `security` into `to` through the table: one
// call of read_quotes, or read_quote until it stops.
int32_t read_quote_columns(SecurityHandle security, const QuoteColumns& to, int32_t max);
