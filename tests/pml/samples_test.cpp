// The real MetaStock directories of the shared data, walked through the
// data-source table the way the run driver walks them (the next record is
// read ahead while a security is open), checked against the dates their
// EMASTER files store independently of MBF and against the decoded
// summaries written next to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include "base/config.h"
#include "pml/pml_fixture.h"
#include "pml/tickers.h"

namespace {

// Walks whole directories through the data-source table and compares the records and quotes with
// expected CSV files. walk gathers one Walked for each security, while read_csv, numbers and
// file_order bring the expected text and the quotes into the same shape. The parameterized test
// walks each sample twice, once for the whole history and once for the last 200 quotes, and then
// takes the EMASTER dates as a second source. The tests after it hold facts about single
// directories. The selected data source, the configuration and the ticker list are global, so a
// test selects the source before it walks.
const std::string shared = KEL_SHARED_DATA "/metastock/";

// A new sample needs a file named `expected` + "_decoded_summary.csv", and one ending in
// "_emaster_dates.csv" as well when emaster_matches is true.
struct Sample {
    const char* directory;
    const char* expected;  // prefix of the expected/ files
    bool emaster_matches;  // false where EMASTER describes another directory
};

const Sample samples[] = {
    {"traderjoe1968_metastock/Data/Futures/Cash", "traderjoe1968_metastock/expected/Cash", true},
    {"traderjoe1968_metastock/Data/Futures/Contracts/Dax", "traderjoe1968_metastock/expected/Dax", true},
    {"m-szalik_metastock-viewer/ASX-MiningA-D", "m-szalik_metastock-viewer/expected/ASX-MiningA-D", true},
    {"okomarov_metastockread/sampleData", "okomarov_metastockread/expected/sampleData", true},
    {"gityoav_metastock2pd/data", "gityoav_metastock2pd/expected/data", false},
};

// Drops the header line and splits at every comma; quotation marks have no special meaning. A file
// that cannot be opened gives no rows, which the size checks in the callers then show.
std::vector<std::vector<std::string>> read_csv(const std::string& path)
{
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream s(line);
        std::string field;
        while (std::getline(s, field, ',')) fields.push_back(field);
        // getline delivers no field after a final comma, so "a,b," would come out as two fields.
        // The added empty one keeps a blank last column addressable.
        if (!line.empty() && line.back() == ',') fields.push_back("");
        rows.push_back(fields);
    }
    return rows;
}

// Reads blank-separated numbers and stops at the first text that is not one. A short result then
// fails the size check in expect_near_all.
std::vector<float> numbers(const std::string& text)
{
    std::vector<float> out;
    std::stringstream s(text);
    double v;
    while (s >> v) out.push_back(static_cast<float>(v));
    return out;
}

// A quote in file order: date, open, high, low, close, volume, open interest.
std::vector<float> file_order(const QuoteRecord& q)
{
    return {q.date, q.open, q.high, q.low, q.close, q.volume, q.open_interest};
}

void expect_near_all(const std::vector<float>& actual, const std::vector<float>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    // The tolerance is relative: an expected 5000 allows a difference of 0.005, and an expected 0
    // must match exactly. The size check above leaves only this helper, so the caller goes on to
    // its next check.
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], std::fabs(expected[i]) * 1e-6) << "field " << i;
}

// For a security that did not open, quotes, first and last stay zero and only the index fields of
// the record mean anything.
struct Walked {
    SecurityRecord record;
    bool opened = false;
    int quotes = 0;
    QuoteRecord first{}, last{};
};

