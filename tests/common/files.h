// Whole files for tests: read one into a string, write one from a string.
#pragma once
#include <filesystem>
#include <string>

// The bytes of the file; "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);
