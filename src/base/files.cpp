// Safe rewriting of files: a new file beside the old one, renamed over it.
#include "base/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// A path that is no symbolic link, does not exist or cannot be resolved comes back as given.
std::string link_target(const char* path)
{
    char resolved[PATH_MAX];
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && realpath(path, resolved)) return resolved;
    return path;
}

}  // namespace

int replace_file(const char* path, const std::string& text, std::string* error)
{
    std::string target = link_target(path);
    struct stat st;
    mode_t mode;
    if (stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // umask can be read only by setting it, so the old mask is put back at once. A mask of 022
        // gives a new file 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // rename works only within one file system, so the temporary file goes beside the target:
    // "a/kel.cnf" gives "a/.kel-new-XXXXXX".
    size_t slash = target.rfind('/');
    std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".kel-new-XXXXXX";
    int fd = mkstemp(temp.data());
    int failure = fd < 0 ? errno : 0;
    if (fd >= 0) {
        const char* p = text.data();
        size_t left = text.size();
        while (!failure && left > 0) {
            ssize_t n = write(fd, p, left);
            if (n < 0) {
                if (errno != EINTR) failure = errno;
                continue;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
        // mkstemp creates the file readable by its owner alone, so the mode is set before the
        // rename.
        if (!failure && fchmod(fd, mode) != 0) failure = errno;
        // close can report a late write error, which must stop the rename.
        if (close(fd) != 0 && !failure) failure = errno;
        if (!failure && rename(temp.c_str(), target.c_str()) != 0) failure = errno;
        if (failure) unlink(temp.c_str());
    }
    if (failure) {
        *error = std::string(path) + ": " + std::strerror(failure);
        return -1;
    }
    return 0;
}
