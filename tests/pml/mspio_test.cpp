// MetaStock directories: MBF reals, the reader on hand-made files, the
// writing operations, and damaged input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

#include "pml/mspio.h"
#include "pml/pml_fixture.h"

namespace {

Bytes bytes_of(float value)
{
    Bytes b(4);
    memcpy(b.data(), &value, 4);
    return b;
}

class MspTest : public ::testing::Test {
protected:
    void SetUp() override { select_data_source(0); }
    TempDir dir;

    std::vector<SecurityRecord> records() { return list_securities(dir.c_str()); }
};

TEST(Mbf, KnownVectors)
{
    struct Case {
        Bytes mbf;
        float value;
    } cases[] = {
        {{0x00, 0x00, 0x00, 0x81}, 1.0f},
        {{0x00, 0x00, 0x80, 0x82}, -2.0f},
        {{0x00, 0x00, 0x00, 0x00}, 0.0f},
        {{0x12, 0x34, 0x56, 0x00}, 0.0f},   // exponent 0 is zero whatever the mantissa
        {{0x00, 0x00, 0x80, 0x00}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.mbf));
        float value;
        mbf_to_ieee(c.mbf.data(), &value);
        EXPECT_EQ(bytes_of(value), bytes_of(c.value));  // +0.0, never -0.0
    }
    Bytes out(4);
    float one = 1.0f;
    ieee_to_mbf(&one, out.data());
    EXPECT_EQ(out, (Bytes{0x00, 0x00, 0x00, 0x81}));
    float zero = 0.0f;
    ieee_to_mbf(&zero, out.data());
    EXPECT_EQ(out, (Bytes{0, 0, 0, 0}));
    // -0.0 is not zero: exponent byte 2 with the sign set, and it comes back.
    float negative_zero = -0.0f;
    ieee_to_mbf(&negative_zero, out.data());
    EXPECT_EQ(out, (Bytes{0x00, 0x00, 0x80, 0x02}));
    float back;
    mbf_to_ieee(out.data(), &back);
    EXPECT_TRUE(back == 0.0f && std::signbit(back));
    // In place.
    Bytes in_place = {0x00, 0x00, 0x80, 0x82};
    mbf_to_ieee(in_place.data(), in_place.data());
    EXPECT_EQ(in_place, bytes_of(-2.0f));
}

TEST(Mbf, ExponentOneIsTinyNotInfinite)
{
    Bytes mbf = {0xff, 0xff, 0x7f, 0x01};
    float value;
    mbf_to_ieee(mbf.data(), &value);
    EXPECT_TRUE(std::isfinite(value));
    EXPECT_GT(value, 0.0f);
    EXPECT_LT(value, 1e-38f);
}

TEST(Mbf, VectorsFromRealFiles)
{
    std::ifstream in(KEL_SHARED_DATA "/mbf_vectors.csv");
    if (!in) GTEST_SKIP() << "no shared data";
    std::string line;
    std::getline(in, line);
    int rows = 0;
    while (std::getline(in, line)) {
        SCOPED_TRACE(line);
        unsigned b[4];
        double expected;
        ASSERT_EQ(sscanf(line.c_str(), "%x %x %x %x,%lf", &b[0], &b[1], &b[2], &b[3], &expected), 5);
        uint8_t mbf[4] = {uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2]), uint8_t(b[3])};
        float value;
        mbf_to_ieee(mbf, &value);
        EXPECT_EQ(value, static_cast<float>(expected));
        uint8_t again[4];
        ieee_to_mbf(&value, again);
        EXPECT_EQ(memcmp(again, mbf, 4), 0);
        ++rows;
    }
    EXPECT_GT(rows, 40);
}

