// Daily quotes in CSV files: the one reader of them, for the CSV folder
// data source and for kelconv.  Columns are named by a header row (any
// case and order: Date, Open, High, Low, Close, Volume, Open Interest, their
// short forms, <TICKER>,<PER>,<DTYYYYMMDD>,... and Symbol, Name) or come in
// the plain order Date,Open,High,Low,Close,Volume[,OpenInterest]; dates are
// YYYY-MM-DD, YYYYMMDD or MM/DD/YYYY.  A file without Open, High or Low
// gives them the close; without Volume or Open Interest, 0.
#pragma once
#include <string>
#include <vector>

#include "pml/datasource.h"

// The most quotes a security holds: its record counts quotes + 1 in 16 bits.
constexpr int CSV_MAX_QUOTES = 32766;

struct CsvSecurity {
    std::string symbol;               // from a ticker column, else from the file name
    std::string name;                 // from a name column, else ""
    std::vector<QuoteRecord> quotes;  // oldest first, one per date
    int first_line = 0;               // of its first row
};

struct CsvFile {
    std::vector<CsvSecurity> securities;  // in the order the file first names them
    std::vector<std::string> notes;       // "file:line: ..." of what was mended
    std::string error;                    // "file:line: what is wrong", when it failed
};

// Reads `path` whole.  False, with `error` set, when the file cannot be
// read or a row is malformed; nothing of it is kept then.  Rows out of date
// order are sorted and a repeated date keeps its first row, each noted.
bool read_csv_file(const std::string& path, CsvFile& file);

// The symbol of a file: its ticker column's value in the first row where
// the header names one, else its name without the extension, upper-cased.
std::string csv_symbol(const std::string& path);

// The symbol a file name gives: without its extension, upper-cased.
std::string symbol_from_file_name(const std::string& path);

// A YYMMDD date as YYYY-MM-DD.
std::string iso_date(float date);

// Whether a name is one of a CSV quote file: .csv, .txt or .prn in any case.
bool is_csv_name(const char* name);
