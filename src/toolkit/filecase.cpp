// Case-insensitive matching of the last component of a path.
#include "toolkit/filecase.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace {

// Tests the ASCII range directly instead of calling tolower, so the result does not depend on the
// locale and the bytes of UTF-8 letters pass through unchanged.
char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool same_ignoring_case(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    // The loop stops at the shorter string's end; "f1" against "f1.dat" then compares the
    // terminator with '.' and fails.
    return *a == *b;
}

std::string lower_case(const char* name)
{
    std::string out = name;
    for (char& c : out) c = lower(c);
    return out;
}

std::vector<std::string> case_variants(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    // For "/master" the substr above yields an empty string, which opendir cannot open.
    if (slash == 0) directory = "/";
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<std::string> names;
    DIR* dir = base.empty() ? nullptr : opendir(directory.c_str());
    if (!dir) return names;
    while (dirent* entry = readdir(dir))
        if (same_ignoring_case(entry->d_name, base.c_str())) names.push_back(entry->d_name);
    closedir(dir);
    // readdir promises no order; match_file_case relies on this sort when it takes the front.
    std::sort(names.begin(), names.end());
    // A path without a slash gets bare names back, not "./" ones.
    if (slash != std::string::npos)
        for (std::string& name : names) name = path.substr(0, slash + 1) + name;
    return names;
}

std::string match_file_case(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) == 0) return path;
    const std::vector<std::string> variants = case_variants(path);
    return variants.empty() ? path : variants.front();
}

std::string data_file_path(const std::string& directory, const std::string& name)
{
    return match_file_case(directory + "/" + name);
}

DirectoryNames read_directory_names(const std::string& directory)
{
    DirectoryNames d;
    DIR* dir = opendir(directory.c_str());
    if (!dir) return d;
    while (dirent* entry = readdir(dir)) {
        d.names.insert(entry->d_name);
        auto [it, added] = d.by_case.try_emplace(lower_case(entry->d_name), entry->d_name);
        // try_emplace leaves an existing entry alone, so the smaller name is kept here: "F1.DAT"
        // replaces "f1.dat" whichever is read first.
        if (!added && it->second > entry->d_name) it->second = entry->d_name;
    }
    closedir(dir);
    return d;
}

// The pointer refers into `d.by_case`, so it must not outlive `d`.
const std::string* other_case(const DirectoryNames& d, const std::string& name)
{
    if (d.names.count(name)) return nullptr;
    auto known = d.by_case.find(lower_case(name.c_str()));
    return known != d.by_case.end() ? &known->second : nullptr;
}
