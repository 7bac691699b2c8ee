// kelconv's conversions: CSV into MetaStock and back, listing, bad rows.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "pml/csvconv.h"
#include "pml/mspio.h"
#include "pml/pml_fixture.h"

namespace {

// Drives CSV import, export and listing against a temporary folder, with the normal and the error
// text caught in memory by Output. CsvConv writes the input files, imports them into its data
// directory and reads the result back through export_csv, list_directory or the data_source
// reader. Import is all or nothing in these tests: when a row, symbol or file count is refused it
// returns 1 and adds no security. Further tests cover the format's limits, ChartPro directories
// and the text form of reals.
struct Output {
    char* text = nullptr;
    size_t size = 0;
    // fp must stay declared after text and size: members are initialised in order, and the stream
    // keeps the addresses of both. Because of those addresses an Output must not be copied either.
    FILE* fp = open_memstream(&text, &size);
    ~Output()
    {
        // The close comes first because it flushes into the buffer and may move it; after that the
        // buffer is the caller's to free.
        fclose(fp);
        free(text);
    }
    std::string str()
    {
        // text and size are brought up to date only by a flush or a close.
        fflush(fp);
        return std::string(text, size);
    }
};

class CsvConv : public ::testing::Test {
protected:
    void SetUp() override { select_data_source(0); }
    void TearDown() override { select_data_source(0); }
    TempDir dir;
    std::string data = dir.file("data");
    Output out, err;

