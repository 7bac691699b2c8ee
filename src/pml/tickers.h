// Ticker lists (.TCK: one symbol per line) and the program-wide ticker list
// store shared by the run driver (load, find, consume) and the ticker list
// editor (collect, mark, select, save).  The two never use it at once.
#pragma once
#include <cstdint>
#include <vector>

constexpr int TICKER_POOL = 17000;     // bytes of symbols, terminators included
constexpr int TICKER_ENTRIES = 2000;
constexpr int TICKER_LINE = 49;        // characters per line read; longer lines come in pieces
constexpr uint8_t TICKER_UNSELECTED = 23;  // also the pick list's attributes
constexpr uint8_t TICKER_SELECTED = 30;

struct TickerStore {
    std::vector<char> pool;            // TICKER_POOL bytes while a list is held
    uint16_t pool_used = 0;
    std::vector<uint16_t> entries;     // offsets into the pool, in list order
    int16_t count = 0;                 // 0 = no list (every security wanted)
    std::vector<uint8_t> selection;    // one byte per entry (editor only)
    int16_t saved = 0;                 // the editor's selection screen saved
    int16_t left_out = 0;              // symbols that did not fit while collecting
};
extern TickerStore ticker_store;

// The run's side.
int16_t load_ticker_list(const char* file_name);   // entries, 0 for "", -1 when not opened
int16_t find_ticker(const char* symbol);           // first equal entry, or -1
void consume_ticker(int16_t index);                // the entry can never match again
int16_t ticker_count();
const char* ticker_symbol(int16_t index);          // "" outside the list

// The editor's side.
void collect_symbols();                            // every configured directory, sorted
int16_t add_directory_symbols(const char* directory);
int16_t mark_listed_tickers(const char* file_name);// 0, or -1 when the file did not open
int16_t save_ticker_list(const char* file_name);   // 0, or -1 when nothing could be written
void select_all(uint8_t flag);
void release_ticker_list();
