// Helpers for the market-data tests: a temporary directory and hand-made
// MASTER / Fn.DAT / .PRO bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/files.h"
#include "pml/datasource.h"

using Bytes = std::vector<uint8_t>;

void write_bytes(const std::string& path, const Bytes& bytes);

// One MASTER security record, laid out byte by byte.
struct MasterRow {
    uint8_t file_number;
    uint8_t field_count;
    std::string symbol;        // blank-padded to 15
    std::string name;          // blank-padded to 16; "" writes a zero first byte
    float first_date = 0;
    float last_date = 0;
    uint8_t record_length = 0; // 0: field_count * 4
};
Bytes master_bytes(int16_t count, const std::vector<MasterRow>& rows);
// Fn.DAT: a header with `last_record` and the quotes, each `values` in file order.
Bytes dat_bytes(int record_length, int16_t last_record, const std::vector<std::vector<float>>& quotes);

// One XMASTER record, and one EMASTER record (joined to MASTER's by file number).
struct ExtendedRow {
    uint16_t file_number;
    std::string symbol;
    std::string name;
    char period = 'D';
    uint8_t field_bits = 0x7f;   // seven fields
    int32_t first_date = 0;      // YYYYMMDD
    int32_t last_date = 0;
};
// `count` 0: the number of rows.
Bytes xmaster_bytes(const std::vector<ExtendedRow>& rows, uint16_t count = 0);
Bytes emaster_bytes(const std::vector<ExtendedRow>& rows, const std::vector<std::string>& long_names = {});

// Every security record the data source delivers for `directory`.
std::vector<SecurityRecord> list_securities(const char* directory);

struct Loaded {
    bool opened = false;
    SecurityRecord record;
    std::vector<QuoteRecord> quotes;
};
// Every quote of `symbol` through the data source, or none when it did not open.
// It checks that the same quotes come through read_quote_columns too.
Loaded load_security(DirectoryHandle directory, const SecurityRecord& listed, int16_t capacity = 32767);
void expect_same_in_columns(DirectoryHandle directory, const Loaded& loaded, int16_t capacity);

// Captures what the market-data modules report (standard error channel).
class CaptureReports {
public:
    CaptureReports();
    ~CaptureReports();
    std::string text() const;
};
