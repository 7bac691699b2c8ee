/*
 * Builds MASTER, data, XMASTER and EMASTER images as byte vectors, writes them to disk and reads
 * them back through data_source. The builders put a header record first and the rows after it, and
 * they keep header counts apart from the rows where a test needs a damaged file. load_security
 * reads quotes one at a time, then hands the result to expect_same_in_columns, which reads them
 * again in runs and compares the bits. CaptureReports redirects the error and message channels
 * into one shared string while it lives.
 */
#include "common/processor.h"
#include "pml/pml_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/output.h"
#include "pml/mspio.h"

void write_bytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes master_bytes(int16_t count, const std::vector<MasterRow>& rows)
{
    // The header takes the place of record 0, so the first row starts at position 53 and the
    // second at 106.
    Bytes bytes(53 * (rows.size() + 1), 0);
    // The count is stored as given, low byte first, so it may promise more records than follow or
    // be negative; byte 2 holds the real number of rows.
    bytes[0] = static_cast<uint8_t>(count);
    bytes[1] = static_cast<uint8_t>(count >> 8);
    bytes[2] = static_cast<uint8_t>(rows.size());
    for (size_t k = 0; k < rows.size(); ++k) {
        const MasterRow& row = rows[k];
        uint8_t* r = bytes.data() + 53 * (k + 1);
        r[0] = row.file_number;
        // A zero length means four bytes a field, so 5 fields give 20; a nonzero one is kept even
        // if it contradicts the field count.
        r[3] = row.record_length ? row.record_length : static_cast<uint8_t>(row.field_count * 4);
        r[4] = row.field_count;
        memset(r + 7, ' ', 16);
        memcpy(r + 7, row.name.data(), std::min<size_t>(row.name.size(), 16));
        // An empty name must begin with a zero byte, since the blanks filled in above would
        // otherwise count as a name.
        if (row.name.empty()) r[7] = 0;
        put_mbf(row.first_date, r + 25);
        put_mbf(row.last_date, r + 29);
        r[33] = 'D';
        memset(r + 36, ' ', 15);
        memcpy(r + 36, row.symbol.data(), std::min<size_t>(row.symbol.size(), 15));
    }
    return bytes;
}

// last_record counts the header too: two quotes in full make it 3. Each quote's values must fit in
// record_length; any bytes left over stay zero.
Bytes dat_bytes(int record_length, int16_t last_record, const std::vector<std::vector<float>>& quotes)
{
    Bytes bytes(record_length * (quotes.size() + 1), 0);
    bytes[2] = static_cast<uint8_t>(last_record);
    bytes[3] = static_cast<uint8_t>(last_record >> 8);
    for (size_t k = 0; k < quotes.size(); ++k)
        for (size_t i = 0; i < quotes[k].size(); ++i)
            put_mbf(quotes[k][i], bytes.data() + record_length * (k + 1) + 4 * i);
    return bytes;
}

Bytes xmaster_bytes(const std::vector<ExtendedRow>& rows, uint16_t count)
{
    Bytes bytes(150 * (rows.size() + 1), 0);
    memcpy(bytes.data(), "\x5d\xfe" "XM", 4);
    // Zero stands for the real number of rows.
    if (count == 0) count = static_cast<uint16_t>(rows.size());
    bytes[10] = static_cast<uint8_t>(count);
    bytes[11] = static_cast<uint8_t>(count >> 8);
    for (size_t k = 0; k < rows.size(); ++k) {
        const ExtendedRow& row = rows[k];
        uint8_t* r = bytes.data() + 150 * (k + 1);
        r[0] = 1;
        memcpy(r + 1, row.symbol.data(), std::min<size_t>(row.symbol.size(), 15));
        memcpy(r + 16, row.name.data(), std::min<size_t>(row.name.size(), 45));
        r[62] = static_cast<uint8_t>(row.period);
        r[65] = static_cast<uint8_t>(row.file_number);
        r[66] = static_cast<uint8_t>(row.file_number >> 8);
        r[70] = row.field_bits;
        // Dates go in as their four bytes in memory, not converted to MBF as in master_bytes.
        memcpy(r + 108, &row.first_date, 4);
        memcpy(r + 116, &row.last_date, 4);
    }
    return bytes;
}

Bytes emaster_bytes(const std::vector<ExtendedRow>& rows, const std::vector<std::string>& long_names)
{
    Bytes bytes(192 * (rows.size() + 1), 0);
    bytes[0] = static_cast<uint8_t>(rows.size());
    for (size_t k = 0; k < rows.size(); ++k) {
        const ExtendedRow& row = rows[k];
        uint8_t* r = bytes.data() + 192 * (k + 1);
        r[0] = '6';
        r[1] = '6';
        r[2] = static_cast<uint8_t>(row.file_number);
        // The field count follows from the bits set: 0x1f gives 5, 0x7f gives 7.
        r[6] = static_cast<uint8_t>(__builtin_popcount(row.field_bits));
        r[7] = row.field_bits;
        memcpy(r + 11, row.symbol.data(), std::min<size_t>(row.symbol.size(), 15));
        memcpy(r + 32, row.name.data(), std::min<size_t>(row.name.size(), 16));
        r[60] = static_cast<uint8_t>(row.period);
        // long_names may be shorter than rows; the remaining records keep zeros here.
        if (k < long_names.size()) memcpy(r + 139, long_names[k].data(), std::min<size_t>(long_names[k].size(), 52));
    }
    return bytes;
}

