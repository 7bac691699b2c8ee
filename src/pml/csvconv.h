// kelconv's work: CSV quote files into a MetaStock directory and back, and
// a listing of any data directory.  Messages go to `err`, results to `out`;
// each returns the command's exit status (0 done, 1 failed).
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "pml/datasource.h"

constexpr int CSV_MAX_QUOTES = 32766;  // last record number = quotes + 1 is a 16-bit word

struct CsvSecurity {
    std::string symbol;
    std::string name;
    std::vector<QuoteRecord> quotes;   // oldest first
};

// Reads one CSV file: Date,Open,High,Low,Close,Volume[,OpenInterest], with or
// without a header line (a header may also name Symbol and Name columns and
// put the columns in any order).  Without a Symbol column the symbol is the
// file name without its extension, upper-cased.  On a bad row, `error` gets
// "file:line: what is wrong" and the result is false.
bool parse_csv(const std::string& path, std::vector<CsvSecurity>& securities, std::string& error);

int import_csv(const std::string& directory, const std::vector<std::string>& files, FILE* out, FILE* err);
int export_csv(const std::string& directory, const std::string& symbol, FILE* out, FILE* err);
int list_directory(const std::string& directory, FILE* out, FILE* err);

// The data format of a directory: 0 MetaStock (a MASTER), 1 ChartPro
// (*.PRO files), -1 neither.
int detect_format(const std::string& directory);
// The shortest text that reads back as the same 32-bit real.
std::string real_text(float value);
