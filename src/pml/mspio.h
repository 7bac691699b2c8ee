// MetaStock data directories: the MASTER index, the Fn.DAT quote files and
// the MBF reals they hold.  The reading operations make up the MetaStock
// data source; the writing operations build directories (kelconv, tests).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pml/datasource.h"
#include "toolkit/filecase.h"

constexpr int MSP_RECORD = 53;          // bytes per MASTER record
constexpr int MSP_MAX_FILE_NUMBER = 255;// a MASTER record holds the file number in one byte
constexpr int MSP_MAX_RECORD = 255;     // data record length is one byte too
constexpr int MSP_EMASTER_RECORD = 192; // EMASTER: a header and one record per MASTER security
constexpr int MSP_XMASTER_RECORD = 150; // XMASTER: a header and the securities beyond MASTER

// Offsets of the fields kel reads and writes in the index files' records.
namespace msp_layout {
// MASTER: a header (count at 0, last file number at 2) and 53-byte records.
constexpr int R_FILE_NUMBER = 0, R_RECORD_LENGTH = 3, R_FIELD_COUNT = 4, R_NAME = 7, R_FIRST_DATE = 25,
              R_LAST_DATE = 29, R_PERIOD = 33, R_SYMBOL = 36, R_FLAG = 51;
// EMASTER: a header (count at 0, last file number at 2) and 192-byte
// records, dates as IEEE reals and the first one also as YYYYMMDD.
constexpr int E_FILE_NUMBER = 2, E_FIELD_COUNT = 6, E_FIELD_BITS = 7, E_SYMBOL = 11, E_NAME = 32, E_PERIOD = 60,
              E_FIRST_DATE = 64, E_LAST_DATE = 72, E_FIRST_YYYYMMDD = 126, E_LONG_NAME = 139;
constexpr int E_SYMBOL_WIDTH = 15, E_NAME_WIDTH = 16, E_LONG_NAME_WIDTH = 53;
// XMASTER: a header (5D FE 'X' 'M', the count at 10 and 14, the next file
// number at 18) and 150-byte records, dates as YYYYMMDD integers.
constexpr int X_COUNT = 10, X_COUNT_AGAIN = 14, X_NEXT_FILE_NUMBER = 18, X_SYMBOL = 1, X_NAME = 16, X_PERIOD = 62,
              X_FILE_NUMBER = 65, X_FIELDS = 70, X_FIRST_DATE = 108, X_LAST_DATE = 116;
constexpr int X_SYMBOL_WIDTH = 15, X_NAME_WIDTH = 45;
}  // namespace msp_layout

// What EMASTER says of a MASTER security beyond MASTER's own fields.
struct MspLongNames {
    std::string symbol;   // at most 15 characters
    std::string name;     // the long name where there is one, else the 16-character one
};

// One XMASTER security: its record laid out as a MASTER one (dates as IEEE,
// the file number byte unused), with what MASTER cannot hold beside it.
struct MspExtended {
    uint8_t record[MSP_RECORD] = {};
    uint16_t file_number = 0;   // of Fn.MWD
    std::string name;
    int32_t offset = 0;         // of its record in XMASTER
};

// One open MetaStock directory (a directory handle).
struct MspMaster {
    MspMaster* next = nullptr;
    uint8_t master_use_ct = 0;          // security handles open through it
    std::string directory;              // as the caller passed it
    uint8_t header[MSP_RECORD] = {};    // MASTER's record 0
    FILE* master_fp = nullptr;
    int directory_fd = -1;              // the directory, that Fn.DAT files are opened in
    bool update = false;                // opened for writing
    int16_t position = 0;               // next record read_security delivers (0 = record 1)
    // Opened for reading only, records come from a block of them read with
    // pread, as the stream would buffer them but without a seek per record.
    uint8_t block[MSP_RECORD * 77] = {};
    long block_offset = 0;
    size_t block_size = 0;
    // The directory's names, read once when a Fn.DAT name is first missing
    // as it is.
    bool names_read = false;
    DirectoryNames names;
    // EMASTER's names by file number, and XMASTER's daily securities, which
    // read_security delivers after MASTER's (`extended_next` the next one).
    std::unordered_map<uint16_t, MspLongNames> long_names;
    std::vector<MspExtended> extended;
    size_t extended_next = 0;
};

// One open security (a security handle).
struct MspFile {
    MspFile* next = nullptr;
    MspMaster* master = nullptr;
    int32_t master_position = 0;        // byte offset of its MASTER record
    uint8_t record[MSP_RECORD] = {};    // its MASTER record, dates held as IEEE
    uint8_t data_header[MSP_MAX_RECORD] = {};  // record 0 of Fn.DAT
    FILE* file_fp = nullptr;
    int file_fd = -1;
    uint16_t file_number = 0;           // of its data file
    bool extended = false;              // an XMASTER security (Fn.MWD)
    std::string long_name;              // EMASTER's or XMASTER's name, "" for none
    bool modified = false;              // closing writes record and header back
    int16_t index = 0;                  // next quote to read or write
    // A file opened for reading only is read with pread; a stream is made
    // and moved to record index + 1 only when a quote is read through it.
    bool read_only = false;
    bool stream_at_index = false;
};

// Whether this processor can decode eight records at a time (AVX2).
bool msp_wide_decode_available();

// The two program-wide handle lists, newest first, the buffer that
// msp_read_quotes reads whole runs of records into, and how it decodes them:
// `wide_decode` (eight records a step, where the processor has it) gives the
// same bits as the word-by-word decode; tests read both ways.
struct Mspio {
    MspMaster* masters = nullptr;
    MspFile* files = nullptr;
    uint8_t* buffer = nullptr;
    size_t buffer_size = 0;
    bool wide_decode = msp_wide_decode_available();
    // What the index files' complaints have said already: each is made once
    // a program, not at every opening of the directory.
    std::unordered_set<std::string> reported;
};
extern Mspio mspio;

// MBF <-> IEEE single, bit mapping; source and destination may be the same.
void mbf_to_ieee(const void* source, void* destination);
void ieee_to_mbf(const void* source, void* destination);
float mbf_value(const uint8_t* bytes);
void put_mbf(float value, uint8_t* bytes);

// An XMASTER security's master position: its record's offset, negated
// (MASTER positions are never negative).
inline bool msp_extended_position(int32_t position)
{
    return position < 0;
}

// Readers open read-only; `update` opens MASTER / Fn.DAT for writing too.
MspMaster* msp_open_master(const char* directory, bool update = false);
int16_t msp_read_master(MspMaster* master, SecurityRecord* record);
bool find_security(MspFile* file, const char* symbol, int32_t start);
MspFile* msp_open_file(MspMaster* master, SecurityRecord* record, int32_t start, bool update = false);
void msp_file_info(MspFile* file, SecurityRecord* record);
int16_t msp_file_seek(MspFile* file, int16_t n, int16_t origin);
int16_t msp_read_file(MspFile* file, QuoteRecord* quote);
int32_t msp_read_quotes(MspFile* file, const QuoteColumns& to, int32_t max);
int16_t msp_close_file(MspFile* file);
int16_t msp_close_master(MspMaster* master);

int16_t msp_master_seek(MspMaster* master, int16_t n, int16_t origin);
MspMaster* msp_create_master(const char* directory);
MspFile* msp_add_security(MspMaster* master, SecurityRecord* record);
int16_t msp_write_file(MspFile* file, const QuoteRecord* quote);

// Header fields of MASTER and Fn.DAT.
int16_t master_count(const MspMaster* master);
int16_t last_file_number(const MspMaster* master);
int16_t last_record_number(const MspFile* file);
