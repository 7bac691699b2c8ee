// The configuration variables and kel.cnf: a table of keys, each with its
// conversion and variable, read and written by the same table.
#include "base/config.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/files.h"
#include "toolkit/msgbox.h"
#include "toolkit/screen.h"

Config config;

const ConfigEntry config_table[] = {
    {"DATA_FORMAT", Conversion::SIGNED, &config.DATA_FORMAT, 0},
    {"QUIET_LEVEL", Conversion::SIGNED, &config.QUIET_LEVEL, 0},
    {"MAX_QUOTES", Conversion::SIGNED, &config.MAX_QUOTES, 0},
    {"ASCII_OUTPUT_FILE", Conversion::WORD, config.ASCII_OUTPUT_FILE, sizeof config.ASCII_OUTPUT_FILE},
    {"SYMBOL_TABLE_SIZE", Conversion::UNSIGNED, &config.SYMBOL_TABLE_SIZE, 0},
    {"MSP_DATA_DIR0", Conversion::WORD, config.MSP_DATA_DIR[0], sizeof config.MSP_DATA_DIR[0]},
    {"MSP_DATA_DIR1", Conversion::WORD, config.MSP_DATA_DIR[1], sizeof config.MSP_DATA_DIR[1]},
    {"MSP_DATA_DIR2", Conversion::WORD, config.MSP_DATA_DIR[2], sizeof config.MSP_DATA_DIR[2]},
    {"MSP_DATA_DIR3", Conversion::WORD, config.MSP_DATA_DIR[3], sizeof config.MSP_DATA_DIR[3]},
    {"MSP_DATA_DIR4", Conversion::WORD, config.MSP_DATA_DIR[4], sizeof config.MSP_DATA_DIR[4]},
    {nullptr, Conversion::SIGNED, nullptr, 0},
};

namespace {

// Characters taken per read of a line: a longer line is read in pieces,
// each taken as a line.  Any line kel writes fits in one piece.
constexpr int LINE_PIECE = 511;
static_assert(LINE_PIECE > sizeof "\tSYMBOL_TABLE_SIZE = " + DATA_DIR_LENGTH + sizeof " \n");

// Complaints go to standard output, except while the full screen is up
// (the configuration screen's reads): there they show in the error box.
void report_to_stdout(const char* format, const char* text)
{
    if (screen_running()) {
        char message[200];
        std::snprintf(message, sizeof message, format, text);
        message[std::strcspn(message, "\n")] = '\0';
        error_box(message);
        return;
    }
    std::printf(format, text);
    std::fflush(stdout);
}

bool is_blank(char c, bool equals_too)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || (equals_too && c == '=');
}

// The next word at *p; "=" ends a word as blanks do (data_format=1).
std::string next_word(const char*& p)
{
    while (*p && is_blank(*p, true)) ++p;
    const char* start = p;
    while (*p && !is_blank(*p, true)) ++p;
    return std::string(start, p);
}

// Leading decimal digits with an optional sign; false when there are none
// or the number leaves [low, high].
bool convert_number(const std::string& word, long low, long high, long* value)
{
    size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
    if (i >= word.size() || !std::isdigit(static_cast<unsigned char>(word[i]))) return false;
    long n = 0;
    for (; i < word.size() && std::isdigit(static_cast<unsigned char>(word[i])); ++i) {
        n = n * 10 + (word[i] - '0');
        if (n > 100000) n = 100000;   // far outside every 16-bit range; stops growing
    }
    if (negative) n = -n;
    if (n < low || n > high) return false;
    *value = n;
    return true;
}

// Stores the value; false when it is refused, with the reason in *why ("" for
// a value that does not convert).  A text value is a name or a path: a word
// after it means a blank in it, where it would otherwise be cut off
// without a word.
bool store_value(const ConfigEntry& entry, const std::string& word, const char* rest, std::string* why)
{
    long n = 0;
    switch (entry.conversion) {
    case Conversion::SIGNED:
        if (!convert_number(word, INT16_MIN, INT16_MAX, &n)) return false;
        *static_cast<int16_t*>(entry.destination) = static_cast<int16_t>(n);
        return true;
    case Conversion::UNSIGNED:
        if (!convert_number(word, 0, UINT16_MAX, &n)) return false;
        *static_cast<uint16_t*>(entry.destination) = static_cast<uint16_t>(n);
        return true;
    case Conversion::WORD:
        if (static_cast<int>(word.size()) >= entry.capacity) {
            *why = "longer than " + std::to_string(entry.capacity - 1) + " characters";
            return false;
        }
        if (!next_word(rest).empty()) {
            *why = "holds a blank";
            return false;
        }
        std::memcpy(entry.destination, word.c_str(), word.size() + 1);
        return true;
    }
    return false;
}

void read_line(const char* line, const ConfigEntry* table, ConfigReport report)
{
    const char* p = line;
    std::string key = next_word(p);
    if (key.empty()) return;   // an empty or blank line
    const ConfigEntry* entry = find_config_entry(table, key.c_str());
    if (!entry) {
        report("INVALID KEYWORD '%s'\n", key.c_str());
        return;
    }
    std::string value = next_word(p);
    if (value.empty()) {
        report("KEYWORD '%s' HAS NO VALUE\n", entry->key);
        return;
    }
    std::string why;
    if (!store_value(*entry, value, p, &why)) {
        std::string format = why.empty() ? "INVALID VALUE for %s\n" : "INVALID VALUE for %s: " + why + "\n";
        report(format.c_str(), entry->key);
    }
}

}  // namespace

const ConfigEntry* find_config_entry(const ConfigEntry* table, const char* word)
{
    for (const ConfigEntry* e = table; e->key; ++e) {
        const char* a = e->key;
        const char* b = word;
        while (*a && std::toupper(static_cast<unsigned char>(*a)) == std::toupper(static_cast<unsigned char>(*b))) {
            ++a;
            ++b;
        }
        if (*a == '\0' && *b == '\0') return e;
    }
    return nullptr;
}

int16_t read_config(const char* file_name, const ConfigEntry* table, ConfigReport report)
{
    FILE* f = std::fopen(file_name, "r");
    if (!f) return 0;
    if (!report) report = report_to_stdout;
    char piece[LINE_PIECE + 1];
    // A line longer than a piece is read in pieces, each taken as a line.
    while (std::fgets(piece, sizeof piece, f)) read_line(piece, table, report);
    std::fclose(f);
    return 1;
}

int16_t write_config(const char* file_name, const ConfigEntry* table)
{
    std::string text;
    char line[LINE_PIECE + 1];
    for (const ConfigEntry* e = table; e->key; ++e) {
        switch (e->conversion) {
        case Conversion::SIGNED:
            std::snprintf(line, sizeof line, "\t%s = %d \n", e->key, *static_cast<const int16_t*>(e->destination));
            break;
        case Conversion::UNSIGNED:
            std::snprintf(line, sizeof line, "\t%s = %u \n", e->key, *static_cast<const uint16_t*>(e->destination));
            break;
        case Conversion::WORD: {
            const char* value = static_cast<const char*>(e->destination);
            while (*value == ' ') ++value;
            if (!*value) continue;
            std::snprintf(line, sizeof line, "\t%s = %s \n", e->key, value);
            break;
        }
        }
        text += line;
    }
    std::string error;
    return replace_file(file_name, text, &error) == 0 ? 0 : -1;
}