// The run driver's walk: open, info, read ahead, seek to the last
// `capacity` quotes, read, close.
std::vector<Walked> walk(const std::string& directory, int16_t capacity)
{
    std::vector<Walked> out;
    DirectoryHandle d = data_source.open_directory(directory.c_str());
    // A fatal assertion needs a function returning void, so the failure is recorded here and the
    // null test below ends the walk.
    EXPECT_NE(d, nullptr) << directory;
    if (!d) return out;
    SecurityRecord current, next;
    bool more = data_source.read_security(d, &current) == 1;
    while (more) {
        Walked w;
        w.record = current;
        SecurityHandle s = data_source.open_security(d, &w.record, current.master_position);
        if (!s) {
            out.push_back(w);
            // Nothing is open here, so there is no read-ahead and the next index record goes
            // straight into current.
            more = data_source.read_security(d, &current) == 1;
            continue;
        }
        w.opened = true;
        data_source.security_info(s, &w.record);
        // The index moves on while the quotes are still unread. A data source that let this
        // disturb the open security would show it in the quotes below.
        more = data_source.read_security(d, &next) == 1;
        // record_count is one more than the number of quotes. With 782 and a capacity of 200 the
        // seek goes to 782 - 200 - 1 = 581, which leaves 781 - 581 = 200 quotes. A 16-bit count
        // cannot exceed 32767, so with that capacity the walk starts at the first quote.
        if (w.record.record_count > capacity)
            data_source.seek_quotes(s, int16_t(w.record.record_count - capacity - 1), 0);
        QuoteRecord q;
        while (data_source.read_quote(s, &q)) {
            if (w.quotes == 0) w.first = q;
            w.last = q;
            ++w.quotes;
        }
        data_source.close_security(s);
        out.push_back(w);
        current = next;
    }
    data_source.close_directory(d);
    return out;
}

class RealSamples : public ::testing::TestWithParam<Sample> {
protected:
    void SetUp() override
    {
        struct stat info;
        // A skip in SetUp also keeps the test body from running, so a checkout without the shared
        // data reports skipped tests, not failures.
        if (stat((shared + GetParam().directory).c_str(), &info) != 0) GTEST_SKIP() << "no shared data";
        select_data_source(0);
    }
};

