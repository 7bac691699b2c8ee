// Files for tests: a temporary directory, and whole files read into a
// string or written from one.
#pragma once
#include <filesystem>
#include <string>

// The bytes of the file; "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

// A fresh directory under /tmp, removed with its contents at the end (even where
// a test took its permissions away).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const char* c_str() const { return path_.c_str(); }

private:
    std::string path_;
};
