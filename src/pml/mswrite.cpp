// The MetaStock directory writer.  The index files are read whole, changed
// in memory (records of held securities are kept byte for byte, except the
// fields of a security whose quotes are replaced) and written back whole
// with the data files, each through a new file renamed over the old one.
#include "pml/mswrite.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "pml/mspio.h"
#include "toolkit/filecase.h"

namespace {

using namespace msp_layout;
constexpr int FIELDS = 7;               // kel writes date, open, high, low, close, volume, open interest
constexpr uint8_t FIELD_BITS = 0x7f;    // the same as XMASTER's and EMASTER's field bits
// Every value takes four bytes, so a record is 28 bytes, and so is the header in record 0 of the
// data file.
constexpr int RECORD_LENGTH = 4 * FIELDS;
constexpr int MAX_EXTENDED_FILE_NUMBER = 65535;

// Stores the low byte first whatever the host's byte order, and drops bits above the sixteenth.
// Values up to 65535 come back whole only if the reader treats them as unsigned.
void put16(uint8_t* p, int value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* p, int32_t value)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

// The result is sign-extended: bytes FF FF give -1, not 65535. Callers reading XMASTER's counts
// and file numbers therefore cast to uint16_t or mask with 0xffff.
int get16(const uint8_t* p)
{
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

// Quote dates count years from 1900, so adding 19000000 gives the calendar form: 990105 becomes
// 19990105 and 1240315 becomes 20240315. A float holds integers of this size exactly.
int32_t yyyymmdd(float date)
{
    return static_cast<int32_t>(date) + 19000000;
}

// A text into a field of `width` bytes padded with `pad`.
void put_text(uint8_t* field, int width, const std::string& text, char pad)
{
    // The whole field is overwritten, so nothing of an earlier text survives. Text longer than the
    // field is cut, and text that fills it has no terminator, which is why field_symbol reads with
    // a bounded length.
    memset(field, pad, width);
    memcpy(field, text.data(), std::min<size_t>(text.size(), width));
}

std::string field_symbol(const uint8_t* field, int width)
{
    // Stops at the first NUL or at the field's end, then strips trailing blanks. MASTER's
    // blank-padded and XMASTER's NUL-padded symbols thus become equal keys in the map of held
    // securities.
    std::string text(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), width));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// One index file in memory: a header record and `record`-byte records.
struct Index {
    // A new index starts as one zeroed header record, so count() is 0 and append() works without a
    // file having been read.
    Index(const char* upper, size_t size) : upper_name(upper), record(size), bytes(size, 0) {}
    const char* upper_name;
    size_t record;
    std::string name;            // on disk, or the upper-case name when new
    std::vector<uint8_t> bytes;
    bool exists = false;
    bool changed = false;

    // Record 0 is the header and isn't counted. The subtraction needs at least one whole record in
    // `bytes`, or it wraps round; keep_counted makes sure of that after a file is read.
    size_t count() const { return bytes.size() / record - 1; }
    // `k` counts from 0 after the header: at(0) of MASTER starts at byte 53. The pointer holds
    // only until the next append() to the same index.
    uint8_t* at(size_t k) { return bytes.data() + record * (k + 1); }
    uint8_t* append()
    {
        // Growing the vector may move it, so pointers taken from at() earlier are no longer valid.
        // The new record is all zeros, and callers fill in only the fields they need.
        bytes.resize(bytes.size() + record, 0);
        changed = true;
        return at(count() - 1);
    }
};

bool read_index(const std::string& directory, Index& index, std::string& error)
{
    std::string path = data_file_path(directory, index.upper_name);
    index.name = path.substr(path.rfind('/') + 1);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing index is no error: `exists` stays false and the zeroed header from the
        // constructor remains, ready for new records.
        if (errno == ENOENT) return true;
        error = path + ": " + strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = path + ": not a file";
        close(fd);
        return false;
    }
    index.bytes.resize(static_cast<size_t>(info.st_size));
    ssize_t got = read(fd, index.bytes.data(), index.bytes.size());
    close(fd);
    // The file is expected in a single read; a short count is an error, since a partly read index
    // would later be written back as the whole one.
    if (got != static_cast<ssize_t>(index.bytes.size())) {
        error = path + ": read error";
        return false;
    }
    index.exists = true;
    return true;
}

