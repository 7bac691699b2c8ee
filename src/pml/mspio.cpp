// MetaStock directories.  MASTER is a run of 53-byte records (record 0 the
// header, then one per security); Fn.DAT holds one security's quotes in
// records of the length MASTER gives, record 0 being a header whose word at
// offset 2 is the last record number (quotes + 1).  Every number is
// little-endian, every real a single-precision MBF real.
#include "pml/mspio.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "base/output.h"
#include "toolkit/filecase.h"

Mspio mspio;

// The module's own invariants; no input reaches them, only a caller that
// closes what it never opened.
#define MSP_ASSERT(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", #condition,        \
                    "mspio.cpp", __LINE__);                                                \
            abort();                                                                       \
        }                                                                                  \
    } while (0)

namespace {

using namespace msp_layout;

int16_t get16(const uint8_t* p)
{
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

void put16(uint8_t* p, int value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

float get_float(const uint8_t* p)
{
    float value;
    memcpy(&value, p, 4);
    return value;
}

void put_float(uint8_t* p, float value)
{
    memcpy(p, &value, 4);
}

template <typename Node>
void push_front(Node*& head, Node* node)
{
    node->next = head;
    head = node;
}

template <typename Node>
void unlink(Node*& head, Node* node)
{
    for (Node** link = &head; *link; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            return;
        }
    }
}

// A blank-padded field without its trailing blanks and zero bytes.
void copy_field(char* destination, const uint8_t* field, int width)
{
    memcpy(destination, field, width);
    destination[width] = 0;
    for (int i = width - 1; i >= 0 && (destination[i] == ' ' || destination[i] == 0); --i)
        destination[i] = 0;
}

uint16_t get_u16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

int32_t get32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// A zero- or blank-padded text field: up to its first zero byte, without
// trailing blanks.
std::string field_text(const uint8_t* field, int width)
{
    std::string text(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), width));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Whether `whole` is `cut` with more after it: EMASTER's form of a text
// that MASTER's field cut short.
bool longer_form(const std::string& whole, const char* cut)
{
    size_t n = strlen(cut);
    return whole.size() > n && whole.compare(0, n, cut) == 0;
}

// The symbol a MASTER record's security goes by: EMASTER's where MASTER's
// field cut it.
void record_symbol(const MspMaster* m, const uint8_t* raw, char* symbol)
{
    copy_field(symbol, raw + R_SYMBOL, 15);
    if (m->long_names.empty()) return;
    auto found = m->long_names.find(raw[R_FILE_NUMBER]);
    if (found != m->long_names.end() && longer_form(found->second.symbol, symbol))
        snprintf(symbol, 16, "%s", found->second.symbol.c_str());
}

// EMASTER's name of a MASTER record's security where MASTER's is cut, else "".
std::string long_name(const MspMaster* m, const uint8_t* raw)
{
    if (m->long_names.empty()) return "";
    auto found = m->long_names.find(raw[R_FILE_NUMBER]);
    char name[16];
    copy_field(name, raw + R_NAME, 15);
    return found != m->long_names.end() && longer_form(found->second.name, name) ? found->second.name : "";
}

// Fills a security record from a MASTER record whose dates are given apart;
// `name` (when not empty) stands for the record's own.
void fill_record(const MspMaster* m, const uint8_t* raw, float first_date, float last_date,
                 const std::string& name, SecurityRecord* record)
{
    record_symbol(m, raw, record->symbol);
    if (name.empty()) {
        copy_field(record->name, raw + R_NAME, 15);
    } else {
        snprintf(record->name, sizeof record->name, "%s", name.c_str());
    }
    record->first_date = first_date;
    record->last_date = last_date;
    record->period = static_cast<char>(raw[R_PERIOD]);
    record->field_count = raw[R_FIELD_COUNT];
    record->file_number = raw[R_FILE_NUMBER];
    record->flag = raw[R_FLAG];
}

// The number of values a quote of `field_count` stored fields yields: 7 for
// seven fields, else the five of the 5-field layout.
int values_read(int field_count)
{
    return field_count == 7 ? 7 : 5;
}

std::string data_name(int file_number, bool extended = false)
{
    return "F" + std::to_string(file_number) + (extended ? ".MWD" : ".DAT");
}

// Looks up the handle of `directory` (exact name) or makes a new one; an
// old MASTER stream of a handle found again is closed first.
MspMaster* master_handle(const char* directory)
{
    for (MspMaster* m = mspio.masters; m; m = m->next) {
        if (m->directory == directory) {
            if (m->master_fp) fclose(m->master_fp);
            if (m->directory_fd >= 0) close(m->directory_fd);
            m->master_fp = nullptr;
            m->directory_fd = -1;
            return m;
        }
    }
    MspMaster* m = new MspMaster;
    m->directory = directory;
    push_front(mspio.masters, m);
    return m;
}

void free_master(MspMaster* m)
{
    if (m->master_use_ct != 0) return;  // securities still point at it
    if (m->directory_fd >= 0) close(m->directory_fd);
    unlink(mspio.masters, m);
    delete m;
}

void free_file(MspFile* f)
{
    unlink(mspio.files, f);
    f->master->master_use_ct--;
    delete f;
}

bool write_at(FILE* fp, long offset, const void* data, size_t size)
{
    return fseek(fp, offset, SEEK_SET) == 0 && fwrite(data, 1, size, fp) == size && fflush(fp) == 0;
}

// Writes a handle's MASTER record at its position, dates as MBF.
bool write_master_record(MspFile* f)
{
    uint8_t raw[MSP_RECORD];
    memcpy(raw, f->record, MSP_RECORD);
    ieee_to_mbf(raw + R_FIRST_DATE, raw + R_FIRST_DATE);
    ieee_to_mbf(raw + R_LAST_DATE, raw + R_LAST_DATE);
    return write_at(f->master->master_fp, f->master_position, raw, MSP_RECORD);
}

// Positions `fp` at record `index` + 1 (record 0 is the header; no stream:
// none is moved) and makes `index` the handle's new position; a position
// outside 16 bits or a failed seek is reported under `what`.
int16_t seek_record(FILE* fp, long record_length, int32_t index, int16_t* position, const char* what)
{
    if (index < 0 || index > INT16_MAX) {
        errno = EINVAL;
        system_error("%s", what);
        return -1;
    }
    *position = static_cast<int16_t>(index);
    if (fp && fseek(fp, record_length * (index + 1), SEEK_SET) != 0) {
        system_error("%s", what);
        return -1;
    }
    return 0;
}

const char* const dop_lines[] = {
    "\"DATE\",0,0\n", "\"OPEN\",3,0\n", "\"HIGH\",3,0\n", "\"LOW\",3,0\n",
    "\"CLOSE\",3,0\n", "\"VOL\",0,0\n", "\"OI\",0,0\n",
};

// Reads up to `size` bytes at `offset` of `fd` as fread would: until the
// end of the file or an error.
size_t read_at(int fd, void* data, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        ssize_t got = pread(fd, static_cast<uint8_t*>(data) + done, size - done, offset + static_cast<off_t>(done));
        if (got > 0) {
            done += static_cast<size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    return done;
}

void read_names(MspMaster* m)
{
    m->names_read = true;
    m->names = read_directory_names(m->directory);
}

// Opens Fn.DAT `name` of the directory of `m`: the name as it is (in the
// directory already open, where there is one), else the one that differs
// only in case; `path` is the name opened or tried.  A descriptor, or -1.
// Where the directory's names have been read, a name known to be there only
// in another case is opened in that case at once, without a search.
int open_data_file(MspMaster* m, const std::string& name, bool update, std::string* path)
{
    const int flags = update ? O_RDWR : O_RDONLY;
    if (m->directory_fd >= 0 && m->names_read) {
        if (const std::string* known = other_case(m->names, name)) {
            int fd = openat(m->directory_fd, known->c_str(), flags);
            if (fd >= 0 || errno != ENOENT) {
                *path = m->directory + "/" + *known;
                return fd;
            }
        }
    }
    *path = m->directory + "/" + name;
    int fd = m->directory_fd >= 0 ? openat(m->directory_fd, name.c_str(), flags) : open(path->c_str(), flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    if (m->directory_fd >= 0 && !m->names_read) read_names(m);
    std::string matched = data_file_path(m->directory, name);
    if (matched == *path) {
        errno = ENOENT;
        return -1;
    }
    *path = matched;
    return open(path->c_str(), flags);
}

// Reads the MASTER record at byte `offset` into `raw`; false when the file
// holds no whole record there (errno tells a read error).
bool master_record(MspMaster* m, long offset, uint8_t* raw)
{
    if (m->update)
        return fseek(m->master_fp, offset, SEEK_SET) == 0 && fread(raw, 1, MSP_RECORD, m->master_fp) == MSP_RECORD;
    if (offset < m->block_offset || offset + MSP_RECORD > m->block_offset + static_cast<long>(m->block_size)) {
        m->block_offset = offset;
        m->block_size = read_at(fileno(m->master_fp), m->block, sizeof m->block, offset);
        if (m->block_size < MSP_RECORD) return false;
    }
    memcpy(raw, m->block + (offset - m->block_offset), MSP_RECORD);
    return true;
}

// Fn.DOP names the fields in file order; it is written once and never read.
void write_dop(const std::string& directory, int file_number, int field_count)
{
    std::string path = data_file_path(directory, "F" + std::to_string(file_number) + ".DOP");
    FILE* fp = fopen(path.c_str(), "w");
    if (!fp) {
        console_message("PML - Unable to create %s\n", path.c_str());
        return;
    }
    if (field_count == 7) {
        for (const char* line : dop_lines) fputs(line, fp);
    } else if (field_count == 5) {
        for (int i : {0, 2, 3, 4, 5}) fputs(dop_lines[i], fp);
    }
    fclose(fp);
}

// A complaint about an index file, made once a program.
void report_once(const std::string& text)
{
    if (mspio.reported.insert(text).second) console_message("%s", text.c_str());
}

// The whole of a small index file; false when there is none to read.
bool read_index_file(const std::string& path, std::vector<uint8_t>& bytes)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (regular) {
        bytes.resize(static_cast<size_t>(info.st_size));
        bytes.resize(read_at(fd, bytes.data(), bytes.size(), 0));
    } else {
        report_once(path + " is not a file: not read\n");
    }
    close(fd);
    return regular;
}

// EMASTER: one 192-byte record per MASTER security (after a header whose
// first word is the count) with the symbol, the 16-character name and a
// long name, joined to MASTER's records by file number.
void read_emaster(MspMaster* m)
{
    m->long_names.clear();
    std::string path = data_file_path(m->directory, "EMASTER");
    std::vector<uint8_t> bytes;
    if (!read_index_file(path, bytes)) return;
    size_t records = bytes.size() / MSP_EMASTER_RECORD;
    size_t count = bytes.size() >= 2 ? get_u16(bytes.data()) : 0;
    if (bytes.size() % MSP_EMASTER_RECORD != 0 || (records > 0 && count > records - 1))
        report_once(path + " is truncated: " + std::to_string(bytes.size()) + " bytes for " + std::to_string(count) +
                    " records of 192; the names it lacks come from MASTER\n");
    for (size_t k = 1; k < records; ++k) {
        const uint8_t* r = bytes.data() + k * MSP_EMASTER_RECORD;
        if (r[E_FILE_NUMBER] == 0) continue;
        MspLongNames names{field_text(r + E_SYMBOL, E_SYMBOL_WIDTH), field_text(r + E_LONG_NAME, E_LONG_NAME_WIDTH)};
        if (names.name.empty()) names.name = field_text(r + E_NAME, E_NAME_WIDTH);
        m->long_names.try_emplace(r[E_FILE_NUMBER], names);
    }
}

// XMASTER: a 150-byte header (5D FE 'X' 'M', the record count at offset 10)
// and 150-byte records of the securities MASTER has no room for, each with
// its own 16-bit file number (Fn.MWD) and its dates as YYYYMMDD integers.
void read_xmaster(MspMaster* m)
{
    m->extended.clear();
    m->extended_next = 0;
    std::string path = data_file_path(m->directory, "XMASTER");
    std::vector<uint8_t> bytes;
    if (!read_index_file(path, bytes)) return;
    if (bytes.size() < MSP_XMASTER_RECORD || memcmp(bytes.data(), "\x5d\xfe" "XM", 4) != 0) {
        report_once(path + " has no XMASTER header: its securities are not read\n");
        return;
    }
    size_t present = bytes.size() / MSP_XMASTER_RECORD - 1;
    size_t count = get_u16(bytes.data() + X_COUNT);
    if (count > present) {
        report_once(path + " counts " + std::to_string(count) + " securities but holds " + std::to_string(present) +
                    ": those are read\n");
        count = present;
    }
    // YYYYMMDD -> YYMMDD with YY = year - 1900.
    auto date = [](int32_t v) { return v >= 19000101 ? static_cast<float>(v - 19000000) : 0.0f; };
    int not_daily = 0;
    std::string first_not_daily;
    for (size_t k = 1; k <= count; ++k) {
        const uint8_t* r = bytes.data() + k * MSP_XMASTER_RECORD;
        std::string symbol = field_text(r + X_SYMBOL, X_SYMBOL_WIDTH);
        uint16_t number = get_u16(r + X_FILE_NUMBER);
        std::string where = path + " record " + std::to_string(k) + " (" + symbol + ")";
        if (symbol.empty() || number == 0) {
            report_once(where + (symbol.empty() ? ": no symbol" : ": file number 0") + "..skipping\n");
            continue;
        }
        if (r[X_PERIOD] != 'D' && r[X_PERIOD] != 'd') {
            if (not_daily++ == 0) first_not_daily = symbol + ", period '" + std::string(1, char(r[X_PERIOD])) + "'";
            continue;
        }
        MspExtended x;
        memset(x.record + R_SYMBOL, ' ', 15);
        memcpy(x.record + R_SYMBOL, symbol.data(), symbol.size());
        std::string name = field_text(r + X_NAME, X_NAME_WIDTH);
        memset(x.record + R_NAME, ' ', 16);
        memcpy(x.record + R_NAME, name.data(), std::min<size_t>(name.size(), 16));
        int fields = __builtin_popcount(r[X_FIELDS]);
        x.record[R_FIELD_COUNT] = static_cast<uint8_t>(fields);
        x.record[R_RECORD_LENGTH] = static_cast<uint8_t>(4 * fields);
        x.record[R_PERIOD] = r[X_PERIOD];
        put_float(x.record + R_FIRST_DATE, date(get32(r + X_FIRST_DATE)));
        put_float(x.record + R_LAST_DATE, date(get32(r + X_LAST_DATE)));
        x.file_number = number;
        x.name = name;
        x.offset = static_cast<int32_t>(k * MSP_XMASTER_RECORD);
        m->extended.push_back(std::move(x));
    }
    if (not_daily)
        report_once(path + ": " + std::to_string(not_daily) + " securities not of daily quotes (the first " +
                    first_not_daily + ")..skipping\n");
}

// The XMASTER security of `symbol`, at the master position `start` when
// it is still there, else the first of that symbol; nullptr for none.
const MspExtended* find_extended(const MspMaster* m, const char* symbol, int32_t start)
{
    const MspExtended* first = nullptr;
    for (const MspExtended& x : m->extended) {
        char field[16];
        copy_field(field, x.record + R_SYMBOL, 15);
        if (strcmp(field, symbol) != 0) continue;
        if (-x.offset == start) return &x;
        if (!first) first = &x;
    }
    return first;
}

}  // namespace

// ---- MBF reals ----------------------------------------------------------

void mbf_to_ieee(const void* source, void* destination)
{
    uint8_t b[4];
    memcpy(b, source, 4);
    uint32_t bits = 0;
    if (b[3] != 0) {
        uint32_t sign = (b[2] & 0x80u) << 24;
        uint32_t mantissa = (static_cast<uint32_t>(b[2] & 0x7f) << 16) | (b[1] << 8) | b[0];
        if (b[3] >= 2) {
            bits = sign | (static_cast<uint32_t>(b[3] - 2) << 23) | mantissa;
        } else {
            // Exponent byte 1 is 1.m x 2^-128; the plain mapping would make it
            // an infinity or a NaN.  Deliver the value as an IEEE denormal.
            bits = sign | ((0x800000u | mantissa) >> 2);
        }
    }
    memcpy(destination, &bits, 4);
}

void ieee_to_mbf(const void* source, void* destination)
{
    uint32_t bits;
    memcpy(&bits, source, 4);
    uint8_t b[4] = {0, 0, 0, 0};
    if (bits != 0) {  // -0.0 is not zero here: it keeps its sign
        b[3] = static_cast<uint8_t>(((bits >> 23) & 0xff) + 2);
        b[2] = static_cast<uint8_t>(((bits >> 24) & 0x80) | ((bits >> 16) & 0x7f));
        b[1] = static_cast<uint8_t>(bits >> 8);
        b[0] = static_cast<uint8_t>(bits);
    }
    memcpy(destination, b, 4);
}

float mbf_value(const uint8_t* bytes)
{
    float value;
    mbf_to_ieee(bytes, &value);
    return value;
}

void put_mbf(float value, uint8_t* bytes)
{
    ieee_to_mbf(&value, bytes);
}

int16_t master_count(const MspMaster* master)
{
    return get16(master->header);
}

int16_t last_file_number(const MspMaster* master)
{
    return get16(master->header + 2);
}

int16_t last_record_number(const MspFile* file)
{
    return get16(file->data_header + 2);
}

// ---- reading ------------------------------------------------------------

MspMaster* msp_open_master(const char* directory, bool update)
{
    MspMaster* m = master_handle(directory);
    std::string path = data_file_path(directory, "MASTER");
    m->master_fp = fopen(path.c_str(), update ? "r+b" : "rb");
    // A MASTER that is a directory or a device is no index: the directory
    // cannot be opened.
    struct stat info;
    if (m->master_fp && (fstat(fileno(m->master_fp), &info) != 0 || !S_ISREG(info.st_mode))) {
        fclose(m->master_fp);
        m->master_fp = nullptr;
    }
    if (!m->master_fp) {
        free_master(m);
        return nullptr;
    }
    m->update = update;
    m->block_size = 0;
    m->names_read = false;
    m->directory_fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);   // -1: names are opened by path
    memset(m->header, 0, sizeof m->header);
    errno = 0;
    if (fread(m->header, 1, MSP_RECORD, m->master_fp) != MSP_RECORD) {
        system_error("read error");
        memset(m->header, 0, sizeof m->header);  // a short MASTER holds no security
    }
    m->position = 0;
    read_emaster(m);
    read_xmaster(m);
    return m;
}

