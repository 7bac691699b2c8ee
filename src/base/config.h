// kel.cnf: the program-wide settings and the table-driven reader/writer.
#pragma once
#include <cstdint>

constexpr int DATA_DIR_LENGTH = 255;   // characters a data directory may have

struct Config {
    int16_t DATA_FORMAT = 0;           // 0 MetaStock, 1 ChartPro, 2 CSV folder
    int16_t QUIET_LEVEL = 0;           // copied into the run's trace level
    int16_t MAX_QUOTES = 200;          // most quotes loaded per security
    char ASCII_OUTPUT_FILE[80] = "";   // kept and written back, unused otherwise
    uint16_t SYMBOL_TABLE_SIZE = 9000; // symbol heap size for a compile
    char MSP_DATA_DIR[5][DATA_DIR_LENGTH + 1] = {};   // data directory slots 0..4, "" = unused
};
extern Config config;

enum class Conversion { SIGNED, UNSIGNED, WORD };

struct ConfigEntry {
    const char* key;        // nullptr ends the table
    Conversion conversion;
    void* destination;
    int16_t capacity;       // WORD: the destination's size including the terminator
};
extern const ConfigEntry config_table[];

using ConfigReport = void (*)(const char* format, const char* text);

int16_t read_config(const char* file_name, const ConfigEntry* table, ConfigReport report);
int16_t write_config(const char* file_name, const ConfigEntry* table);
const ConfigEntry* find_config_entry(const ConfigEntry* table, const char* word);
