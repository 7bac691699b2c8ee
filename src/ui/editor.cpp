// The script editor: the line list, loading and saving scripts, and the
// editing loop that edits one line at a time through a toolkit field.
#include "ui/editor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

LineList lines;
EditorView view;

// ---------------------------------------------------------------------------
// The line list

Line* lines_head()
{
    if (!lines.head.next) {
        lines.head.next = &lines.head;
        lines.head.prev = &lines.head;
    }
    return &lines.head;
}

Line* first_line()
{
    return lines_head()->next;
}

// A new unlinked line, or nullptr when memory runs out.
static Line* new_line(const std::string& text)
{
    if (text.size() > lines.memory_limit - lines.memory_used)
        return nullptr;
    Line* line = new (std::nothrow) Line;
    if (!line)
        return nullptr;
    try {
        line->text = text;
    } catch (const std::bad_alloc&) {
        delete line;
        return nullptr;
    }
    lines.memory_used += text.size();
    return line;
}

static void free_line(Line* line)
{
    lines.memory_used -= line->text.size();
    delete line;
}

Line* insert_line_after(Line* line, const std::string& text)
{
    lines_head();
    if (lines.count == MAX_EDIT_LINES)
        return nullptr;
    Line* added = new_line(text);
    if (!added)
        return nullptr;
    added->prev = line;
    added->next = line->next;
    line->next->prev = added;
    line->next = added;
    lines.count++;
    return added;
}

Line* delete_line(Line* line)
{
    Line* previous = line->prev;
    previous->next = line->next;
    line->next->prev = previous;
    free_line(line);
    lines.count--;
    return previous;
}

Line* replace_line(Line* line, const std::string& text)
{
    Line* added = new_line(text);
    if (!added)
        return nullptr;
    added->prev = line->prev;
    added->next = line->next;
    line->prev->next = added;
    line->next->prev = added;
    free_line(line);
    return added;
}

Line* lines_forward(Line* line, int n)
{
    Line* head = lines_head();
    for (; n > 0; n--) {
        line = line->next;
        if (line == head)
            return nullptr;
    }
    return line;
}

Line* lines_back(Line* line, int n)
{
    Line* head = lines_head();
    for (; n > 0; n--) {
        line = line->prev;
        if (line == head)
            return nullptr;
    }
    return line;
}

void clear_lines()
{
    Line* head = lines_head();
    while (head->next != head)
        delete_line(head->next);
    lines.count = 0;
    lines.memory_used = 0;
}

// ---------------------------------------------------------------------------
// Loading and saving

std::string expand_editor_tabs(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        if (ch == '\t')
            out.append(EDIT_TAB - out.size() % EDIT_TAB, ' ');
        else
            out += ch;
    }
    return out;
}

std::string resolve_user_file(const std::string& name)
{
    struct stat st;
    if (name.empty() || lstat(name.c_str(), &st) == 0)
        return name;
    size_t slash = name.rfind('/');
    std::string dir = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    std::string found = name;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d)) {
            if (strcasecmp(entry->d_name, base.c_str()) == 0) {
                found = slash == std::string::npos ? entry->d_name : dir + entry->d_name;
                break;
            }
        }
        closedir(d);
    }
    return found;
}

static std::string system_error(const char* what, const char* path, int error)
{
    return std::string(what) + " " + path + ": " + strerror(error);
}

// Appends one loaded line (CR LF ends taken as LF, tabs expanded).
static bool append_loaded(std::string& text, std::string* error)
{
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    if (lines.count == MAX_EDIT_LINES) {
        *error = "The script has too many lines to edit";
        return false;
    }
    if (!insert_line_after(lines_head()->prev, expand_editor_tabs(text))) {
        *error = "Not enough memory to load the script";
        return false;
    }
    text.clear();
    return true;
}

int load_script_lines(const char* path, std::string* error)
{
    clear_lines();
    struct stat st;
    if (stat(path, &st) != 0) {
        if (errno == ENOENT)
            return 0;                  // a new script
        *error = system_error("Cannot read", path, errno);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = system_error("Cannot read", path, EISDIR);
        return -1;
    }
    FILE* file = fopen(path, "rb");
    if (!file) {
        *error = system_error("Cannot read", path, errno);
        return -1;
    }
    std::string text;
    char chunk[8192];
    bool ok = true;
    size_t got;
    while (ok && (got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        for (size_t i = 0; ok && i < got; i++) {
            if (chunk[i] == '\n') {
                ok = append_loaded(text, error);
            } else if (chunk[i] == '\0') {
                *error = std::string(path) + " is not a text file";
                ok = false;
            } else {
                text += chunk[i];
            }
        }
    }
    if (ok && ferror(file)) {
        *error = system_error("Cannot read", path, errno);
        ok = false;
    }
    fclose(file);
    if (ok && !text.empty())
        ok = append_loaded(text, error);   // a last line without its line feed
    if (!ok) {
        clear_lines();
        return -1;
    }
    return 0;
}

// Follows symbolic links to the file they finally name (which need not exist).
static std::string link_target(const std::string& path)
{
    std::string target = path;
    for (int depth = 0; depth < 40; depth++) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        std::string link(st.st_size > 0 ? st.st_size + 1 : 4096, '\0');
        ssize_t n = readlink(target.c_str(), link.data(), link.size());
        if (n <= 0)
            break;
        link.resize(n);
        size_t slash = target.rfind('/');
        if (link[0] == '/' || slash == std::string::npos)
            target = link;
        else
            target = target.substr(0, slash + 1) + link;
    }
    return target;
}

static int write_all(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += n;
    }
    return 0;
}

int save_script_lines(const char* path, std::string* error)
{
    std::string target = link_target(path);
    struct stat st;
    bool exists = stat(target.c_str(), &st) == 0;
    if (exists && (S_ISDIR(st.st_mode) || access(target.c_str(), W_OK) != 0)) {
        *error = system_error("Cannot save", path, S_ISDIR(st.st_mode) ? EISDIR : errno);
        return -1;
    }
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    std::string text;
    for (Line* line = first_line(); line != lines_head(); line = line->next) {
        size_t end = line->text.find_last_not_of(" \t\r\n");
        if (end != std::string::npos)
            text.append(line->text, 0, end + 1);
        text += '\n';
    }

    size_t slash = target.rfind('/');
    std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1))
        + ".kel-save-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        *error = system_error("Cannot save", path, errno);
        return -1;
    }
    int failure = 0;
    if (fchmod(fd, mode) != 0 || write_all(fd, text) != 0 || fsync(fd) != 0)
        failure = errno;
    if (close(fd) != 0 && !failure)
        failure = errno;
    if (!failure && rename(temp.c_str(), target.c_str()) != 0)
        failure = errno;
    if (failure) {
        unlink(temp.c_str());
        *error = system_error("Cannot save", path, failure);
        return -1;
    }
    return 0;
}
