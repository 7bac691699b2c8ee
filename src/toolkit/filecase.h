// File names matched without regard to letter case.  Data copied from old
// disks arrives as "master" or "f1.dat"; a ticker list typed as "LIST.TCK"
// may be "list.tck" on disk.  Only the last component is matched this way;
// directory parts are used as given.
#pragma once
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The entries of `path`'s directory whose names equal its last component
// ignoring ASCII case, as paths, in byte order; none for a path ending in "/".
std::vector<std::string> case_variants(const std::string& path);

// `path` itself when it exists; else the entry of its directory whose name
// equals the last component ignoring ASCII case (the first in byte order when
// several do); else `path` unchanged.
std::string match_file_case(const std::string& path);

// directory + "/" + name, matched as above.
std::string data_file_path(const std::string& directory, const std::string& name);

// ASCII-only case-insensitive equality.
bool same_ignoring_case(const char* a, const char* b);

// `name` with its ASCII capitals made small: two names are the same
// ignoring case when these are equal.
std::string lower_case(const char* name);

// A directory's names read once, for matching many names against it: every
// name, and for each name folded to lower case the first in byte order that
// folds to it (the entry match_file_case would pick).
struct DirectoryNames {
    std::unordered_set<std::string> names;
    std::unordered_map<std::string, std::string> by_case;
};
DirectoryNames read_directory_names(const std::string& directory);   // empty when unreadable

// The entry of `d` that differs from `name` only in case, when `name`
// itself is not there and one does; else nullptr.
const std::string* other_case(const DirectoryNames& d, const std::string& name);