// The records the header counts, at most those the file holds.
void keep_counted(Index& index, size_t counted)
{
    // A file shorter than a header would make the subtraction below wrap, so it is replaced by an
    // empty header.
    if (index.bytes.size() < index.record) index.bytes.assign(index.record, 0);
    // Division drops an incomplete record at the end. A MASTER of 222 bytes holds 222 / 53 = 4
    // whole records, 3 after the header; if its header counts 5, those 3 are kept and the size
    // becomes 212.
    size_t present = index.bytes.size() / index.record - 1;
    index.bytes.resize(index.record * (std::min(counted, present) + 1));
}

// A file to be written: its name in the directory and its bytes.
struct NewFile {
    std::string name;
    std::string bytes;
};

std::string data_bytes(const std::vector<QuoteRecord>& quotes)
{
    std::string bytes(RECORD_LENGTH * (quotes.size() + 1), '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(bytes.data());
    // The header's number of the last record counts the header itself as record 1: three quotes
    // give 4, in a file of 4 * 28 = 112 bytes. The rest of the header stays zero.
    put16(p + 2, static_cast<int>(quotes.size() + 1));
    for (size_t k = 0; k < quotes.size(); ++k) {
        const QuoteRecord& q = quotes[k];
        const float values[FIELDS] = {q.date, q.open, q.high, q.low, q.close, q.volume, q.open_interest};
        // Quote k follows the header at 28 * (k + 1). The close of the first quote, value 4, lands
        // at 28 + 16 = 44.
        for (int i = 0; i < FIELDS; ++i) put_mbf(values[i], p + RECORD_LENGTH * (k + 1) + 4 * i);
    }
    return bytes;
}

// One line per field, in the order data_bytes stores the values.
const char dop_text[] = "\"DATE\",0,0\n\"OPEN\",3,0\n\"HIGH\",3,0\n\"LOW\",3,0\n\"CLOSE\",3,0\n\"VOL\",0,0\n\"OI\",0,0\n";

// An EMASTER record from a MASTER record.
void emaster_from_master(const uint8_t* m, uint8_t* e)
{
    memset(e, 0, MSP_EMASTER_RECORD);
    e[0] = e[1] = '6';
    e[E_FILE_NUMBER] = m[R_FILE_NUMBER];
    e[E_FIELD_COUNT] = m[R_FIELD_COUNT];
    // Sets one low bit per field: 5 fields give 0x1f, 7 give 0x7f. The cap at 8 keeps the result
    // within one byte.
    e[E_FIELD_BITS] = static_cast<uint8_t>((1u << std::min<int>(m[R_FIELD_COUNT], 8)) - 1);
    put_text(e + E_SYMBOL, E_SYMBOL_WIDTH, field_symbol(m + R_SYMBOL, 15), '\0');
    put_text(e + E_NAME, E_NAME_WIDTH, field_symbol(m + R_NAME, 16), '\0');
    e[E_PERIOD] = m[R_PERIOD];
    float first = mbf_value(m + R_FIRST_DATE), last = mbf_value(m + R_LAST_DATE);
    memcpy(e + E_FIRST_DATE, &first, 4);
    memcpy(e + E_LAST_DATE, &last, 4);
    // An unset date stays 0 here; converting it would give 19000000.
    put32(e + E_FIRST_YYYYMMDD, first > 0 ? yyyymmdd(first) : 0);
}

// Writes `file` as a new file of `directory`; its temporary name, or "".
std::string write_new(const std::string& directory, const NewFile& file, std::string& error)
{
    // The temporary file lies in the target directory, so the later rename stays within one file
    // system. The process number keeps two running writers from choosing the same name.
    std::string temporary = ".kelconv-" + std::to_string(getpid()) + "-" + file.name;
    std::string path = directory + "/" + temporary;
    // O_EXCL makes the open fail on a name that already exists instead of writing into that file.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = path + ": " + strerror(errno);
        return "";
    }
    struct stat old;   // a file replaced keeps its permissions
    if (stat((directory + "/" + file.name).c_str(), &old) == 0) fchmod(fd, old.st_mode & 07777);
    size_t done = 0;
    // write() may take only part of the data or be interrupted by a signal, so it is repeated from
    // where it stopped until everything is out.
    while (done < file.bytes.size()) {
        ssize_t put = write(fd, file.bytes.data() + done, file.bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<size_t>(put);
    }
    // The data is forced to disk before the caller renames the file, so the final name isn't given
    // to contents still waiting to be stored.
    bool ok = done == file.bytes.size() && fsync(fd) == 0;
    if (!ok) error = directory + "/" + file.name + ": " + strerror(errno ? errno : EIO);
    // Closing can report a write error too. An error found earlier is kept in preference to this
    // one.
    if (close(fd) != 0 && ok) {
        error = directory + "/" + file.name + ": " + strerror(errno);
        ok = false;
    }
    if (!ok) {
        unlink(path.c_str());
        return "";
    }
    return temporary;
}

}  // namespace