TEST_F(MspTest, WrittenDirectoryReadsBackAsWritten)
{
    MspMaster* m = msp_create_master(dir.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(msp_create_master(dir.c_str()), nullptr);  // never overwrites
    m = msp_open_master(dir.c_str(), true);
    ASSERT_NE(m, nullptr);

    struct Sec {
        const char* symbol;
        uint8_t field_count;
    } secs[] = {{"SEVEN", 7}, {"FIVE", 5}};
    for (const Sec& s : secs) {
        SecurityRecord r;
        strcpy(r.symbol, s.symbol);
        strcpy(r.name, "A long name here");  // 16 characters: 15 are kept
        r.name[15] = 0;
        r.period = 'D';
        r.field_count = s.field_count;
        MspFile* f = msp_add_security(m, &r);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(r.record_count, 1);
        for (int k = 0; k < 3; ++k) {
            QuoteRecord q = {float(1230102 + k), 11.5f + k, 9.25f, 10.0f + k, 1000.0f * k, 10.5f, 77.0f};
            EXPECT_EQ(msp_write_file(f, &q), 0);
        }
        EXPECT_EQ(msp_close_file(f), 0);
    }
    SecurityRecord dup;
    strcpy(dup.symbol, "FIVE");
    dup.field_count = 5;
    EXPECT_EQ(msp_add_security(m, &dup), nullptr);
    EXPECT_EQ(msp_close_master(m), 0);

    std::string master = read_file(dir.file("MASTER"));
    ASSERT_EQ(master.size(), 53u * 3);
    EXPECT_EQ(master.substr(13, 3), "CAM");
    EXPECT_EQ(master.substr(29, 3), "SBA");
    EXPECT_EQ(master[0], 2);
    EXPECT_EQ(master[2], 2);
    EXPECT_EQ(read_file(dir.file("F1.DOP")),
              "\"DATE\",0,0\n\"OPEN\",3,0\n\"HIGH\",3,0\n\"LOW\",3,0\n\"CLOSE\",3,0\n\"VOL\",0,0\n\"OI\",0,0\n");
    EXPECT_EQ(read_file(dir.file("F2.DOP")),
              "\"DATE\",0,0\n\"HIGH\",3,0\n\"LOW\",3,0\n\"CLOSE\",3,0\n\"VOL\",0,0\n");
    EXPECT_EQ(read_file(dir.file("F1.DAT")).size(), 28u * 4);
    EXPECT_EQ(read_file(dir.file("F2.DAT")).size(), 20u * 4);

    std::vector<SecurityRecord> listed = records();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_STREQ(listed[0].symbol, "SEVEN");
    EXPECT_STREQ(listed[0].name, "A long name her");
    EXPECT_EQ(listed[0].first_date, 1230102.0f);
    EXPECT_EQ(listed[0].last_date, 1230104.0f);
    EXPECT_EQ(listed[0].file_number, 1);
    EXPECT_EQ(listed[0].master_position, 53);
    EXPECT_EQ(listed[1].master_position, 106);
    EXPECT_EQ(listed[1].field_count, 5);

    DirectoryHandle d = data_source.open_directory(dir.c_str());
    Loaded seven = load_security(d, listed[0]);
    Loaded five = load_security(d, listed[1]);
    data_source.close_directory(d);
    ASSERT_TRUE(seven.opened && five.opened);
    EXPECT_EQ(seven.record.record_count, 4);
    EXPECT_EQ(seven.record.directory, d);
    ASSERT_EQ(seven.quotes.size(), 3u);
    ASSERT_EQ(five.quotes.size(), 3u);
    const QuoteRecord& q7 = seven.quotes[2];
    EXPECT_EQ(q7.date, 1230104.0f);
    EXPECT_EQ(q7.high, 13.5f);
    EXPECT_EQ(q7.low, 9.25f);
    EXPECT_EQ(q7.close, 12.0f);
    EXPECT_EQ(q7.volume, 2000.0f);
    EXPECT_EQ(q7.open, 10.5f);           // position 5
    EXPECT_EQ(q7.open_interest, 77.0f);  // position 6
    const QuoteRecord& q5 = five.quotes[2];
    EXPECT_EQ(q5.high, 13.5f);
    EXPECT_EQ(q5.volume, 2000.0f);
    EXPECT_EQ(q5.open, 0.0f);
    EXPECT_EQ(q5.open_interest, 0.0f);
}

TEST_F(MspTest, FileNumbersRunOutAt255)
{
    MspMaster* m = msp_create_master(dir.c_str());
    ASSERT_NE(m, nullptr);
    for (int k = 1; k <= 256; ++k) {
        SecurityRecord r;
        snprintf(r.symbol, sizeof r.symbol, "S%d", k);
        r.field_count = 7;
        if (k <= 255) {
            MspFile* f = msp_add_security(m, &r);
            ASSERT_NE(f, nullptr) << k;
            EXPECT_EQ(r.file_number, k);
            msp_close_file(f);
        } else {
            CaptureReports reports;
            EXPECT_EQ(msp_add_security(m, &r), nullptr);
            EXPECT_NE(reports.text().find("no file number left"), std::string::npos);
        }
    }
    msp_close_master(m);
    EXPECT_EQ(records().size(), 255u);
}

// A directory of hand-made records: SYM1 5 fields, SYM2 7 fields, ...
class HandMade : public MspTest {
protected:
    void make(const std::vector<MasterRow>& rows, int16_t count = INT16_MIN)
    {
        write_bytes(dir.file("MASTER"), master_bytes(count == INT16_MIN ? int16_t(rows.size()) : count, rows));
    }
    Loaded load(const char* symbol, int32_t position = 0, int16_t capacity = 32767)
    {
        SecurityRecord r;
        strcpy(r.symbol, symbol);
        r.master_position = position;
        DirectoryHandle d = data_source.open_directory(dir.c_str());
        EXPECT_NE(d, nullptr);
        Loaded loaded = load_security(d, r, capacity);
        data_source.close_directory(d);
        return loaded;
    }
};

TEST_F(HandMade, LastRecordNumberOneDeliversNothing)
{
    make({{1, 5, "A", "A"}});
    write_bytes(dir.file("F1.DAT"), dat_bytes(20, 1, {{900101, 1, 1, 1, 1}}));
    Loaded a = load("A");
    ASSERT_TRUE(a.opened);
    EXPECT_EQ(a.record.record_count, 1);
    EXPECT_TRUE(a.quotes.empty());  // the header decides, not the file size
}

TEST_F(HandMade, SeekLeavesTheLastCapacityQuotes)
{
    std::vector<std::vector<float>> quotes;
    for (int k = 0; k < 250; ++k) quotes.push_back({float(k), 0, 0, float(k), 0});
    make({{1, 5, "A", "A"}});
    write_bytes(dir.file("F1.DAT"), dat_bytes(20, 251, quotes));
    Loaded a = load("A", 0, 200);  // seek_quotes(251 - 200 - 1 = 50, 0)
    ASSERT_EQ(a.quotes.size(), 200u);
    EXPECT_EQ(a.quotes.front().date, 50.0f);
    EXPECT_EQ(a.quotes.back().date, 249.0f);

    SecurityRecord r;
    strcpy(r.symbol, "A");
    DirectoryHandle d = data_source.open_directory(dir.c_str());
    SecurityHandle s = data_source.open_security(d, &r, 0);
    QuoteRecord q;
    EXPECT_EQ(data_source.seek_quotes(s, 0, 2), 0);  // just after the last quote
    EXPECT_EQ(data_source.read_quote(s, &q), 0);
    EXPECT_EQ(data_source.seek_quotes(s, -1, 2), 0);
    ASSERT_EQ(data_source.read_quote(s, &q), 1);
    EXPECT_EQ(q.date, 249.0f);
    EXPECT_EQ(data_source.seek_quotes(s, -3, 1), 0);
    ASSERT_EQ(data_source.read_quote(s, &q), 1);
    EXPECT_EQ(q.date, 247.0f);
    {
        CaptureReports reports;
        EXPECT_LT(data_source.seek_quotes(s, -1, 0), 0);
        EXPECT_EQ(reports.text().rfind("MSP_FILE_SEEK: ", 0), 0u);
    }
    data_source.close_security(s);
    data_source.close_directory(d);
}

TEST_F(HandMade, BadSeekOriginEndsTheProgram)
{
    make({{1, 5, "A", "A"}});
    write_bytes(dir.file("F1.DAT"), dat_bytes(20, 1, {}));
    SecurityRecord r;
    strcpy(r.symbol, "A");
    MspMaster* m = msp_open_master(dir.c_str());
    MspFile* f = msp_open_file(m, &r, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EXIT(msp_file_seek(f, 0, 3), ::testing::ExitedWithCode(255),
                "");
    msp_close_file(f);
    msp_close_master(m);
}

TEST_F(HandMade, StalePositionFoundBySecondSearch)
{
    make({{1, 5, "A", "A"}, {2, 5, "B", "B"}});
    write_bytes(dir.file("F1.DAT"), dat_bytes(20, 2, {{1, 2, 3, 4, 5}}));
    Loaded a = load("A", 106);  // B's record: the search from there misses A
    ASSERT_TRUE(a.opened);
    EXPECT_EQ(a.record.master_position, 53);
    EXPECT_EQ(a.quotes.size(), 1u);
}

TEST_F(HandMade, UnnamedRecordHidesLaterRecordsFromSearchOnly)
{
    make({{1, 5, "A", "A"}, {2, 5, "GAP", ""}, {3, 5, "C", "C"}});
    write_bytes(dir.file("F3.DAT"), dat_bytes(20, 2, {{1, 2, 3, 4, 5}}));
    std::vector<SecurityRecord> listed = records();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_STREQ(listed[2].symbol, "C");
    {
        CaptureReports reports;
        EXPECT_FALSE(load("C").opened);  // the search from the start stops at the gap
        EXPECT_NE(reports.text().find("symbol C"), std::string::npos);
    }
    EXPECT_TRUE(load("C", listed[2].master_position).opened);  // its own position passes no gap
}

TEST_F(HandMade, FailedSearchDoesNotMoveTheWalkBack)
{
    // The count promises six records; B's search stops at the gap before X.
    make({{1, 5, "A", "A"}, {2, 5, "GAP", ""}, {3, 5, "X", "X"}, {4, 5, "B", ""}}, 6);
    for (const char* name : {"F1.DAT", "F3.DAT", "F4.DAT"})
        write_bytes(dir.file(name), dat_bytes(20, 2, {{1, 2, 3, 4, 5}}));
    CaptureReports reports;
    DirectoryHandle d = data_source.open_directory(dir.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> walked;
    SecurityRecord r;
    while (data_source.read_security(d, &r)) {
        walked.push_back(r.symbol);
        if (SecurityHandle s = data_source.open_security(d, &r, r.master_position)) data_source.close_security(s);
    }
    data_source.close_directory(d);
    EXPECT_EQ(walked, (std::vector<std::string>{"A", "GAP", "X", "B"}));
}

TEST_F(HandMade, SymbolsCompareExactlyWithoutTrailingBlanks)
{
    make({{1, 5, "ABC", "ABC"}});  // "ABC" and 12 blanks
    write_bytes(dir.file("F1.DAT"), dat_bytes(20, 2, {{1, 2, 3, 4, 5}}));
    struct Case {
        const char* symbol;
        bool found;
    } cases[] = {{"ABC", true}, {"abc", false}, {"ABC ", false}, {"AB", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        CaptureReports reports;
        EXPECT_EQ(load(c.symbol).opened, c.found);
    }
}

TEST_F(HandMade, ReadOnlyAndLowerCaseFilesAreRead)
{
    make({{1, 7, "A", "A"}});
    std::rename(dir.file("MASTER").c_str(), dir.file("master").c_str());
    write_bytes(dir.file("f1.dat"), dat_bytes(28, 2, {{900101, 1, 2, 0.5f, 1.5f, 10, 3}}));
    chmod(dir.file("master").c_str(), 0444);
    chmod(dir.file("f1.dat").c_str(), 0444);
    Loaded a = load("A");
    ASSERT_TRUE(a.opened);
    ASSERT_EQ(a.quotes.size(), 1u);
    EXPECT_EQ(a.quotes[0].open, 1.0f);
    EXPECT_EQ(a.quotes[0].high, 2.0f);
    EXPECT_EQ(a.quotes[0].open_interest, 3.0f);
}

TEST_F(HandMade, OtherFieldCountsTakeFiveValues)
{
    // Nine fields of 4 bytes: the whole 36-byte record is read, five values kept.
    make({{1, 9, "NINE", "NINE"}, {2, 7, "SHORT", "SHORT", 0, 0, 20}});
    write_bytes(dir.file("F1.DAT"),
                dat_bytes(36, 3, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 20, 30, 40, 50, 60, 70, 80, 90}}));
    write_bytes(dir.file("F2.DAT"), dat_bytes(20, 2, {{1, 2, 3, 4, 5}}));
    Loaded nine = load("NINE");
    ASSERT_EQ(nine.quotes.size(), 2u);
    EXPECT_EQ(nine.quotes[1].date, 10.0f);
    EXPECT_EQ(nine.quotes[1].volume, 50.0f);
    EXPECT_EQ(nine.quotes[1].open, 0.0f);
    EXPECT_EQ(nine.quotes[1].open_interest, 0.0f);
    // Seven fields in a 20-byte record cannot be read.
    CaptureReports reports;
    EXPECT_FALSE(load("SHORT").opened);
    EXPECT_NE(reports.text().find("record length 20"), std::string::npos);

    // Records whose length is not a multiple of four: the fields sit off
    // the word grid from the second record on.
    make({{1, 5, "ODD", "ODD", 0, 0, 22}});
    Bytes odd = dat_bytes(22, 4, {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}});
    write_bytes(dir.file("F1.DAT"), odd);
    Loaded off_grid = load("ODD");
    ASSERT_EQ(off_grid.quotes.size(), 3u);
    EXPECT_EQ(off_grid.quotes[2].date, 11.0f);
    EXPECT_EQ(off_grid.quotes[2].volume, 15.0f);
}

TEST_F(HandMade, DamagedFilesEndCleanly)
{
    // count 5 with two records in the file; quotes cut short; F2 missing;
    // F3.DAT shorter than its header record.
    make({{1, 5, "CUT", "CUT"}, {2, 5, "GONE", "GONE"}, {3, 5, "TINY", "TINY"}}, 5);
    Bytes cut = dat_bytes(20, 100, {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}});
    cut.resize(cut.size() - 3);
    write_bytes(dir.file("F1.DAT"), cut);
    write_bytes(dir.file("F3.DAT"), {0, 0, 9});
    CaptureReports reports;
    std::vector<SecurityRecord> listed = records();
    EXPECT_EQ(listed.size(), 3u);
    EXPECT_NE(reports.text().find("read error: unexpected end of file"), std::string::npos);
    Loaded cut_loaded = load("CUT");
    ASSERT_TRUE(cut_loaded.opened);
    EXPECT_EQ(cut_loaded.quotes.size(), 1u);
    EXPECT_FALSE(load("GONE").opened);
    EXPECT_NE(reports.text().find("F2.DAT for symbol GONE: No such file or directory"), std::string::npos);
    Loaded tiny = load("TINY");
    ASSERT_TRUE(tiny.opened);
    EXPECT_EQ(tiny.quotes.size(), 0u);

    // Negative and zero counts deliver nothing; a missing MASTER opens nothing.
    make({{1, 5, "A", "A"}}, -3);
    EXPECT_TRUE(records().empty());
    TempDir empty;
    EXPECT_EQ(data_source.open_directory(empty.c_str()), nullptr);
    EXPECT_EQ(mspio.masters, nullptr);
    EXPECT_EQ(mspio.files, nullptr);
}

}  // namespace