int16_t msp_read_master(MspMaster* m, SecurityRecord* record)
{
    if (m->position >= master_count(m)) {   // then XMASTER's securities
        if (m->extended_next >= m->extended.size()) return 0;
        const MspExtended& x = m->extended[m->extended_next++];
        fill_record(m, x.record, get_float(x.record + R_FIRST_DATE), get_float(x.record + R_LAST_DATE), x.name,
                    record);
        record->file_number = x.file_number;
        record->master_position = -x.offset;
        return 1;
    }
    // The record after the last one delivered, wherever a security search
    // has left the stream: a search that stops at an unnamed record must
    // not make the walk deliver earlier records again.
    long offset = static_cast<long>(m->position + 1) * MSP_RECORD;
    uint8_t raw[MSP_RECORD];
    errno = 0;
    if (!master_record(m, offset, raw)) {
        system_error("read error");
        return 0;
    }
    m->position++;
    fill_record(m, raw, mbf_value(raw + R_FIRST_DATE), mbf_value(raw + R_LAST_DATE), long_name(m, raw), record);
    record->master_position = static_cast<int32_t>(offset);
    return 1;
}

bool find_security(MspFile* f, const char* symbol, int32_t start)
{
    int32_t i = 0;
    // A position before record 1 cannot be a security's: search from the start.
    if (start < MSP_RECORD) start = 0;
    long offset = start == 0 ? MSP_RECORD : start;
    if (start != 0) i = start / MSP_RECORD - 1;
    for (; i < master_count(f->master); ++i, offset += MSP_RECORD) {
        if (!master_record(f->master, offset, f->record)) return false;
        if (f->record[R_NAME] == 0) return false;  // an unnamed record ends every search
        char field[16];
        record_symbol(f->master, f->record, field);
        if (strcmp(field, symbol) == 0) {
            f->master_position = static_cast<int32_t>(offset);
            mbf_to_ieee(f->record + R_FIRST_DATE, f->record + R_FIRST_DATE);
            mbf_to_ieee(f->record + R_LAST_DATE, f->record + R_LAST_DATE);
            return true;
        }
    }
    return false;
}

