// Files for tests.
#include "common/files.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

// Reads and writes whole files in binary mode, and gives each TempDir object a directory of its
// own, made in the constructor and removed in the destructor.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

TempDir::TempDir()
{
    char pattern[] = "/tmp/kel_test_XXXXXX";
    if (!mkdtemp(pattern)) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Removing the contents needs write and search permission on the directory; the error code
    // keeps the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}