TEST_P(RealSamples, ReadBackAsTheirSourcesState)
{
    const Sample& sample = GetParam();
    CaptureReports reports;  // gityoav's 127 missing data files are reported
    std::vector<Walked> all = walk(shared + sample.directory, 32767);
    std::vector<Walked> recent = walk(shared + sample.directory, 200);
    // Columns used below: 0 index file, 1 record number, 2 file number, 3 symbol, 4 name, 5 field
    // count, 6 period, 7 and 8 first and last date, 9 record count (empty without a data file), 10
    // quotes, 11 and 12 first and last quote.
    auto summary = read_csv(shared + sample.expected + "_decoded_summary.csv");
    // MASTER's securities in record order, then XMASTER's.
    std::vector<const std::vector<std::string>*> rows;
    for (const char* index : {"MASTER", "XMASTER"}) {
        // The integer key sorts record 10 after record 9, whatever the order of the CSV lines. The
        // pointers lead into summary, which must stay unchanged while rows is in use.
        std::map<int, const std::vector<std::string>*> by_record;
        for (const auto& row : summary)
            if (row[0] == index) by_record[std::stoi(row[1])] = &row;
        for (const auto& [record, row] : by_record) rows.push_back(row);
    }
    // Position k addresses rows, all and recent alike, so unequal sizes have to end the test
    // before the loop.
    ASSERT_EQ(all.size(), rows.size());
    ASSERT_EQ(recent.size(), all.size());

    for (size_t k = 0; k < all.size(); ++k) {
        const Walked& w = all[k];
        const std::vector<std::string>& row = *rows[k];
        SCOPED_TRACE(row[0] + " " + row[3]);
        const bool extended = row[0] == "XMASTER";
        // XMASTER's dates are YYYYMMDD integers, MASTER's YYMMDD reals.
        auto index_date = [&](const std::string& text) {
            // The subtraction has to come before the conversion: 20231229 is above 2^24, where a
            // float no longer holds every integer, while 20231229 - 19000000 = 1231229 is exact.
            return extended ? float(std::stoi(text) - 19000000) : std::stof(text);
        };
        EXPECT_EQ(w.record.symbol, row[3]);
        EXPECT_EQ(w.record.file_number, std::stoi(row[2]));
        EXPECT_EQ(w.record.field_count, std::stoi(row[5]));
        EXPECT_EQ(w.record.period, row[6][0]);
        EXPECT_EQ(w.record.first_date, index_date(row[7]));
        EXPECT_EQ(w.record.last_date, index_date(row[8]));
        // The sign tells the two indexes apart. The first two MASTER securities are expected at 53
        // and 106, record 2 of XMASTER at -300. k + 1 serves as the MASTER record number because
        // those rows come first.
        EXPECT_EQ(w.record.master_position, extended ? -150 * std::stoi(row[1]) : 53 * int(k + 1));
        // XMASTER's names are whole (the expected file has them in UTF-8).
        if (extended && std::all_of(row[4].begin(), row[4].end(), [](unsigned char c) { return c < 128; })) {
            EXPECT_EQ(w.record.name, row[4]);
        }
        if (row[9].empty()) {  // no data file
            EXPECT_FALSE(w.opened);
            continue;
        }
        ASSERT_TRUE(w.opened);
        EXPECT_EQ(w.record.record_count, std::stoi(row[9]));
        EXPECT_EQ(w.quotes, std::stoi(row[10]));
        expect_near_all(file_order(w.first), numbers(row[11]));
        expect_near_all(file_order(w.last), numbers(row[12]));
        // A security with 150 quotes gives 150 in both walks, one with 781 gives 200 in the short
        // walk. Both must end on the same last quote, so the seek may drop only the oldest ones.
        EXPECT_EQ(recent[k].quotes, std::min(w.quotes, 200));
        expect_near_all(file_order(recent[k].last), numbers(row[12]));
    }

    if (sample.emaster_matches) {
        // EMASTER holds the dates as IEEE singles: an MBF-independent check.
        auto dates = read_csv(shared + sample.expected + "_emaster_dates.csv");
        std::map<int, const Walked*> by_file;
        for (const Walked& w : all) by_file[w.record.file_number] = &w;
        ASSERT_EQ(dates.size(), size_t(std::count_if(rows.begin(), rows.end(), [](auto* row) { return (*row)[0] == "MASTER"; })));
        for (const auto& row : dates) {
            SCOPED_TRACE(row[2]);
            // Indexing the map with an unknown file number inserts a null pointer, which the next
            // check catches.
            const Walked* w = by_file[std::stoi(row[1])];
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->record.symbol, row[2]);
            // MASTER keeps 15 characters of the name; EMASTER's 16 or its
            // long name where there is one.
            std::string name = w->record.name;
            EXPECT_EQ(name.substr(0, 15), row[3].substr(0, 15));
            // MASTER alone gives at most 15 characters, so for an expected name of 20 the required
            // 16 prove that the EMASTER name was used. An expected name of 10 requires only 10.
            EXPECT_GE(name.size(), std::min<size_t>(row[3].size(), 16));
            EXPECT_EQ(w->record.first_date, std::stof(row[6]));
            EXPECT_EQ(w->record.last_date, std::stof(row[7]));
            // The quotes themselves must begin and end on the dates stored in the index. Exact
            // comparison works because these whole numbers are small enough for a float.
            EXPECT_EQ(w->first.date, std::stof(row[6]));
            EXPECT_EQ(w->last.date, std::stof(row[7]));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shared, RealSamples, ::testing::ValuesIn(samples));

TEST(RealSamplesExtra, FactsOfTheirOwnTests)
{
    std::string dir = shared + "gityoav_metastock2pd/data";
    struct stat info;
    if (stat(dir.c_str(), &info) != 0) GTEST_SKIP() << "no shared data";
    select_data_source(0);
    CaptureReports reports;
    std::vector<Walked> all = walk(dir, 32767);
    // MASTER's 128 and the 294 of an XMASTER of another directory, whose
    // one data file present is data/F548.mwd.
    ASSERT_EQ(all.size(), 128u + 294u);
    EXPECT_EQ(all[0].quotes, 62);  // data/F1.dat: 62 quote rows
    int missing = 0;
    for (const Walked& w : all) missing += !w.opened;
    // One security of each index has its data file: the first of MASTER, and number 293 of
    // XMASTER, at position 128 + 292 = 420.
    EXPECT_EQ(missing, 127 + 293);
    EXPECT_STREQ(all[128 + 292].record.symbol, "HO2__2024Z");
    EXPECT_EQ(all[128 + 292].record.file_number, 548);
    EXPECT_EQ(all[128 + 292].quotes, 251);
    // The message is matched up to the colon only, because the system's error text follows. File 2
    // is looked for as .DAT, file 256 below as .MWD.
    EXPECT_NE(reports.text().find("Unable to open " + dir + "/F2.DAT for symbol TU2__1990Z: "),
              std::string::npos);
    EXPECT_NE(reports.text().find("Unable to open " + dir + "/F256.MWD for symbol HO2__2000Q: "),
              std::string::npos);
}

TEST(RealSamplesExtra, IntradayFieldCountAboveSeven)
{
    // FIB30: 8 fields, a last-record word of 64,886 (negative in 16 bits).
    std::string dir = shared + "okomarov_metastockread/sampleData/Intraday";
    struct stat info;
    if (stat(dir.c_str(), &info) != 0) GTEST_SKIP() << "no shared data";
    select_data_source(0);
    std::vector<Walked> all = walk(dir, 200);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_STREQ(all[0].record.symbol, "FIB30");
    EXPECT_EQ(all[0].record.field_count, 8);
    EXPECT_TRUE(all[0].opened);
    // 64,886 - 65,536 = -650. That is not above the capacity, so walk does not seek, and the first
    // read already delivers no quote although the security opened.
    EXPECT_EQ(all[0].record.record_count, -650);
    EXPECT_EQ(all[0].quotes, 0);
}

TEST(RealSamplesExtra, TickerListOverARealDirectory)
{
    std::string dir = shared + "traderjoe1968_metastock/Data/Futures/Contracts/Dax";
    struct stat info;
    if (stat(dir.c_str(), &info) != 0) GTEST_SKIP() << "no shared data";
    select_data_source(0);
    TempDir tmp;
    write_file(tmp.file("dax.tck"), "DAX__2000H\ndax__2001m\nDAX__2022U\n");
    ASSERT_EQ(load_ticker_list(tmp.file("dax.tck").c_str()), 3);
    std::vector<std::string> met;
    for (const Walked& w : walk(dir, 200)) {
        int16_t index = find_ticker(w.record.symbol);
        if (index < 0) continue;
        // A consumed entry no longer matches, so a later security with the same symbol would not
        // be taken again. met therefore follows the directory's order, not the list's.
        consume_ticker(index);
        met.push_back(w.record.symbol);
    }
    EXPECT_EQ(met, (std::vector<std::string>{"DAX__2000H", "DAX__2022U"}));  // case counts
    // The list is global and would otherwise still be loaded in the next test.
    release_ticker_list();
}

}  // namespace

