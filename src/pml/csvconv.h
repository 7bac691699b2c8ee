// kelconv's work: CSV quote files into a MetaStock directory and back, and
// a listing of any data directory.  Messages go to `err`, results to `out`;
// each returns the command's exit status (0 done, 1 failed).
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "pml/datasource.h"

int import_csv(const std::string& directory, const std::vector<std::string>& files, FILE* out, FILE* err);
int export_csv(const std::string& directory, const std::string& symbol, FILE* out, FILE* err);
int list_directory(const std::string& directory, FILE* out, FILE* err);
// What a user should know of each security before trusting a test.
int check_directory(const std::string& directory, FILE* out, FILE* err);

// The shortest text that reads back as the same 32-bit real.
std::string real_text(float value);