namespace {

// A data file of raw MBF words, `field_count` to a record of
// `record_length` bytes (any rest 0xee), its header naming the last record.
Bytes words_file(const std::vector<uint32_t>& words, size_t field_count, size_t record_length)
{
    size_t quotes = words.size() / field_count;
    Bytes bytes(record_length, 0);
    bytes[2] = static_cast<uint8_t>(quotes + 1);
    bytes[3] = static_cast<uint8_t>((quotes + 1) >> 8);
    for (size_t q = 0; q < quotes * field_count; q += field_count) {
        for (size_t k = 0; k < field_count; ++k)
            for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(words[q + k] >> (8 * b)));
        bytes.resize(bytes.size() + record_length - 4 * field_count, 0xee);
    }
    return bytes;
}

TEST_F(HandMade, EveryExponentByteDecodesAsOneByOne)
{
    // Words of every exponent byte (0, the tiny 1, 2 to 255) with both signs
    // and a few mantissas; load() reads them quote by quote and in runs.
    std::vector<uint32_t> words;
    for (uint32_t e = 0; e < 256; ++e)
        for (uint32_t m : {0x000000u, 0x800000u, 0x7fffffu, 0x123456u, 0xfedcbau, 0x000001u, 0x800001u})
            words.push_back(e << 24 | m);
    while (words.size() % 7) words.push_back(0);
    int16_t quotes = static_cast<int16_t>(words.size() / 7);
    make({{1, 7, "ALL", "ALL"}});
    write_bytes(dir.file("F1.DAT"), words_file(words, 7, 28));
    Loaded all = load("ALL");
    ASSERT_EQ(all.quotes.size(), static_cast<size_t>(quotes));
}

}  // namespace