namespace {

TEST(BundledSample, EveryListedSecurityHasItsQuotes)
{
    select_data_source(0);
    std::string dir = KEL_SOURCE_DIR "/samples/data";
    std::vector<Walked> all = walk(dir, 200);
    ASSERT_EQ(all.size(), 30u);
    for (const Walked& w : all) {
        SCOPED_TRACE(w.record.symbol);
        EXPECT_TRUE(w.opened);
        // The count of 782 stands for 781 quotes, of which walk reads the last 200.
        EXPECT_EQ(w.record.record_count, 782);
        EXPECT_EQ(w.quotes, 200);
        EXPECT_EQ(w.last.date, 1231229.0f);
        EXPECT_TRUE(w.last.low <= w.last.close && w.last.close <= w.last.high);
    }
    // The sample's kel.cnf loads every quote: a run there sees the whole history.
    config = {};
    ASSERT_EQ(read_config(KEL_SOURCE_DIR "/samples/kel.cnf", config_table, nullptr), 1);
    // All 781 quotes arrive only if MAX_QUOTES is at least 781: at exactly that value the seek
    // goes to 782 - 781 - 1 = 0.
    for (const Walked& w : walk(dir, config.MAX_QUOTES)) {
        SCOPED_TRACE(w.record.symbol);
        EXPECT_EQ(w.quotes, 781);
        EXPECT_EQ(w.first.date, 1210101.0f);
    }
    ASSERT_GT(load_ticker_list(KEL_SOURCE_DIR "/samples/demo.tck"), 0);
    int met = 0;
    // Nothing is consumed here. The sum reaches ticker_count only if the bundled list names no
    // symbol that the directory lacks; a symbol listed twice would also leave it short, since a
    // lookup returns the first match.
    for (const Walked& w : all) met += find_ticker(w.record.symbol) >= 0;
    EXPECT_EQ(met, ticker_count());
    release_ticker_list();
}

}  // namespace