MspFile* msp_open_file(MspMaster* m, SecurityRecord* record, int32_t start, bool update)
{
    MspFile* f = new MspFile;
    f->master = m;
    m->master_use_ct++;
    push_front(mspio.files, f);

    // A security of XMASTER has a negative position; one of MASTER is
    // looked for there only.
    bool found = false;
    if (msp_extended_position(start)) {
        if (const MspExtended* x = find_extended(m, record->symbol, start)) {
            memcpy(f->record, x->record, MSP_RECORD);
            f->file_number = x->file_number;
            f->extended = true;
            f->long_name = x->name;
            f->master_position = -x->offset;
            found = true;
        }
    } else {
        found = find_security(f, record->symbol, start);
        if (!found && start != 0) found = find_security(f, record->symbol, 0);  // stale position
        if (found) {
            f->file_number = f->record[R_FILE_NUMBER];
            f->long_name = long_name(m, f->record);
        }
    }
    if (!found) {
        console_message("Unable to open %s/%s record for symbol %s: not found\n", m->directory.c_str(),
                        msp_extended_position(start) ? "XMASTER" : "MASTER", record->symbol);
        free_file(f);
        return nullptr;
    }
    int record_length = f->record[R_RECORD_LENGTH];
    int field_count = f->record[R_FIELD_COUNT];
    std::string name = data_name(f->file_number, f->extended);
    if (f->extended && update) {   // its record is XMASTER's, which kel does not write in place
        console_message("Unable to open %s for symbol %s for writing\n", data_file_path(m->directory, name).c_str(),
                        record->symbol);
        free_file(f);
        return nullptr;
    }
    if (record_length < 4 * values_read(field_count)) {
        console_message("Unable to open %s for symbol %s: record length %d does not hold %d fields\n",
                        data_file_path(m->directory, name).c_str(), record->symbol, record_length, field_count);
        free_file(f);
        return nullptr;
    }
    std::string path;
    f->file_fd = open_data_file(m, name, update, &path);
    if (f->file_fd >= 0 && update && !(f->file_fp = fdopen(f->file_fd, "r+b"))) {
        int error = errno;
        close(f->file_fd);
        errno = error;
        f->file_fd = -1;
    }
    if (f->file_fd < 0) {
        system_error("Unable to open %s for symbol %s", path.c_str(), record->symbol);
        free_file(f);
        return nullptr;
    }
    if (read_at(f->file_fd, f->data_header, record_length, 0) != static_cast<size_t>(record_length))
        memset(f->data_header, 0, sizeof f->data_header);  // a truncated header: no quotes
    f->read_only = !update;
    f->stream_at_index = update;
    if (update) fseek(f->file_fp, record_length, SEEK_SET);   // where writing goes on
    f->index = 0;
    return f;
}