namespace {

// Every word of every exponent byte in every position the wide decode has:
// each of the eight lanes of each field, at record lengths on and off the
// word grid; load() reads them quote by quote and in runs, both ways.
TEST_F(HandMade, EveryWordInEveryLaneDecodesAsOneByOne)
{
    std::vector<uint32_t> words;
    for (uint32_t e = 0; e < 256; ++e)
        for (uint32_t m : {0x000000u, 0x800000u, 0x7fffffu, 0x123456u, 0xfedcbau, 0x000001u, 0x800001u})
            words.push_back(e << 24 | m);
    struct Case {
        uint8_t field_count;
        uint8_t record_length;
    } cases[] = {{7, 28}, {7, 31}, {5, 20}, {5, 22}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.field_count) << " fields, record length " << int(c.record_length));
        // Copies of the words, each a word longer than a multiple of the
        // positions, so that every copy starts one position further; twice
        // round, as the columns are read in two runs, each from its start.
        const size_t positions = 8u * c.field_count;
        std::vector<uint32_t> stream;
        for (size_t copy = 0; copy < 2 * positions; ++copy) {
            stream.insert(stream.end(), words.begin(), words.end());
            while (stream.size() % positions != (copy + 1) % positions) stream.push_back(0x81000000u);
        }
        while (stream.size() % c.field_count) stream.push_back(0);
        int16_t quotes = static_cast<int16_t>(stream.size() / c.field_count);
        make({{1, c.field_count, "ALL", "ALL", 0, 0, c.record_length}});
        write_bytes(dir.file("F1.DAT"), words_file(stream, c.field_count, c.record_length));
        Loaded all = load("ALL");
        ASSERT_EQ(all.quotes.size(), static_cast<size_t>(quotes));
    }
}

}  // namespace

