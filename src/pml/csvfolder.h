// CSV folders as a data source: one quote file per security (SYMBOL.csv,
// .txt or .prn in any case), no index.  A security's file is read whole
// when it is opened.  One directory and one security are open at a time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pml/csvread.h"
#include "pml/datasource.h"

struct CsvFolderEntry {
    std::string symbol;     // from the ticker column, else the file name's
    std::string file_name;  // as it is on disk
};

struct CsvFolder {
    std::string directory;               // the open directory; its handle points here
    std::vector<CsvFolderEntry> entries; // its quote files, by symbol
    size_t next = 0;                     // next entry read_security delivers
    CsvFile file;                        // the open security's file
    const CsvSecurity* security = nullptr;  // the open security: the security handle
    int32_t index = 0;                   // next quote to deliver
};
extern CsvFolder csv_folder;


DirectoryHandle csv_open_directory(const char* directory);
int16_t csv_close_directory(DirectoryHandle directory);
int16_t csv_read_security(DirectoryHandle directory, SecurityRecord* record);
SecurityHandle csv_open_security(DirectoryHandle directory, SecurityRecord* record, int32_t master_position);
int16_t csv_seek_quotes(SecurityHandle security, int16_t n, int16_t origin);
void csv_security_info(SecurityHandle security, SecurityRecord* record);
int16_t csv_read_quote(SecurityHandle security, QuoteRecord* quote);
int32_t csv_read_quotes(SecurityHandle security, const QuoteColumns& to, int32_t max);
int16_t csv_close_security(SecurityHandle security);
