// Small file services of the shell.
#pragma once
#include <string>

// Writes `text` to a new file in the directory of `path` and renames it
// over `path`, so that a failed write never destroys the old file.  A
// symbolic link is followed to its target, whose permission bits are kept.
// 0, or -1 with *error set ("<path>: <system's description>").
int replace_file(const char* path, const std::string& text, std::string* error);
