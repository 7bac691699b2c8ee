// The ChartPro reader: day numbers, symbols from file names, seeking.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

#include "pml/chartpro.h"
#include "pml/pml_fixture.h"

namespace {

// A .PRO record: day number, open, high, low, close, volume, open interest.
void put_record(Bytes& bytes, int16_t day, float open, float high, float low, float close, float volume,
                float oi)
{
    // The offset is taken before the resize, while it still marks the new record's start. The day
    // goes in low byte first, and six 4-byte floats follow from offset 2, 26 bytes in all; they
    // are copied with memcpy because they do not start on a 4-byte boundary.
    size_t at = bytes.size();
    bytes.resize(at + CP_RECORD);
    bytes[at] = static_cast<uint8_t>(day);
    bytes[at + 1] = static_cast<uint8_t>(day >> 8);
    float values[] = {open, high, low, close, volume, oi};
    memcpy(bytes.data() + at + 2, values, sizeof values);
}

// Record k holds day k + 1, open k, high k + 2, low k - 1, close k + 1, volume 100k and open
// interest 7, so the prices read back tell which record they came from.
Bytes pro_file(int records)
{
    Bytes bytes;
    for (int k = 0; k < records; ++k)
        put_record(bytes, int16_t(k + 1), float(k), float(k) + 2, float(k) - 1, float(k) + 1, 100.0f * k, 7);
    return bytes;
}

// The reader is chosen through the global data_source table, so SetUp selects 1 for ChartPro and
// TearDown puts 0 back for whichever test runs next.
class ChartProTest : public ::testing::Test {
protected:
    void SetUp() override { select_data_source(1); }
    void TearDown() override { select_data_source(0); }
    TempDir dir;

};

TEST(CpDate, DayNumbers)
{
    // Dates are (year - 1900) * 10000 + month * 100 + day. Day 32 repeats the date of day 31,
    // which puts 33 at 830201 and 367 at 840101, one behind a straight count; 3000 is in step
    // again.
    struct Case {
        int16_t day;
        float date;
    } cases[] = {
        {0, 0},         {1, 830101},     {31, 830131},    {32, 830131},  // 32-bit rounding collides
        {33, 830201},   {366, 831231},   {367, 840101},   {3000, 910319},
        {-1, 821231},   {-32768, 0},  // before 1900: no date
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day);
        EXPECT_EQ(cp_date(c.day), c.date);
    }
    // The counter is an int because an int16_t could never pass 32767 to end the loop.
    for (int d = -32768; d <= 32767; ++d) {  // every day number gives a calendar date or 0
        float date = cp_date(int16_t(d));
        int v = int(date);
        ASSERT_TRUE(v == 0 || (v % 100 >= 1 && v % 100 <= 31 && v / 100 % 100 >= 1 && v / 100 % 100 <= 12)) << d;
    }
}

TEST_F(ChartProTest, SymbolsFromFileNamesInOrder)
{
    write_bytes(dir.file("abc.pro"), pro_file(3));
    write_bytes(dir.file("ZZ.PRO"), pro_file(2));
    write_bytes(dir.file("Mid.Pro"), pro_file(1));
    write_bytes(dir.file(".hidden.PRO"), pro_file(1));
    write_bytes(dir.file("SIXTEENCHARSLONG.PRO"), pro_file(1));
    write_bytes(dir.file("notes.txt"), {});
    mkdir(dir.file("DIR.PRO").c_str(), 0755);
    // Three of the seven entries are listed: the hidden file, the 16-character name, the text file
    // and the directory are left out. The order is that of the upper-cased symbols; by raw bytes
    // abc.pro would come last.
    std::vector<SecurityRecord> listed = list_securities(dir.c_str());
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_STREQ(listed[0].symbol, "ABC");
    EXPECT_STREQ(listed[1].symbol, "MID");
    EXPECT_STREQ(listed[2].symbol, "ZZ");

    DirectoryHandle d = data_source.open_directory(dir.c_str());
    Loaded abc = load_security(d, listed[0]);
    ASSERT_TRUE(abc.opened);
    EXPECT_STREQ(abc.record.name, "ABC");
    EXPECT_EQ(abc.record.period, 'D');
    EXPECT_EQ(abc.record.field_count, 7);
    EXPECT_EQ(abc.record.record_count, 3);
    EXPECT_EQ(abc.record.first_date, 830101.0f);
    EXPECT_EQ(abc.record.last_date, 830103.0f);
    ASSERT_EQ(abc.quotes.size(), 3u);
    const QuoteRecord& q = abc.quotes[2];
    EXPECT_EQ(q.date, 830103.0f);
    EXPECT_EQ(q.open, 2.0f);
    EXPECT_EQ(q.high, 4.0f);
    EXPECT_EQ(q.low, 1.0f);
    EXPECT_EQ(q.close, 3.0f);
    EXPECT_EQ(q.volume, 200.0f);
    EXPECT_EQ(q.open_interest, 7.0f);
    SecurityRecord missing;
    strcpy(missing.symbol, "NONE");
    EXPECT_EQ(data_source.open_security(d, &missing, 0), nullptr);
    data_source.close_directory(d);
}

