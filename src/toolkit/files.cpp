// Directory listings and case-insensitive lookups, on POSIX directories.
#include "toolkit/files.h"

#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "toolkit/filecase.h"

namespace {

// stat follows symbolic links, so a link to a directory counts as one. A path that cannot be
// examined is neither a directory nor a file here.
bool is_directory(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string join(const std::string& directory, const std::string& name)
{
    if (directory.empty())
        return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

}  // namespace

bool match_pattern(const char* pattern, const char* name)
{
    return ::fnmatch(pattern, name, FNM_CASEFOLD) == 0;
}

int16_t build_file_list(const std::string& directory, const char* pattern, std::vector<std::string>& entries,
                        const char* hidden)
{
    entries.clear();
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr)
        return -1;
    if (std::filesystem::path(directory).lexically_normal() != "/")
        entries.emplace_back(PARENT_ENTRY);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::string path = join(directory, entry->d_name);
        if (is_directory(path))
            entries.push_back(std::string(entry->d_name) + "/");
        else if (match_pattern(pattern, entry->d_name) && !(hidden && same_ignoring_case(hidden, entry->d_name)))
            entries.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::stable_sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        int order = ::strcasecmp(a.c_str(), b.c_str());
        return order != 0 ? order < 0 : a < b;
    });
    if (entries.size() > FILE_LIST_MAX)
        entries.resize(FILE_LIST_MAX);
    return 0;
}

std::string enter_directory(const std::string& directory, const std::string& entry)
{
    std::filesystem::path dir(directory.empty() ? "." : directory);
    if (entry == PARENT_ENTRY) {
        // A relative path such as . has no parent in its text, so it is made absolute first.
        dir = std::filesystem::absolute(dir).lexically_normal();
        std::string text = dir.string();
        // parent_path of /home/x/ is /home/x, so the trailing slash must go before it can give
        // /home. The size test keeps the root as /.
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        return std::filesystem::path(text).parent_path().string();
    }
    std::string name = entry;
    if (!name.empty() && name.back() == '/')
        name.pop_back();
    std::string text = (dir / name).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string find_file_nocase(const std::string& path)
{
    if (path.empty())
        return "";
    if (is_file(path))
        return path;
    for (const std::string& candidate : case_variants(path))
        if (is_file(candidate))
            return candidate;
    return "";
}
