// ChartPro data directories: one *.PRO file per security, 26-byte records
// (day number, open, high, low, close, volume, open interest), no index.
// One directory and one security are open at a time.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pml/datasource.h"

constexpr int CP_RECORD = 26;

struct ChartProEntry {
    std::string symbol;     // upper-cased file name without ".PRO"
    std::string file_name;  // as it is on disk
};

struct ChartPro {
    std::string directory;               // the open directory; its handle points here
    std::vector<ChartProEntry> entries;  // the directory's *.PRO files, by symbol
    size_t next = 0;                     // next entry read_security delivers
    std::string path;                    // the open .PRO file
    FILE* stream = nullptr;              // the open .PRO file: the security handle
    char symbol[16] = {};                // the symbol it was opened for
    int16_t first_day = 0;
    int16_t last_day = 0;
    int32_t size = 0;                    // the open file's length in bytes
};
extern ChartPro chartpro;

// Day number -> YYMMDD, with the 32-bit rounding of the day count.
float cp_date(int16_t day);
void cp_fill_record(bool from_file, SecurityRecord* record);

DirectoryHandle cp_open_directory(const char* directory);
int16_t cp_close_directory(DirectoryHandle directory);
int16_t cp_read_security(DirectoryHandle directory, SecurityRecord* record);
SecurityHandle cp_open_security(DirectoryHandle directory, SecurityRecord* record, int32_t master_position);
int16_t cp_seek_quotes(SecurityHandle security, int16_t n, int16_t origin);
void cp_security_info(SecurityHandle security, SecurityRecord* record);
int16_t cp_read_quote(SecurityHandle security, QuoteRecord* quote);
int16_t cp_close_security(SecurityHandle security);