TEST_F(ChartProTest, SeekFromTheRecordCount)
{
    write_bytes(dir.file("TEN.PRO"), pro_file(10));  // 260 bytes
    SecurityRecord r;
    strcpy(r.symbol, "TEN");
    DirectoryHandle d = data_source.open_directory(dir.c_str());
    SecurityHandle s = data_source.open_security(d, &r, 0);
    ASSERT_NE(s, nullptr);
    data_source.security_info(s, &r);
    EXPECT_EQ(r.record_count, 10);
    // The argument is 10 - 4 - 1 = 5, yet the file then stands at 156 = 6 * 26: from origin 0 the
    // reader goes one record past the count, which leaves exactly the last four.
    EXPECT_EQ(data_source.seek_quotes(s, int16_t(r.record_count - 4 - 1), 0), 0);  // capacity 4
    EXPECT_EQ(ftell(static_cast<FILE*>(s)), 156);
    std::vector<float> dates;
    QuoteRecord q;
    while (data_source.read_quote(s, &q)) dates.push_back(q.date);
    EXPECT_EQ(dates, (std::vector<float>{830107, 830108, 830109, 830110}));  // records 6 to 9
    EXPECT_LT(data_source.seek_quotes(s, 0, 7), 0);
    data_source.close_security(s);
    data_source.close_directory(d);
}

TEST_F(ChartProTest, ShortAndTornFiles)
{
    write_bytes(dir.file("SHORT.PRO"), Bytes(20, 1));
    Bytes torn = pro_file(3);
    // The 78 bytes of records and 10 more make 88, and 88 / 26 gives 3 whole records; the tail is
    // neither counted nor read.
    torn.resize(torn.size() + 10, 0xff);  // last date from the last whole record
    write_bytes(dir.file("TORN.PRO"), torn);
    DirectoryHandle d = data_source.open_directory(dir.c_str());
    SecurityRecord r;
    strcpy(r.symbol, "SHORT");
    Loaded s = load_security(d, r);
    ASSERT_TRUE(s.opened);
    EXPECT_EQ(s.record.record_count, 0);
    EXPECT_EQ(s.record.first_date, 0.0f);
    EXPECT_EQ(s.record.last_date, 0.0f);
    EXPECT_TRUE(s.quotes.empty());
    strcpy(r.symbol, "TORN");
    Loaded t = load_security(d, r);
    EXPECT_EQ(t.record.record_count, 3);
    EXPECT_EQ(t.record.last_date, 830103.0f);
    EXPECT_EQ(t.quotes.size(), 3u);
    data_source.close_directory(d);
}

TEST_F(ChartProTest, MissingDirectoryIsEmpty)
{
    EXPECT_TRUE(list_securities(dir.file("nowhere").c_str()).empty());
}

TEST(DataSourceTable, FormatChoosesTheReader)
{
    TempDir dir;
    write_bytes(dir.file("ABC.PRO"), pro_file(2));
    select_data_source(1);
    select_data_source(7);  // other values keep the table
    EXPECT_NE(data_source.open_directory(dir.c_str()), nullptr);
    // ChartPro opened this same directory, while the MetaStock reader needs a MASTER, so a null
    // handle shows which table is in place, here and after -1.
    select_data_source(0);
    EXPECT_EQ(data_source.open_directory(dir.c_str()), nullptr);  // no MASTER
    select_data_source(-1);
    EXPECT_EQ(data_source.open_directory(dir.c_str()), nullptr);
}

}  // namespace