void msp_file_info(MspFile* f, SecurityRecord* record)
{
    fill_record(f->master, f->record, get_float(f->record + R_FIRST_DATE), get_float(f->record + R_LAST_DATE),
                f->long_name, record);
    record->file_number = f->file_number;
    record->record_count = last_record_number(f);
    record->directory = f->master;
    record->master_position = f->master_position;
}

int16_t msp_file_seek(MspFile* f, int16_t n, int16_t origin)
{
    int32_t index;
    switch (origin) {
    case 0: index = n; break;
    case 1: index = f->index + n; break;
    case 2: index = n + last_record_number(f) - 1; break;
    default:
        plain_message("MSP_FILE_SEEK - error in direction\n");
        exit(-1);
    }
    f->stream_at_index = !f->read_only;
    return seek_record(f->read_only ? nullptr : f->file_fp, f->record[R_RECORD_LENGTH], index, &f->index,
                       "MSP_FILE_SEEK");
}

int16_t msp_read_file(MspFile* f, QuoteRecord* quote)
{
    if (f->index + 1 >= last_record_number(f)) return 0;
    int record_length = f->record[R_RECORD_LENGTH];
    if (!f->stream_at_index) {
        if (!f->file_fp && !(f->file_fp = fdopen(f->file_fd, "rb"))) return 0;
        if (fseek(f->file_fp, static_cast<long>(record_length) * (f->index + 1), SEEK_SET) != 0) return 0;
        f->stream_at_index = true;
    }
    uint8_t raw[MSP_MAX_RECORD];
    if (fread(raw, 1, record_length, f->file_fp) != static_cast<size_t>(record_length)) return 0;
    float v[7] = {};
    int count = values_read(f->record[R_FIELD_COUNT]);
    for (int k = 0; k < count; ++k) v[k] = mbf_value(raw + 4 * k);
    if (count == 7) {
        *quote = {v[0], v[2], v[3], v[4], v[5], v[1], v[6]};  // file order date, open, high ...
    } else {
        *quote = {v[0], v[1], v[2], v[3], v[4], 0.0f, 0.0f};
    }
    f->index++;
    return 1;
}

