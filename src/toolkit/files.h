// Directory listings for the file pick and the case-insensitive file
// lookups of the dialogs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int FILE_LIST_MAX = 511;
constexpr const char* PARENT_ENTRY = "<parent>";

// Whether `name` matches the pattern ("*" and "?"), without regard to case.
bool match_pattern(const char* pattern, const char* name);

// The entries of one directory as the file pick shows them: "<parent>"
// (except at "/"), the subdirectories with a trailing "/", and the files
// matching the pattern; names starting with "." left out; sorted without
// regard to case; at most FILE_LIST_MAX.  A file named `hidden` (in any
// case) is left out too.  0, or -1 when the directory cannot be read.
int16_t build_file_list(const std::string& directory, const char* pattern, std::vector<std::string>& entries,
                        const char* hidden = nullptr);

// The directory an entry of `directory`'s list leads to ("<parent>" or a
// name with "/"), normalised.
std::string enter_directory(const std::string& directory, const std::string& entry);

// The path of an existing file: `path` itself, or else the first of its
// case variants (toolkit/filecase.h) that is a file; "" when none is.
std::string find_file_nocase(const std::string& path);