    // Writes each pair of name and text as a file and imports them all in one call, in the order
    // given. A file without a symbol column gets its symbol from its name, so goog.csv becomes
    // GOOG.
    int import(const std::vector<std::pair<std::string, std::string>>& files)
    {
        std::vector<std::string> paths;
        for (const auto& [name, text] : files) {
            write_file(dir.file(name), text);
            paths.push_back(dir.file(name));
        }
        return import_csv(data, paths, out.fp, err.fp);
    }
    std::string exported(const std::string& symbol)
    {
        Output csv;
        // EXPECT, not ASSERT, because a failing ASSERT returns without a value and this function
        // returns a string.
        EXPECT_EQ(export_csv(data, symbol, csv.fp, err.fp), 0) << err.str();
        return csv.str();
    }
};

TEST_F(CsvConv, ImportThenExportGivesTheValuesBack)
{
    ASSERT_EQ(import({{"goog.csv",
                       "Date,Open,High,Low,Close,Volume\r\n"
                       "2004-08-19,100,104.06,95.96,100.34,22351900\r\n"
                       "2004-08-20,101.01,109.08,100.5,108.31,11428600\r\n"},
                      {"fut.csv",  // no header, newest first, open interest
                       "20230105,1.5,2.25,1.25,2,10,1000\n20230104,0.1,0.2,0.05,0.15,0,999\n"},
                      {"many.csv",
                       "Name,Close,Ticker,Low,High,Open,Volume,Date,Adj Close\n"
                       "\"Alpha, Inc.\",3,ALPHA,1,4,2,5,2001-02-03,9\n"
                       "Beta,13,BETA,11,14,12,15,2001-02-03,9\n"
                       "\"Alpha, Inc.\",3.5,ALPHA,1,4,2,5,2001-02-05,9\n"}}),
              0)
        << err.str();
    EXPECT_EQ(exported("GOOG"),
              "Date,Open,High,Low,Close,Volume,OpenInterest\n"
              "2004-08-19,100,104.06,95.96,100.34,22351900,0\n"
              "2004-08-20,101.01,109.08,100.5,108.31,11428600,0\n");
    EXPECT_EQ(exported("FUT"),
              "Date,Open,High,Low,Close,Volume,OpenInterest\n"
              "2023-01-04,0.1,0.2,0.05,0.15,0,999\n"
              "2023-01-05,1.5,2.25,1.25,2,10,1000\n");
    // Columns are found by their header names, not their places: Open is the sixth field in
    // many.csv. Ticker gives the symbol, and Adj Close is ignored.
    EXPECT_EQ(exported("ALPHA"),
              "Date,Open,High,Low,Close,Volume,OpenInterest\n"
              "2001-02-03,2,4,1,3,5,0\n2001-02-05,2,4,1,3.5,5,0\n");

    // The directory reads in the MetaStock reader as written.
    DirectoryHandle d = data_source.open_directory(data.c_str());
    ASSERT_NE(d, nullptr);
    SecurityRecord r;
    std::vector<std::string> symbols;
    while (data_source.read_security(d, &r)) {
        symbols.push_back(r.symbol);
        if (symbols.size() == 2) {
            // The stored date is (2023 - 1900) * 10000 + 104 = 1230104. This is FUT, whose rows
            // came newest first and are stored in ascending order.
            EXPECT_EQ(r.first_date, 1230104.0f);
            EXPECT_EQ(r.last_date, 1230105.0f);
            EXPECT_EQ(r.field_count, 7);
            EXPECT_EQ(r.period, 'D');
        }
        if (symbols.size() == 3) {
            EXPECT_STREQ(r.name, "Alpha, Inc.");
        }
    }
    data_source.close_directory(d);
    EXPECT_EQ(symbols, (std::vector<std::string>{"GOOG", "FUT", "ALPHA", "BETA"}));

    Output listing;
    EXPECT_EQ(list_directory(data, listing.fp, err.fp), 0);
    EXPECT_EQ(listing.str(),
              "Symbol          Name            First      Last       Quotes\n"
              "GOOG            GOOG            2004-08-19 2004-08-20      2\n"
              "FUT             FUT             2023-01-04 2023-01-05      2\n"
              "ALPHA           Alpha, Inc.     2001-02-03 2001-02-05      2\n"
              "BETA            Beta            2001-02-03 2001-02-03      1\n");

    // A second import adds to the MASTER; a symbol already there is refused.
    ASSERT_EQ(import({{"x.csv", "2020-01-02,1,1,1,1,1\n"}}), 0);
    EXPECT_EQ(import({{"goog.csv", "2020-01-02,1,1,1,1,1\n"}}), 1);
    // err gathers the messages of the whole test, so the text is searched for instead of compared
    // whole.
    EXPECT_NE(err.str().find("already holds symbol GOOG"), std::string::npos);
}

TEST_F(CsvConv, BadRowsNameFileAndLineAndWriteNothing)
{
    const std::string header = "Date,Open,High,Low,Close,Volume\n";
    const std::string good = "2020-01-02,1,2,0.5,1.5,100\n";
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {header + good + "2020-13-01,1,2,0.5,1.5,100\n", ":3: bad date '2020-13-01' (YYYY-MM-DD or YYYYMMDD)"},
        {header + good + "2020-02-30,1,2,0.5,1.5,100\n", ":3: bad date '2020-02-30' (YYYY-MM-DD or YYYYMMDD)"},
        {header + "01/02/2020,1,2,0.5,1.5,100\n", ":2: bad date '01/02/2020' (YYYY-MM-DD or YYYYMMDD)"},
        {header + good + "2020-01-03,1,x,0.5,1.5,100\n", ":3: bad high 'x'"},
        {header + good + "2020-01-03,1,nan,0.5,1.5,100\n", ":3: bad high 'nan'"},
        {header + good + "2020-01-03,1,1e39,0.5,1.5,100\n", ":3: bad high '1e39'"},
        {header + good + "2020-01-03,1,,0.5,1.5,100\n", ":3: bad high ''"},
        {header + good + "2020-01-03,1,2,0.5\n", ":3: expected 6 fields, found 4"},
        {good + "2020-01-03,1,2,0.5,1.5,100,7\n", ":2: expected 6 fields like the first row, found 7"},
        {"2020-01-02,1,2,3,4,5,6,7,8\n", ":1: expected Date,Open,High,Low,Close,Volume[,OpenInterest], found 9 fields"},
        {header + good + "2020-01-05,1,2,0.5,1.5,100\n2020-01-04,1,2,0.5,1.5,100\n", ":4: date 2020-01-04 out of order (after line 3)"},
        {header + good + good, ":3: date 2020-01-02 repeated (line 2)"},
        {"Date,High,Low,Close,Volume\n", ":1: no Open column"},
        {header, ":1: no quotes"},
        {"Symbol,Date,Open,High,Low,Close,Volume\nTHIS_IS_TOO_LONG1,2020-01-02,1,2,0.5,1.5,100\n",
         ":2: symbol 'THIS_IS_TOO_LONG1' is longer than 15 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Output e;
        write_file(dir.file("ok.csv"), header + good);
        write_file(dir.file("bad.csv"), c.text);
        // The valid file comes first, so the test also shows that it is not written before the bad
        // one has been checked.
        EXPECT_EQ(import_csv(data, {dir.file("ok.csv"), dir.file("bad.csv")}, out.fp, e.fp), 1);
        EXPECT_EQ(e.str(), "kelconv: " + dir.file("bad.csv") + c.message + "\nkelconv: nothing imported\n");
        EXPECT_NE(access(data.c_str(), F_OK), 0);  // not even the directory
    }
    Output e;
    EXPECT_EQ(import_csv(data, {dir.file("ok.csv"), dir.file("ok.csv")}, out.fp, e.fp), 1);
    EXPECT_EQ(e.str(), "kelconv: symbol OK comes twice in the input\nkelconv: nothing imported\n");
}

TEST_F(CsvConv, FormatLimits)
{
    std::string rows;
    int count = 0;
    for (int y = 1900; y < 2100 && count <= CSV_MAX_QUOTES; ++y)
        for (int m = 1; m <= 12 && count <= CSV_MAX_QUOTES; ++m)
            for (int d = 1; d <= 28 && count <= CSV_MAX_QUOTES; ++d, ++count)
                rows += std::to_string(y) + (m < 10 ? "0" : "") + std::to_string(m) + (d < 10 ? "0" : "") +
                        std::to_string(d) + ",1,1,1,1,1\n";
    std::vector<CsvSecurity> parsed;
    std::string error;
    write_file(dir.file("long.csv"), rows);
    EXPECT_FALSE(parse_csv(dir.file("long.csv"), parsed, error));
    EXPECT_NE(error.find(":32767: more than 32766 quotes for LONG"), std::string::npos) << error;

    // 255 file numbers per MASTER: 250 taken, 6 more are refused as a whole.
    MspMaster* m = msp_create_master((mkdir(data.c_str(), 0755), data.c_str()));
    ASSERT_NE(m, nullptr);
    for (int k = 0; k < 250; ++k) {
        SecurityRecord r;
        snprintf(r.symbol, sizeof r.symbol, "S%d", k);
        r.field_count = 7;
        msp_close_file(msp_add_security(m, &r));
    }
    msp_close_master(m);
    std::vector<std::pair<std::string, std::string>> six;
    for (int k = 0; k < 6; ++k) six.push_back({"n" + std::to_string(k) + ".csv", "2020-01-02,1,1,1,1,1\n"});
    // 250 + 6 = 256 passes 255. With one file dropped, 250 + 5 fills the MASTER exactly, and the
    // symbols N0 to N4 are still free because the refused import added nothing.
    EXPECT_EQ(import(six), 1);
    EXPECT_NE(err.str().find("has 5 file numbers left (at most 255 per MASTER), 6 needed"), std::string::npos);
    six.pop_back();
    EXPECT_EQ(import(six), 0) << err.str();
}

TEST_F(CsvConv, ExportAndListChartPro)
{
    mkdir(data.c_str(), 0755);
    // Two 26-byte records, each a 2-byte day and six floats: the second day is at byte 26 and its
    // floats start at 28.
    Bytes pro(26 * 2, 0);
    pro[0] = 1;      // day 1: 1983-01-01
    pro[26] = 2;
    float values[] = {1.25f, 2.5f, 1.0f, 2.0f, 1500.0f, 3.0f};
    memcpy(pro.data() + 2, values, sizeof values);
    memcpy(pro.data() + 28, values, sizeof values);
    write_bytes(data + "/abc.pro", pro);
    EXPECT_EQ(detect_format(data), 1);
    // The test never selects the ChartPro reader itself; SetUp chose 0, and the export still has
    // to read this directory.
    EXPECT_EQ(exported("ABC"),
              "Date,Open,High,Low,Close,Volume,OpenInterest\n"
              "1983-01-01,1.25,2.5,1,2,1500,3\n1983-01-02,1.25,2.5,1,2,1500,3\n");
    Output listing;
    EXPECT_EQ(list_directory(data, listing.fp, err.fp), 0);
    EXPECT_NE(listing.str().find("ABC             ABC             1983-01-01 1983-01-02      2\n"),
              std::string::npos);
    Output none;
    EXPECT_EQ(export_csv(data, "XYZ", none.fp, err.fp), 1);
    EXPECT_NE(err.str().find("holds no symbol XYZ"), std::string::npos);
    EXPECT_EQ(list_directory(dir.file("nothing"), none.fp, err.fp), 1);
}

TEST(RealText, ShortestRoundTrip)
{
    // With nine digits 0.1f would be 0.100000001, but 0.1 already reads back as the same float, so
    // the shorter text is expected. 931800000 stays in plain digits, while 1e-05 takes an
    // exponent.
    struct Case {
        float value;
        const char* text;
    } cases[] = {{95.867f, "95.867"}, {0.1f, "0.1"}, {931800000.0f, "931800000"}, {0.0f, "0"},
                 {-2.5f, "-2.5"},     {1e-5f, "1e-05"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(real_text(c.value), c.text);
        EXPECT_EQ(strtof(real_text(c.value).c_str(), nullptr), c.value);
    }
}

}  // namespace