namespace {

// mbf_to_ieee on little-endian words, a vector of them at a time, in
// place and without branches.
template <typename Words>
[[gnu::always_inline]] inline void mbf_bits(Words& w)
{
    typedef int32_t Signed __attribute__((vector_size(sizeof(Words))));
    Words e = w >> 24;
    Words sign = (w << 8) & 0x80000000u;
    Words mantissa = w & 0x7fffffu;
    Words normal = sign | ((e - 2) << 23) | mantissa;
    Words tiny = sign | ((0x800000u | mantissa) >> 2);
    Words is_normal = reinterpret_cast<Words>(reinterpret_cast<Signed>(e) >= 2);
    Words bits = (normal & is_normal) | (tiny & ~is_normal);
    w = e == 0 ? Words{} : bits;
}

using Words4 = uint32_t __attribute__((vector_size(16)));

// Decodes the `count` words at `raw` in place; the buffer has room for a
// whole group of eight past them.
void decode_words(uint8_t* raw, size_t count)
{
    for (size_t k = 0; k < count; k += 4) {
        Words4 w;
        memcpy(&w, raw + 4 * k, sizeof w);
        mbf_bits(w);
        memcpy(raw + 4 * k, &w, sizeof w);
    }
}

// Field k of each of `got` decoded records to the k-th column.
template <typename... Columns>
void scatter(const uint8_t* raw, size_t record_length, int32_t got, Columns... column)
{
    for (int32_t i = 0; i < got; ++i, raw += record_length) {
        int k = 0;
        (memcpy(column + i, raw + 4 * k++, 4), ...);
    }
}

// Decodes field k of each of `got` raw records into column[k], a word at
// a time; the raw records are left as they are.
void decode_fields(const uint8_t* raw, size_t record_length, int32_t got, float* const* column, int count)
{
    for (int32_t i = 0; i < got; ++i, raw += record_length)
        for (int k = 0; k < count; ++k) mbf_to_ieee(raw + 4 * k, column[k] + i);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define MSP_WIDE 1

// decode_fields eight records at a time: the first eight words of each of
// eight records (any record length, the buffer has room for eight words
// past the last record) are transposed in registers, so that register k
// holds field k of the eight records, then decoded and stored to column k.
template <int count>
[[gnu::target("avx2")]] void decode_fields_wide(const uint8_t* raw, size_t record_length, int32_t got,
                                                float* const* column)
{
    using Words8 = uint32_t __attribute__((vector_size(32)));
    float* out[count];   // kept in registers: the vector stores may alias anything else
    for (int k = 0; k < count; ++k) out[k] = column[k];
    int32_t i = 0;
    for (; i + 8 <= got; i += 8, raw += 8 * record_length) {
        __m256i r[8], t[8], u[8];
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j)
            r[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + j * record_length));
#pragma GCC unroll 4
        for (int j = 0; j < 8; j += 2) {   // pairs of records: fields 0, 1, 4, 5 and 2, 3, 6, 7
            t[j] = _mm256_unpacklo_epi32(r[j], r[j + 1]);
            t[j + 1] = _mm256_unpackhi_epi32(r[j], r[j + 1]);
        }
#pragma GCC unroll 2
        for (int j = 0; j < 8; j += 4) {   // fours of records: one field in each 128-bit half
            u[j] = _mm256_unpacklo_epi64(t[j], t[j + 2]);
            u[j + 1] = _mm256_unpackhi_epi64(t[j], t[j + 2]);
            u[j + 2] = _mm256_unpacklo_epi64(t[j + 1], t[j + 3]);
            u[j + 3] = _mm256_unpackhi_epi64(t[j + 1], t[j + 3]);
        }
        Words8 field[count];
        __m256i least = _mm256_set1_epi32(-1);
#pragma GCC unroll 7
        for (int k = 0; k < count; ++k) {  // field k: its halves of records 0-3 and 4-7
            __m256i w = k < 4 ? _mm256_permute2x128_si256(u[k], u[k + 4], 0x20)
                              : _mm256_permute2x128_si256(u[k - 4], u[k], 0x31);
            least = _mm256_min_epu32(least, _mm256_add_epi32(w, _mm256_set1_epi32(-1)));
            field[k] = reinterpret_cast<Words8>(w);
        }
        // Words of an exponent byte below 2 other than 0 itself (the tiny
        // values, zeros with a sign or a mantissa) do not occur in prices;
        // a group without them takes the shorter decode.  Its exponent step
        // saturates, so that 0 stays 0.
        __m256i odd = _mm256_cmpeq_epi32(_mm256_srli_epi32(least, 25), _mm256_setzero_si256());
        if (_mm256_testz_si256(odd, odd)) {
#pragma GCC unroll 7
            for (int k = 0; k < count; ++k) {
                __m256i w = reinterpret_cast<__m256i>(field[k]);
                __m256i exponent = _mm256_and_si256(_mm256_srli_epi32(w, 1), _mm256_set1_epi32(0x7f800000));
                exponent = _mm256_subs_epu16(exponent, _mm256_set1_epi32(0x01000000));
                __m256i sign = _mm256_slli_epi32(_mm256_and_si256(w, _mm256_set1_epi32(0x800000)), 8);
                __m256i mantissa = _mm256_and_si256(w, _mm256_set1_epi32(0x7fffff));
                w = _mm256_or_si256(_mm256_or_si256(sign, exponent), mantissa);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[k] + i), w);
            }
        } else {
#pragma GCC unroll 7
            for (int k = 0; k < count; ++k) {
                mbf_bits(field[k]);
                memcpy(out[k] + i, &field[k], sizeof field[k]);
            }
        }
    }
    float* rest[count];
    for (int k = 0; k < count; ++k) rest[k] = column[k] + i;
    decode_fields(raw, record_length, got - i, rest, count);
}
#endif