namespace {

// A read-only security reads runs past its stream and single quotes
// through it: every mix of runs, single quotes and seeks delivers the quote
// at the handle's position.
TEST_F(HandMade, RunsSingleQuotesAndSeeksFollowOnePosition)
{
    std::vector<std::vector<float>> quotes;
    for (int k = 0; k < 40; ++k) quotes.push_back({float(k), 0, 0, float(k), 0});
    make({{1, 5, "A", "A"}});
    write_bytes(dir.file("F1.DAT"), dat_bytes(20, 41, quotes));
    enum Op { RUN, ONE, TO, BY, FROM_END };
    struct Step {
        Op op;
        int n;            // quotes wanted, or the seek's count
        int got;          // quotes delivered
        float first;      // the first one's date
    } steps[] = {
        {RUN, 5, 5, 0},   {ONE, 1, 1, 5},      {RUN, 3, 3, 6},     {TO, 2, 0, 0},
        {ONE, 1, 1, 2},   {RUN, 2, 2, 3},      {ONE, 1, 1, 5},     {BY, -3, 0, 0},
        {RUN, 1, 1, 3},   {FROM_END, -2, 0, 0}, {RUN, 9, 2, 38},   {ONE, 1, 0, 0},
        {TO, 30, 0, 0}, {ONE, 1, 1, 30}, {ONE, 1, 1, 31},    {RUN, 20, 8, 32},
    };
    SecurityRecord r;
    strcpy(r.symbol, "A");
    MspMaster* m = msp_open_master(dir.c_str());
    MspFile* f = msp_open_file(m, &r, 0);
    ASSERT_NE(f, nullptr);
    int k = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << k++);
        std::vector<float> column[7];
        for (std::vector<float>& c : column) c.assign(20, -1);
        QuoteColumns to{column[0].data(), column[1].data(), column[2].data(), column[3].data(),
                        column[4].data(), column[5].data(), column[6].data()};
        QuoteRecord q{};
        switch (step.op) {
        case RUN:
            ASSERT_EQ(msp_read_quotes(f, to, step.n), step.got);
            if (step.got) {
                EXPECT_EQ(column[0][0], step.first);
                EXPECT_EQ(column[3][step.got - 1], step.first + step.got - 1);
            }
            break;
        case ONE:
            ASSERT_EQ(msp_read_file(f, &q), step.got);
            if (step.got) {
                EXPECT_EQ(q.date, step.first);
            }
            break;
        case TO: EXPECT_EQ(msp_file_seek(f, static_cast<int16_t>(step.n), 0), 0); break;
        case BY: EXPECT_EQ(msp_file_seek(f, static_cast<int16_t>(step.n), 1), 0); break;
        case FROM_END: EXPECT_EQ(msp_file_seek(f, static_cast<int16_t>(step.n), 2), 0); break;
        }
    }
    msp_close_file(f);
    msp_close_master(m);
}

