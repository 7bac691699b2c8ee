// File names matched without regard to letter case.  Data copied from old
// disks arrives as "master" or "f1.dat"; a ticker list typed as "LIST.TCK"
// may be "list.tck" on disk.  Only the last component is matched this way;
// directory parts are used as given.
#pragma once
#include <string>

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