// The wide decode of `got` records into their columns (five or seven of
// them in file order), where the processor has it and it is chosen.
bool decoded_wide(const uint8_t* raw, size_t record_length, int32_t got, float* const* column, int count)
{
#ifdef MSP_WIDE
    if (!mspio.wide_decode) return false;
    if (count == 7) {
        decode_fields_wide<7>(raw, record_length, got, column);
    } else {
        decode_fields_wide<5>(raw, record_length, got, column);
    }
    return true;
#else
    (void)raw, (void)record_length, (void)got, (void)column, (void)count;
    return false;
#endif
}

// Makes room for `size` bytes in the program-wide read buffer.
uint8_t* read_buffer(size_t size)
{
    if (size > mspio.buffer_size) {
        std::free(mspio.buffer);
        mspio.buffer = static_cast<uint8_t*>(std::malloc(size));
        mspio.buffer_size = mspio.buffer ? size : 0;
    }
    return mspio.buffer;
}

}  // namespace

bool msp_wide_decode_available()
{
#ifdef MSP_WIDE
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

int32_t msp_read_quotes(MspFile* f, const QuoteColumns& to, int32_t max)
{
    int32_t left = int32_t(last_record_number(f)) - 1 - f->index;
    int32_t wanted = std::min(left, max);
    if (wanted <= 0) return 0;
    int record_length = f->record[R_RECORD_LENGTH];
    int count = values_read(f->record[R_FIELD_COUNT]);
    // Whole records are read into the buffer, decoded and spread over their
    // columns.  A torn last record is not a quote.
    size_t bytes = static_cast<size_t>(wanted) * record_length;
    uint8_t* raw = read_buffer(bytes + 32);
    if (!raw) {   // no memory for the buffer: one record at a time
        QuoteRecord quote;
        int32_t got = 0;
        while (got < wanted && msp_read_file(f, &quote)) put_quote(to, got++, quote);
        return got;
    }
    size_t read = 0;
    if (f->read_only) {   // one system call, straight into the buffer
        read = read_at(f->file_fd, raw, bytes, static_cast<off_t>(record_length) * (f->index + 1));
        f->stream_at_index = false;
    } else {
        read = fread(raw, 1, bytes, f->file_fp);
    }
    int32_t got = static_cast<int32_t>(read / record_length);
    // File order: date, open, high, low, close, volume, open interest; five
    // fields have no open and no open interest.
    float* const seven[7] = {to.date, to.open, to.high, to.low, to.close, to.volume, to.open_interest};
    float* const five[5] = {to.date, to.high, to.low, to.close, to.volume};
    float* const* column = count == 7 ? seven : five;
    if (decoded_wide(raw, record_length, got, column, count)) {
        // every field of every record is in its column
    } else if (record_length % 4 == 0) {   // every field on the word grid
        decode_words(raw, static_cast<size_t>(got) * record_length / 4);
        if (count == 7) {
            scatter(raw, record_length, got, to.date, to.open, to.high, to.low, to.close, to.volume, to.open_interest);
        } else {
            scatter(raw, record_length, got, to.date, to.high, to.low, to.close, to.volume);
        }
    } else {
        decode_fields(raw, record_length, got, column, count);
    }
    if (count != 7) {
        std::fill(to.open, to.open + got, 0.0f);
        std::fill(to.open_interest, to.open_interest + got, 0.0f);
    }
    f->index = static_cast<int16_t>(f->index + got);
    return got;
}

int16_t msp_close_file(MspFile* f)
{
    MSP_ASSERT((f));
    MSP_ASSERT(f->file_fp || f->file_fd >= 0);
    int16_t result = 0;
    if (f->modified) {
        if (!write_master_record(f) ||
            !write_at(f->file_fp, 0, f->data_header, f->record[R_RECORD_LENGTH])) {
            system_error("%s: write error", f->master->directory.c_str());
            result = -1;
        }
    }
    int closed = f->file_fp ? fclose(f->file_fp) : close(f->file_fd);
    if (closed != 0 && f->modified) {
        system_error("%s: write error", f->master->directory.c_str());
        result = -1;
    }
    free_file(f);
    return result;
}

int16_t msp_close_master(MspMaster* m)
{
    MSP_ASSERT((m));
    MSP_ASSERT(m->master_fp != NULL);
    MSP_ASSERT(m->master_use_ct == 0);
    int16_t result = 0;
    if (fclose(m->master_fp) != 0 && m->update) {
        system_error("%s/MASTER: write error", m->directory.c_str());
        result = -1;
    }
    m->master_fp = nullptr;
    free_master(m);
    return result;
}

// ---- writing ------------------------------------------------------------

int16_t msp_master_seek(MspMaster* m, int16_t n, int16_t origin)
{
    int32_t position;
    switch (origin) {
    case 0: position = n; break;
    case 1: position = m->position + n; break;
    case 2: position = n + master_count(m) - 1; break;
    default:
        plain_message("MSP_MASTER_SEEK - error in direction\n");
        exit(-1);
    }
    return seek_record(m->master_fp, MSP_RECORD, position, &m->position, "MSP_MASTER_SEEK");
}

MspMaster* msp_create_master(const char* directory)
{
    MspMaster* m = master_handle(directory);
    std::string path = data_file_path(directory, "MASTER");
    if (access(path.c_str(), F_OK) == 0) {  // an existing MASTER is never overwritten
        free_master(m);
        return nullptr;
    }
    m->master_fp = fopen(path.c_str(), "w+b");
    memset(m->header, 0, sizeof m->header);
    memcpy(m->header + 13, "CAM", 3);
    memcpy(m->header + 29, "SBA", 3);
    if (!m->master_fp || !write_at(m->master_fp, 0, m->header, MSP_RECORD)) {
        system_error("Unable to create %s", path.c_str());
        if (m->master_fp) {
            fclose(m->master_fp);
            m->master_fp = nullptr;
            unlink(path.c_str());
        }
        free_master(m);
        return nullptr;
    }
    m->update = true;
    m->position = 0;
    return m;
}

MspFile* msp_add_security(MspMaster* m, SecurityRecord* record)
{
    int field_count = record->field_count;
    int file_number = last_file_number(m) + 1;
    if (!m->update) {
        console_message("Unable to add %s: %s/MASTER is open for reading only\n", record->symbol,
                        m->directory.c_str());
        return nullptr;
    }
    if (field_count != 5 && field_count != 7) {
        console_message("Unable to add %s: %d fields per quote (5 or 7 are written)\n",
                        record->symbol, field_count);
        return nullptr;
    }
    // File numbers are one byte in MASTER: a 256th would reuse F0.DAT, a
    // 257th overwrite F1.DAT.
    if (file_number > MSP_MAX_FILE_NUMBER || file_number < 1) {
        console_message("Unable to add %s: %s/MASTER has no file number left (at most %d)\n",
                        record->symbol, m->directory.c_str(), MSP_MAX_FILE_NUMBER);
        return nullptr;
    }

    MspFile* f = new MspFile;
    f->master = m;
    m->master_use_ct++;
    push_front(mspio.files, f);
    if (find_security(f, record->symbol, 0)) {
        free_file(f);
        return nullptr;
    }

    memset(f->record, 0, sizeof f->record);
    memset(f->record + R_SYMBOL, ' ', 15);
    memcpy(f->record + R_SYMBOL, record->symbol, strnlen(record->symbol, 15));
    memset(f->record + R_NAME, ' ', 16);
    memcpy(f->record + R_NAME, record->name, strnlen(record->name, 15));
    f->record[R_PERIOD] = static_cast<uint8_t>(record->period);
    f->record[R_FLAG] = record->flag;
    f->record[R_FIELD_COUNT] = static_cast<uint8_t>(field_count);
    f->record[R_RECORD_LENGTH] = static_cast<uint8_t>(field_count * 4);
    f->record[R_FILE_NUMBER] = static_cast<uint8_t>(file_number);
    put_float(f->record + R_FIRST_DATE, record->first_date);
    put_float(f->record + R_LAST_DATE, record->last_date);

    std::string path = data_file_path(m->directory, data_name(file_number));
    int16_t count = static_cast<int16_t>(master_count(m) + 1);
    f->master_position = count * MSP_RECORD;
    memset(f->data_header, 0, sizeof f->data_header);
    put16(f->data_header + 2, 1);
    f->file_fp = fopen(path.c_str(), "wb+");
    if (f->file_fp) f->file_fd = fileno(f->file_fp);
    if (!f->file_fp || !write_at(f->file_fp, 0, f->data_header, field_count * 4) ||
        !write_master_record(f)) {
        system_error("Unable to create %s for symbol %s", path.c_str(), record->symbol);
        if (f->file_fp) {
            fclose(f->file_fp);
            unlink(path.c_str());
        }
        free_file(f);
        return nullptr;
    }
    write_dop(m->directory, file_number, field_count);
    put16(m->header, count);
    put16(m->header + 2, file_number);
    if (!write_at(m->master_fp, 0, m->header, MSP_RECORD)) {
        system_error("%s/MASTER: write error", m->directory.c_str());
        put16(m->header, count - 1);
        put16(m->header + 2, file_number - 1);
        fclose(f->file_fp);
        unlink(path.c_str());
        free_file(f);
        return nullptr;
    }
    record->record_count = 1;
    record->file_number = static_cast<uint8_t>(file_number);
    record->master_position = f->master_position;
    f->index = 0;
    return f;
}

int16_t msp_write_file(MspFile* f, const QuoteRecord* quote)
{
    int field_count = f->record[R_FIELD_COUNT];
    int record_length = f->record[R_RECORD_LENGTH];
    // The last record number is a 16-bit word: quotes + 1 must stay below 32768.
    if ((field_count != 5 && field_count != 7) || f->index > INT16_MAX - 2) {
        errno = field_count == 5 || field_count == 7 ? EFBIG : EINVAL;
        return -1;
    }
    float values[7];
    if (field_count == 7) {
        const float v[7] = {quote->date, quote->open, quote->high, quote->low,
                            quote->close, quote->volume, quote->open_interest};
        memcpy(values, v, sizeof v);
    } else {
        const float v[5] = {quote->date, quote->high, quote->low, quote->close, quote->volume};
        memcpy(values, v, sizeof v);
    }
    uint8_t raw[MSP_MAX_RECORD] = {};
    for (int k = 0; k < field_count; ++k) put_mbf(values[k], raw + 4 * k);
    if (fwrite(raw, 1, record_length, f->file_fp) != static_cast<size_t>(record_length)) return -1;
    f->index++;
    if (f->index == 1) put_float(f->record + R_FIRST_DATE, quote->date);
    put16(f->data_header + 2, f->index + 1);
    put_float(f->record + R_LAST_DATE, quote->date);
    f->modified = true;
    return 0;
}