// MASTER records are read in blocks: a walk and searches over many blocks,
// a search starting inside a block and one starting off the record grid,
// and a MASTER cut inside a later block.
TEST_F(HandMade, LongMasterWalkedAndSearchedAcrossBlocks)
{
    std::vector<MasterRow> rows;
    for (int k = 1; k <= 200; ++k) {
        std::string symbol = "S" + std::to_string(k);
        rows.push_back({static_cast<uint8_t>(k), 5, symbol, symbol});
        write_bytes(dir.file("F" + std::to_string(k) + ".DAT"), dat_bytes(20, 2, {{float(k), 0, 0, float(k), 0}}));
    }
    make(rows);
    std::vector<SecurityRecord> listed = records();
    ASSERT_EQ(listed.size(), 200u);
    for (int k : {1, 77, 78, 154, 155, 200}) {
        SCOPED_TRACE(k);
        const SecurityRecord& r = listed[k - 1];
        EXPECT_EQ(r.symbol, "S" + std::to_string(k));
        EXPECT_EQ(r.master_position, 53 * k);
        for (int32_t start : {0, r.master_position, 53 * (k > 100 ? k - 90 : 1), 53 * (k > 1 ? k - 1 : 1) + 7}) {
            SCOPED_TRACE(start);
            Loaded one = load(r.symbol, start);
            ASSERT_TRUE(one.opened);
            EXPECT_EQ(one.record.master_position, 53 * k);
            ASSERT_EQ(one.quotes.size(), 1u);
            EXPECT_EQ(one.quotes[0].date, float(k));
        }
    }
    Bytes cut = master_bytes(200, rows);
    cut.resize(53 * 171 + 20);   // 170 whole records and part of one
    write_bytes(dir.file("MASTER"), cut);
    CaptureReports reports;
    EXPECT_EQ(records().size(), 170u);
    EXPECT_NE(reports.text().find("read error: unexpected end of file"), std::string::npos);
    EXPECT_FALSE(load("S171").opened);
    EXPECT_TRUE(load("S170").opened);
}

}  // namespace