std::vector<SecurityRecord> list_securities(const char* directory)
{
    std::vector<SecurityRecord> out;
    DirectoryHandle d = data_source.open_directory(directory);
    if (!d) {
        ADD_FAILURE() << directory << " did not open";
        return out;
    }
    SecurityRecord r;
    while (data_source.read_security(d, &r)) out.push_back(r);
    data_source.close_directory(d);
    return out;
}

Loaded load_security(DirectoryHandle directory, const SecurityRecord& listed, int16_t capacity)
{
    Loaded loaded;
    loaded.record = listed;
    SecurityHandle security = data_source.open_security(directory, &loaded.record, listed.master_position);
    // No test failure is raised here, because tests also load securities that must not open; they
    // check the opened flag.
    if (!security) return loaded;
    loaded.opened = true;
    data_source.security_info(security, &loaded.record);
    // record_count includes the header, so 41 records hold 40 quotes; with capacity 10 the seek
    // skips 30 and leaves the last 10.
    if (loaded.record.record_count > capacity)
        data_source.seek_quotes(security, static_cast<int16_t>(loaded.record.record_count - capacity - 1), 0);
    QuoteRecord quote;
    while (data_source.read_quote(security, &quote)) loaded.quotes.push_back(quote);
    data_source.close_security(security);
    expect_same_in_columns(directory, loaded, capacity);
    return loaded;
}

namespace {

// Opens the security afresh from the position already found and repeats load_security's seek, so
// both readings start at the same quote.
void expect_same_in_columns_one_way(DirectoryHandle directory, const Loaded& loaded, int16_t capacity)
{
    SecurityRecord record = loaded.record;
    SecurityHandle security = data_source.open_security(directory, &record, record.master_position);
    if (!security) {
        ADD_FAILURE() << record.symbol << " did not open a second time";
        return;
    }
    data_source.security_info(security, &record);
    int32_t n = static_cast<int32_t>(loaded.quotes.size());
    if (record.record_count > capacity)
        data_source.seek_quotes(security, static_cast<int16_t>(record.record_count - capacity - 1), 0);
    std::vector<float> columns[7];
    // Eight spare slots holding -7 follow the expected quotes, which also keeps the pointers valid
    // when n is 0.
    for (std::vector<float>& c : columns) c.assign(static_cast<size_t>(n) + 8, -7.0f);
    auto at = [&](int32_t i) {
        return QuoteColumns{&columns[0][i], &columns[1][i], &columns[2][i], &columns[3][i],
                            &columns[4][i], &columns[5][i], &columns[6][i]};
    };
    int32_t first = read_quote_columns(security, at(0), n / 2);
    // Asks for more than is left, so the reader itself must stop at the last quote: with n = 3 the
    // runs ask for 1 and 10 and must deliver 1 and 2.
    int32_t rest = read_quote_columns(security, at(first), n + 8 - first);
    data_source.close_security(security);
    EXPECT_EQ(first, n / 2) << record.symbol;
    ASSERT_EQ(first + rest, n) << record.symbol;
    for (int32_t i = 0; i < n; ++i) {
        const QuoteRecord& q = loaded.quotes[i];
        // The order must match the members of QuoteColumns as filled in by at().
        float one[7] = {q.date, q.high, q.low, q.close, q.volume, q.open, q.open_interest};
        // Comparing bytes tells -0.0 from +0.0 and lets equal NaN patterns match, which == would
        // not.
        for (int k = 0; k < 7; ++k)
            ASSERT_EQ(std::memcmp(&one[k], &columns[k][i], sizeof(float)), 0)
                << record.symbol << (mspio.wide_decode ? " wide" : " word by word") << " quote " << i << " field " << k;
    }
    for (std::vector<float>& c : columns) EXPECT_EQ(c[n], -7.0f) << record.symbol << ": written past the quotes";
}

}  // namespace

// The run driver reads quotes in runs (read_quote_columns): read again that
// way, in two runs, the same quotes must come, bit for bit, from the
// word-by-word decode and from the wide one where the processor has it.
void expect_same_in_columns(DirectoryHandle directory, const Loaded& loaded, int16_t capacity)
{
    // The flag is shared by the whole reader, so it is put back below; a failed ASSERT in the
    // helper leaves only the helper, and the restore still runs.
    const bool wide = mspio.wide_decode;
    for (bool way : {false, true}) {
        if (way && !msp_wide_decode_available()) continue;
        mspio.wide_decode = way;
        expect_same_in_columns_one_way(directory, loaded, capacity);
    }
    mspio.wide_decode = wide;
    skip_without_avx2("the AVX2 decode of MetaStock records");
}

namespace {
// The handler receives nothing but the text, so the buffer lives outside the object and is shared
// by all instances; use one CaptureReports at a time.
std::string captured;
void capture(const char* text)
{
    captured += text;
}
}  // namespace

CaptureReports::CaptureReports()
{
    captured.clear();
    output_channels.complaints.error = capture;
    output_channels.complaints.message = capture;
}

CaptureReports::~CaptureReports()
{
    // Resets the channels to their default state, not to handlers set before the capture.
    output_channels.complaints = {};
}

// Returns a copy of everything reported since construction; reading does not clear it.
std::string CaptureReports::text() const
{
    return captured;
}