// Works in stages: reads the indexes, places each security in memory and builds its data file,
// completes the headers, writes everything under temporary names, then renames. Until the renames
// begin, the directory's existing files are untouched. False with no error set means a trial, or
// that no security could be placed.
bool write_metastock(const std::string& directory, std::vector<MsImport>& securities, std::string& error,
                     bool trial)
{
    struct stat info;
    bool made_directory = false;
    // A trial goes on even without a directory: read_index then finds no files, and the placing
    // runs as for an empty one.
    if (stat(directory.c_str(), &info) != 0 && !trial) {
        if (mkdir(directory.c_str(), 0777) != 0) {
            error = "cannot create directory " + directory + ": " + strerror(errno);
            return false;
        }
        made_directory = true;
    } else if (!trial && !S_ISDIR(info.st_mode)) {
        error = directory + " is not a directory";
        return false;
    }
    // Removes only a directory made by this call, and rmdir succeeds only on an empty one, so
    // temporary files must be unlinked first.
    auto give_up = [&] {
        if (made_directory) rmdir(directory.c_str());
        return false;
    };

    Index master("MASTER", MSP_RECORD), emaster("EMASTER", MSP_EMASTER_RECORD), xmaster("XMASTER", MSP_XMASTER_RECORD);
    for (Index* index : {&master, &emaster, &xmaster})
        if (!read_index(directory, *index, error)) return give_up();
    if (xmaster.exists && (xmaster.bytes.size() < 4 || memcmp(xmaster.bytes.data(), "\x5d\xfe" "XM", 4) != 0)) {
        error = directory + "/" + xmaster.name + " has no XMASTER header: nothing written";
        return give_up();
    }
    keep_counted(master, master.exists && master.bytes.size() >= 2 ? std::max(get16(master.bytes.data()), 0) : 0);
    keep_counted(emaster, emaster.exists && emaster.bytes.size() >= 2 ? std::max(get16(emaster.bytes.data()), 0) : 0);
    keep_counted(xmaster, xmaster.exists ? static_cast<uint16_t>(get16(xmaster.bytes.data() + X_COUNT)) : 0);
    if (!master.exists) {
        memcpy(master.bytes.data() + 13, "CAM", 3);
        memcpy(master.bytes.data() + 29, "SBA", 3);
    }
    if (!emaster.exists) {   // made for every security MASTER holds
        for (size_t k = 0; k < master.count(); ++k) emaster_from_master(master.at(k), emaster.append());
    }
    if (!xmaster.exists) memcpy(xmaster.bytes.data(), "\x5d\xfe" "XM", 4);

    // What the directory holds: symbol -> (extended, record), and the file
    // numbers taken (by a record, or by a data file on disk).
    std::map<std::string, std::pair<bool, size_t>> held;
    std::set<int> taken;
    for (size_t k = 0; k < master.count(); ++k) {
        // try_emplace keeps the first entry for a symbol. Where a symbol occurs twice the earlier
        // record is the one updated, and MASTER's wins over XMASTER's.
        held.try_emplace(field_symbol(master.at(k) + R_SYMBOL, 15), false, k);
        taken.insert(master.at(k)[R_FILE_NUMBER]);
    }
    for (size_t k = 0; k < xmaster.count(); ++k) {
        held.try_emplace(field_symbol(xmaster.at(k) + X_SYMBOL, X_SYMBOL_WIDTH), true, k);
        taken.insert(static_cast<uint16_t>(get16(xmaster.at(k) + X_FILE_NUMBER)));
    }
    // The names are read once, before anything is written. Numbers handed out during this call are
    // therefore tracked in `taken`, not found here.
    DirectoryNames names = read_directory_names(directory);
    auto on_disk = [&](const std::string& name) {
        return names.names.count(name) || other_case(names, name) != nullptr;
    };
    // Gives the lowest number in the range that no record, data file or .DOP file uses, or 0 for
    // none, which the callers test as false. With 1 and 2 taken and an F3.DOP left on disk, the
    // answer is 4.
    auto free_number = [&](int from, int to, const char* extension) {
        for (int n = from; n <= to; ++n)
            if (!taken.count(n) && !on_disk("F" + std::to_string(n) + extension) &&
                !on_disk("F" + std::to_string(n) + ".DOP"))
                return n;
        return 0;
    };
    // Keeps the spelling a file already has, so that f7.dat is replaced rather than joined by a
    // second F7.DAT.
    auto disk_name = [&](const std::string& name) {
        const std::string* other = other_case(names, name);
        return other ? *other : name;
    };
    // The mask undoes get16's sign extension. Numbers up to 255 belong to MASTER, so XMASTER's
    // start at 256 whatever the header says.
    int next_extended = xmaster.exists ? std::max(get16(xmaster.bytes.data() + X_NEXT_FILE_NUMBER) & 0xffff, 256) : 256;

    std::vector<NewFile> files;
    for (MsImport& s : securities) {
        const std::vector<QuoteRecord>& quotes = *s.quotes;
        // Relies on the quotes being non-empty and oldest first; the ends are taken as the date
        // range without a check.
        const float first = quotes.front().date, last = quotes.back().date;
        auto found = held.find(s.symbol);
        int number;
        bool extended;
        if (found != held.end()) {
            s.updated = true;
            extended = found->second.first;
            uint8_t* r = extended ? xmaster.at(found->second.second) : master.at(found->second.second);
            if (extended) {
                number = static_cast<uint16_t>(get16(r + X_FILE_NUMBER));
                r[X_FIELDS] = FIELD_BITS;
                put32(r + X_FIRST_DATE, yyyymmdd(first));
                put32(r + X_LAST_DATE, yyyymmdd(last));
                xmaster.changed = true;
            } else {
                number = r[R_FILE_NUMBER];
                r[R_RECORD_LENGTH] = RECORD_LENGTH;
                r[R_FIELD_COUNT] = FIELDS;
                put_mbf(first, r + R_FIRST_DATE);
                put_mbf(last, r + R_LAST_DATE);
                master.changed = true;
                // EMASTER's records are matched by file number, not by position, as the two
                // indexes needn't list securities in the same order. The names there are left
                // alone.
                for (size_t k = 0; k < emaster.count(); ++k) {
                    uint8_t* e = emaster.at(k);
                    if (e[E_FILE_NUMBER] != number) continue;
                    e[E_FIELD_COUNT] = FIELDS;
                    e[E_FIELD_BITS] = FIELD_BITS;
                    memcpy(e + E_FIRST_DATE, &first, 4);
                    memcpy(e + E_LAST_DATE, &last, 4);
                    put32(e + E_FIRST_YYYYMMDD, yyyymmdd(first));
                    emaster.changed = true;
                }
            }
        } else if (master.count() < MSP_MAX_FILE_NUMBER && (number = free_number(1, MSP_MAX_FILE_NUMBER, ".DAT"))) {
            // A new security goes into MASTER while that has fewer than 255 records and a number
            // from 1 to 255 is free; otherwise XMASTER is tried.
            extended = false;
            uint8_t* r = master.append();
            r[R_FILE_NUMBER] = static_cast<uint8_t>(number);
            r[R_RECORD_LENGTH] = RECORD_LENGTH;
            r[R_FIELD_COUNT] = FIELDS;
            std::string name = s.name.empty() ? s.symbol : s.name;
            put_text(r + R_NAME, 16, name, ' ');
            put_mbf(first, r + R_FIRST_DATE);
            put_mbf(last, r + R_LAST_DATE);
            r[R_PERIOD] = 'D';
            put_text(r + R_SYMBOL, 15, s.symbol, ' ');
            uint8_t* e = emaster.append();
            // Copies from the MASTER record, so this must come after all its fields are set.
            emaster_from_master(r, e);
            // The long name is stored only when the 16-character field had to cut it.
            if (name.size() > 16) put_text(e + E_LONG_NAME, E_LONG_NAME_WIDTH, name, '\0');
        } else if ((number = free_number(std::max(next_extended, 256), MAX_EXTENDED_FILE_NUMBER, ".MWD"))) {
            extended = true;
            uint8_t* r = xmaster.append();
            r[0] = 1;
            put_text(r + X_SYMBOL, X_SYMBOL_WIDTH, s.symbol, '\0');
            put_text(r + X_NAME, X_NAME_WIDTH, s.name.empty() ? s.symbol : s.name, '\0');
            r[X_PERIOD] = 'D';
            put16(r + X_FILE_NUMBER, number);
            r[X_FIELDS] = FIELD_BITS;
            put32(r + X_FIRST_DATE, yyyymmdd(first));
            put32(r + X_LAST_DATE, yyyymmdd(last));
            // Moves the search on for the next security and ends up in the header as the next file
            // number. Gaps below it aren't filled.
            next_extended = number + 1;
        } else {
            // Only this security is refused; the loop goes on, as later ones may replace quotes
            // already held and need no new number.
            s.refused = directory + " has no file number left (" + std::to_string(MAX_EXTENDED_FILE_NUMBER) +
                        " at most)";
            continue;
        }
        taken.insert(number);
        // Does nothing for a symbol already held; for a new one it records the index of the record
        // just appended.
        held.try_emplace(s.symbol, extended, extended ? xmaster.count() - 1 : master.count() - 1);
        std::string stem = "F" + std::to_string(number);
        s.data_file = disk_name(stem + (extended ? ".MWD" : ".DAT"));
        files.push_back({s.data_file, data_bytes(quotes)});
        // A held security's field description is rewritten where it has one.
        if (!s.updated || on_disk(stem + ".DOP")) files.push_back({disk_name(stem + ".DOP"), dop_text});
    }
    // A trial ends here, with `updated`, `data_file` and `refused` filled in but nothing written.
    if (files.empty() || trial) return give_up();

    // The headers: counts and the last (XMASTER: the next) file numbers.
    int last_master = 0;
    // The highest number is searched for because new securities fill gaps: with files 1, 2 and 5
    // held, a new one gets 3 and is appended last, yet the header must say 5.
    for (size_t k = 0; k < master.count(); ++k) last_master = std::max<int>(last_master, master.at(k)[R_FILE_NUMBER]);
    put16(master.bytes.data(), static_cast<int>(master.count()));
    put16(master.bytes.data() + 2, last_master);
    put16(emaster.bytes.data(), static_cast<int>(emaster.count()));
    put16(emaster.bytes.data() + 2, last_master);
    put16(xmaster.bytes.data() + X_COUNT, static_cast<int>(xmaster.count()));
    put16(xmaster.bytes.data() + X_COUNT_AGAIN, static_cast<int>(xmaster.count()));
    put16(xmaster.bytes.data() + X_NEXT_FILE_NUMBER, next_extended);
    // The index files last: a reader never meets an index of data not yet there.
    for (Index* index : {&emaster, &xmaster, &master})
        if (index->exists || index->count() > 0)
            files.push_back({index->name, std::string(index->bytes.begin(), index->bytes.end())});

    // Runs parallel to `files`: written[k] is the temporary name of files[k].
    std::vector<std::string> written;
    for (const NewFile& file : files) {
        std::string temporary = write_new(directory, file, error);
        if (temporary.empty()) {
            for (const std::string& t : written) unlink((directory + "/" + t).c_str());
            return give_up();
        }
        written.push_back(temporary);
    }
    // Renames follow the order of `files`, so data files come into place before the indexes, and
    // MASTER comes last.
    for (size_t k = 0; k < files.size(); ++k) {
        if (rename((directory + "/" + written[k]).c_str(), (directory + "/" + files[k].name).c_str()) != 0) {
            error = directory + "/" + files[k].name + ": " + strerror(errno);
            for (size_t j = k; j < files.size(); ++j) unlink((directory + "/" + written[j]).c_str());
            return false;
        }
    }
    // Syncing the directory makes the renames themselves durable. It is done as far as possible: a
    // failure here doesn't change the result.
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return true;
}