namespace {

// Fn.DAT names that differ in case, through one directory handle: the
// name as it is wins, else the first in byte order that differs only in
// case; a file missing, or made after the directory's names were read, is
// looked for again.
TEST_F(HandMade, DataFileNamesMatchedInCaseThroughOneHandle)
{
    make({{1, 5, "A", "A"}, {2, 5, "B", "B"}, {3, 5, "C", "C"}, {4, 5, "D", "D"}, {5, 5, "E", "E"}});
    auto file = [&](const char* name, float date) {
        write_bytes(dir.file(name), dat_bytes(20, 2, {{date, 0, 0, date, 0}}));
    };
    file("f1.dat", 1);
    file("F2.DAT", 2);
    file("f2.dat", 20);
    file("f3.DAT", 30);
    file("F3.dat", 3);
    struct Case {
        const char* symbol;
        const char* made_before;   // a file written just before the security is opened
        float date;                // the quote read, 0: none opened
    } cases[] = {
        {"A", nullptr, 1}, {"B", nullptr, 2}, {"C", nullptr, 3}, {"D", nullptr, 0},
        {"E", "f5.Dat", 5}, {"A", nullptr, 1}, {"D", "F4.DAT", 4},
    };
    DirectoryHandle d = data_source.open_directory(dir.c_str());
    ASSERT_NE(d, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        if (c.made_before) file(c.made_before, c.date);
        SecurityRecord r;
        strcpy(r.symbol, c.symbol);
        CaptureReports reports;
        SecurityHandle s = data_source.open_security(d, &r, 0);
        if (c.date == 0) {
            EXPECT_EQ(s, nullptr);
            EXPECT_NE(reports.text().find("F4.DAT for symbol D: No such file or directory"), std::string::npos);
            continue;
        }
        ASSERT_NE(s, nullptr);
        QuoteRecord q;
        ASSERT_EQ(data_source.read_quote(s, &q), 1);
        EXPECT_EQ(q.date, c.date);
        data_source.close_security(s);
    }
    data_source.close_directory(d);
}

}  // namespace
