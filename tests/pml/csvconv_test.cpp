// kelconv's conversions: CSV into MetaStock and back, listing, bad rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "pml/csvconv.h"
#include "pml/csvread.h"
#include "pml/mspio.h"
#include "pml/pml_fixture.h"

namespace {

// Runs the conversions on real files in a temporary directory: CSV text is written, imported into
// a data directory, then read back through export_csv, list_directory or kel's own reader and
// compared exactly. In-memory streams take the place of the normal and error output. The fixture's
// out and err gather text over a whole test, so checks late in a test search them, while a check
// of exact text uses a fresh stream. Most tests import first and export afterwards, because the
// data directory does not exist until an import succeeds.
struct Output {
    char* text = nullptr;
    size_t size = 0;
    // Declared after text and size because members are initialised in order; the other way round,
    // their initialisers would wipe what open_memstream stored.
    FILE* fp = open_memstream(&text, &size);
    ~Output()
    {
        // Closing can still write to the buffer and move it, so it is freed only afterwards.
        fclose(fp);
        free(text);
    }
    std::string str()
    {
        // text and size are brought up to date only by a flush or a close; without this the string
        // could be stale or empty.
        fflush(fp);
        return std::string(text, size);
    }
};

// The chosen data source is program-wide, so it is put back to 0, the MetaStock reader, on both
// sides of each test. data names a directory that is not created here: import_csv has to make it.
// dir stands before data because data is built from it.
class CsvConv : public ::testing::Test {
protected:
    void SetUp() override { select_data_source(0); }
    void TearDown() override { select_data_source(0); }
    TempDir dir;
    std::string data = dir.file("data");
    Output out, err;

    // Writes the given texts as files and imports them in the order listed, which is also the
    // order new securities get in the directory. Returns import_csv's result, 0 when everything
    // went in and 1 otherwise. Without a ticker column the symbol is the file name in capitals, so
    // goog.csv becomes GOOG.
    int import(const std::vector<std::pair<std::string, std::string>>& files)
    {
        std::vector<std::string> paths;
        for (const auto& [name, text] : files) {
            write_file(dir.file(name), text);
            paths.push_back(dir.file(name));
        }
        return import_csv(data, paths, out.fp, err.fp);
    }
    // Uses a stream of its own so that the CSV text is not mixed with what earlier calls printed.
    // A failed export is recorded by EXPECT and the test goes on with whatever text was written.
    std::string exported(const std::string& symbol)
    {
        Output csv;
        EXPECT_EQ(export_csv(data, symbol, csv.fp, err.fp), 0) << err.str();
        return csv.str();
    }
};

TEST_F(CsvConv, ImportThenExportGivesTheValuesBack)
{
    // Three layouts in one import: a header with \r\n line ends, rows without a header in falling
    // date order, and columns in another order with two symbols interleaved. The volume 22351900
    // is above 16777216, where a float holds only even whole numbers, so it still survives
    // exactly.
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
    // The input ran newest first; the rows are stored in rising date order.
    EXPECT_EQ(exported("FUT"),
              "Date,Open,High,Low,Close,Volume,OpenInterest\n"
              "2023-01-04,0.1,0.2,0.05,0.15,0,999\n"
              "2023-01-05,1.5,2.25,1.25,2,10,1000\n");
    // Columns are found by name, so Open is 2 although it stands sixth in the file, and Adj Close
    // is ignored. The ALPHA rows are gathered from both sides of the BETA row.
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
        // The count is taken after the push, so 2 means the record just read is FUT. Its dates are
        // (year - 1900) * 10000 + month * 100 + day: 2023-01-04 gives 123 * 10000 + 104 = 1230104.
        if (symbols.size() == 2) {
            EXPECT_EQ(r.first_date, 1230104.0f);
            EXPECT_EQ(r.last_date, 1230105.0f);
            EXPECT_EQ(r.field_count, 7);
            EXPECT_EQ(r.period, 'D');
        }
        if (symbols.size() == 3) {
            // The comma inside the quoted CSV field belongs to the name and does not split it.
            EXPECT_STREQ(r.name, "Alpha, Inc.");
        }
    }
    data_source.close_directory(d);
    // Securities keep the order of the files, and within many.csv the order in which each symbol
    // first appears.
    EXPECT_EQ(symbols, (std::vector<std::string>{"GOOG", "FUT", "ALPHA", "BETA"}));

    Output listing;
    EXPECT_EQ(list_directory(data, listing.fp, err.fp), 0);
    EXPECT_EQ(listing.str(),
              "Symbol          Name            First      Last       Quotes\n"
              "GOOG            GOOG            2004-08-19 2004-08-20      2\n"
              "FUT             FUT             2023-01-04 2023-01-05      2\n"
              "ALPHA           Alpha, Inc.     2001-02-03 2001-02-05      2\n"
              "BETA            Beta            2001-02-03 2001-02-03      1\n");

    // A second import adds to the MASTER; a symbol already there gets the
    // new quotes, every other security keeps its own.
    ASSERT_EQ(import({{"x.csv", "2020-01-02,1,1,1,1,1\n"}}), 0) << err.str();
    // Taken before GOOG is imported again, to show below that its neighbours keep their quotes.
    std::string alpha = exported("ALPHA"), fut = exported("FUT");
    // The new quotes take the place of the old ones and are not merged with them: the 2004 rows
    // are gone from the export. The security keeps its data file F1.DAT. With only Date and Close
    // given, open, high and low take the close, and volume becomes 0.
    ASSERT_EQ(import({{"goog.csv", "Date,Close\n2020-01-02,7.5\n2020-01-03,8\n"}}), 0) << err.str();
    EXPECT_NE(out.str().find("GOOG                 2 quotes 2020-01-02 to 2020-01-03 replaced in F1.DAT"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(exported("GOOG"),
              "Date,Open,High,Low,Close,Volume,OpenInterest\n"
              "2020-01-02,7.5,7.5,7.5,7.5,0,0\n2020-01-03,8,8,8,8,0,0\n");
    EXPECT_EQ(exported("ALPHA"), alpha);
    EXPECT_EQ(exported("FUT"), fut);
    Output again;
    EXPECT_EQ(list_directory(data, again.fp, err.fp), 0);
    EXPECT_NE(again.str().find("GOOG            GOOG            2020-01-02 2020-01-03      2\n"), std::string::npos);
}

TEST_F(CsvConv, BadFilesAreNamedAndLeftOutWhole)
{
    const std::string header = "Date,Open,High,Low,Close,Volume\n";
    const std::string good = "2020-01-02,1,2,0.5,1.5,100\n";
    // Each message starts with the number of the line at fault, counted from 1 with the header
    // included. 13/02/2020 fails because the month comes first. 1e39 is a valid double but above
    // the largest float, about 3.4e38. Without a header the first row sets the field count. A very
    // long field is quoted by its first 40 characters. The row with the long symbol must stay
    // last, because the check after the loop uses the file it leaves behind.
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {header + good + "2020-13-01,1,2,0.5,1.5,100\n", ":3: bad date '2020-13-01' (YYYY-MM-DD, YYYYMMDD or MM/DD/YYYY)"},
        {header + good + "2024-02-30,1,2,0.5,1.5,100\n", ":3: bad date '2024-02-30' (YYYY-MM-DD, YYYYMMDD or MM/DD/YYYY)"},
        {header + "13/02/2020,1,2,0.5,1.5,100\n", ":2: bad date '13/02/2020' (YYYY-MM-DD, YYYYMMDD or MM/DD/YYYY)"},
        {header + good + "2020-01-03,1,x,0.5,1.5,100\n", ":3: bad high 'x'"},
        {header + good + "2020-01-03,1,NaN,0.5,1.5,100\n", ":3: bad high 'NaN'"},
        {header + good + "2020-01-03,1,1e999,0.5,1.5,100\n", ":3: bad high '1e999'"},
        {header + good + "2020-01-03,1,1e39,0.5,1.5,100\n", ":3: bad high '1e39'"},
        {header + good + "2020-01-03,\"1,234.5\",2,0.5,1.5,100\n", ":3: bad open '1,234.5'"},
        {header + good + "2020-01-03,1,,0.5,1.5,100\n", ":3: bad high ''"},
        {header + good + "2020-01-03,1,2,0.5,1.5,-100\n", ":3: negative volume '-100'"},
        {header + good + "2020-01-03,1,2,0.5\n", ":3: expected 6 fields like the header, found 4"},
        {header + good + "2020-01-03" + std::string(1000, ',') + "\n", ":3: expected 6 fields like the header, found 1001"},
        {header + good + "2020-01-03," + std::string(10 << 20, '9') + ",2,0.5,1.5,100\n",
         ":3: bad open '" + std::string(40, '9') + "...'"},
        {good + "2020-01-03,1,2,0.5,1.5,100,7\n", ":2: expected 6 fields like the first row, found 7"},
        {"2020-01-02,1,2,3,4,5,6,7,8\n", ":1: expected Date,Open,High,Low,Close,Volume[,OpenInterest], found 9 fields"},
        {"Day,High,Low,Volume\n", ":1: no Close column (the first line is neither a header naming Date and Close nor a row of quotes)"},
        {"\xEF\xBB\xBFSymbol\r\n", ":1: no Date column (the first line is neither a header naming Date and Close nor a row of quotes)"},
        {header, ":1: no quotes"},
        {"\n\r\n  \n", ":3: no quotes"},
        {"Symbol,Date,Open,High,Low,Close,Volume\nTHIS_IS_TOO_LONG1,2020-01-02,1,2,0.5,1.5,100\n",
         ":2: symbol 'THIS_IS_TOO_LONG1' is longer than 15 characters"},
    };
    write_file(dir.file("ok.csv"), header + good);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh stream for each row, since the text is compared whole and must not include
        // earlier messages.
        Output e;
        write_file(dir.file("bad.csv"), c.text);
        // A refused file gives two lines, the fault with its place and then that the file was not
        // imported. A third line follows when no file was left to import.
        std::string named = "kelconv: " + dir.file("bad.csv") + c.message + "\nkelconv: " + dir.file("bad.csv") +
                            " not imported\n";
        EXPECT_EQ(import_csv(data, {dir.file("bad.csv")}, out.fp, e.fp), 1);
        EXPECT_EQ(e.str(), named + "kelconv: nothing imported\n");
        EXPECT_NE(access(data.c_str(), F_OK), 0);  // not even the directory
    }
    // With a good file beside a bad one, the good one is imported whole.
    Output e;
    // bad.csv still holds the last row of the table. ok.csv is given twice: its first copy goes
    // in, the second is refused because the symbol OK is already taken. The result is 1 although
    // one file was imported.
    EXPECT_EQ(import_csv(data, {dir.file("ok.csv"), dir.file("bad.csv"), dir.file("ok.csv")}, out.fp, e.fp), 1);
    EXPECT_NE(e.str().find("bad.csv:2: symbol 'THIS_IS_TOO_LONG1'"), std::string::npos) << e.str();
    EXPECT_NE(e.str().find("symbol OK comes twice in the input (also in " + dir.file("ok.csv") + ")"),
              std::string::npos)
        << e.str();
    EXPECT_EQ(exported("OK"), "Date,Open,High,Low,Close,Volume,OpenInterest\n2020-01-02,1,2,0.5,1.5,100,0\n");
}

TEST_F(CsvConv, LayoutsAndMendedRows)
{
    // The byte order mark is a separate literal because a \x escape takes in as many hex digits as
    // follow, and the d and a of date are hex digits. The files also cover header names in mixed
    // case, the short name Vol, blank lines, names in angle brackets, and US dates with or without
    // leading zeros.
    ASSERT_EQ(import({{"bom.csv", "\xEF\xBB\xBF" "date,OPEN,High,low,CLOSE,Vol\r\n\r\n2020-01-02,1,2,0.5,1.5,100\r\n"},
                      {"us.txt", "Date,Close,Adj Close\n01/03/2020,5,4\n1/2/2020,4.5,4\n"},
                      {"mixed.prn", "Date,Open,High,Low,Close\n2020-01-03,3,3,3,3\n2020-01-01,1,1,1,1\n"
                                    "2020-01-02,2,2,2,2\n2020-01-02,9,9,9,9\n2020-01-01,9,9,9,9\n"},
                      {"meta.csv", "<TICKER>,<PER>,<DTYYYYMMDD>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>\n"
                                   "ABC,D,20200102,000000,1,2,0.5,1.5,100\n"}}),
              0)
        << err.str();
    EXPECT_EQ(exported("BOM"), "Date,Open,High,Low,Close,Volume,OpenInterest\n2020-01-02,1,2,0.5,1.5,100,0\n");
    // The closes come from Close and not from Adj Close, which holds 4 in both rows.
    EXPECT_EQ(exported("US"),
              "Date,Open,High,Low,Close,Volume,OpenInterest\n2020-01-02,4.5,4.5,4.5,4.5,0,0\n2020-01-03,5,5,5,5,0,0\n");
    // Of two rows with the same date the earlier one in the file wins, so the rows of nines do not
    // appear. Sorting by date must therefore keep the file order among equal dates.
    EXPECT_EQ(exported("MIXED"),
              "Date,Open,High,Low,Close,Volume,OpenInterest\n"
              "2020-01-01,1,1,1,1,0,0\n2020-01-02,2,2,2,2,0,0\n2020-01-03,3,3,3,3,0,0\n");
    EXPECT_EQ(exported("ABC"), "Date,Open,High,Low,Close,Volume,OpenInterest\n2020-01-02,1,2,0.5,1.5,100,0\n");
    const std::string mixed = dir.file("mixed.prn");
    EXPECT_EQ(err.str(), "kelconv: note: " + mixed + ":3: rows out of date order (from here 5 rows sorted by date)\n"
                         "kelconv: note: " + mixed + ":6: date 2020-01-01 repeats line 3; the first row is kept "
                         "(2 repeated dates in all)\n");
}

TEST_F(CsvConv, PastMastersRoomIntoXmaster)
{
    // 300 securities: 255 in MASTER, 45 in XMASTER (F256.MWD on), read back
    // by kel's reader with every quote the CSV's.
    std::vector<std::pair<std::string, std::string>> files;
    // Prices end in .25, .5, .75 or .125, which a float holds exactly, so they can be compared for
    // equality below. The number k goes into every price but the low, so a security read from the
    // wrong data file would show.
    for (int k = 0; k < 300; ++k) {
        std::string rows = "Date,Open,High,Low,Close,Volume,OpenInterest,Name\n";
        for (int d = 1; d <= 3; ++d)
            rows += "2021-03-0" + std::to_string(d) + "," + std::to_string(k) + ".25," + std::to_string(k + d) +
                    ".5,0.125," + std::to_string(k) + ".75," + std::to_string(1000 * k + d) + ",7,Security number " +
                    std::to_string(k) + " of three hundred\n";
        char name[16];
        // There is no ticker column, so the padded file name becomes the symbol: k = 7 gives S007.
        snprintf(name, sizeof name, "s%03d.csv", k);
        files.push_back({name, rows});
    }
    ASSERT_EQ(import(files), 0) << err.str();
    std::vector<SecurityRecord> listed = list_securities(data.c_str());
    ASSERT_EQ(listed.size(), 300u);
    // The list counts from 0 and the file numbers from 1, so listed[254] is the last security in
    // MASTER and listed[255] the first in XMASTER.
    EXPECT_EQ(listed[254].file_number, 255);
    EXPECT_EQ(listed[255].file_number, 256);
    EXPECT_STREQ(listed[299].symbol, "S299");
    // The name has 36 characters and comes back uncut.
    EXPECT_STREQ(listed[299].name, "Security number 299 of three hundred");
    EXPECT_STREQ(listed[3].name, "Security number 3 of three hundred");   // from EMASTER
    struct stat info;
    EXPECT_EQ(stat((data + "/F300.MWD").c_str(), &info), 0);
    DirectoryHandle d = data_source.open_directory(data.c_str());
    // The first and last security of each index file, where an error in numbering would show.
    for (int k : {0, 254, 255, 299}) {
        SCOPED_TRACE(k);
        Loaded loaded = load_security(d, listed[k]);
        ASSERT_TRUE(loaded.opened);
        ASSERT_EQ(loaded.quotes.size(), 3u);
        // quotes[1] is the row for d = 2. For k = 254 that gives a high of 256.5, a volume of
        // 254002 and the date 1210302, which is 2021-03-02.
        const QuoteRecord& q = loaded.quotes[1];
        EXPECT_EQ(q.date, 1210302.0f);
        EXPECT_EQ(q.open, std::stof(std::to_string(k) + ".25"));
        EXPECT_EQ(q.high, float(k + 2) + 0.5f);
        EXPECT_EQ(q.low, 0.125f);
        EXPECT_EQ(q.close, std::stof(std::to_string(k) + ".75"));
        EXPECT_EQ(q.volume, float(1000 * k + 2));
        EXPECT_EQ(q.open_interest, 7.0f);
    }
    data_source.close_directory(d);

    // One of the XMASTER ones again, with other quotes: that one alone changes.
    std::vector<std::string> before;
    // Read before the second import, as the state the 299 other securities must keep.
    for (const SecurityRecord& r : listed) before.push_back(exported(r.symbol));
    ASSERT_EQ(import({{"s270.csv", "Date,Close\n2021-04-01,5\n"}}), 0) << err.str();
    std::vector<SecurityRecord> after = list_securities(data.c_str());
    ASSERT_EQ(after.size(), 300u);
    for (size_t k = 0; k < after.size(); ++k) {
        std::string now = exported(after[k].symbol);
        if (k == 270) {
            EXPECT_EQ(now, "Date,Open,High,Low,Close,Volume,OpenInterest\n2021-04-01,5,5,5,5,0,0\n");
            // The dates in the directory entry have to follow the new quotes, not just the data
            // file: 2021-04-01 is 1210401.
            EXPECT_EQ(after[k].first_date, 1210401.0f);
        } else {
            EXPECT_EQ(now, before[k]) << after[k].symbol;
        }
    }
    Output listing;
    EXPECT_EQ(list_directory(data, listing.fp, err.fp), 0);
    std::string text = listing.str();
    // One line for each of the 300 securities and one for the heading.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 301);
}

TEST_F(CsvConv, AFailedWriteLeavesTheDirectoryAsItWas)
{
    ASSERT_EQ(import({{"a.csv", "2020-01-02,1,1,1,1,1\n"}}), 0) << err.str();
    // Maps each file name to its full contents, so comparing two snapshots finds added, missing
    // and changed files alike, leftover temporary files included.
    auto snapshot = [&] {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(data))
            files[entry.path().filename()] = read_file(entry.path());
        return files;
    };
    auto before = snapshot();
    // A directory in the way of the next data file: writing F2.DAT fails.
    mkdir((data + "/.kelconv-" + std::to_string(getpid()) + "-F2.DAT").c_str(), 0755);
    // The new symbol B needs F2.DAT, whose temporary name, built from this process's id, is taken
    // by a directory and cannot be opened for writing. A is in the same import with a valid
    // replacement for F1.DAT, so the test also shows that this is held back when another file
    // fails.
    EXPECT_EQ(import({{"b.csv", "2020-01-02,1,1,1,1,1\n"}, {"a.csv", "2020-01-03,2,2,2,2,2\n"}}), 1);
    EXPECT_NE(err.str().find("nothing imported"), std::string::npos) << err.str();
    // The directory has to go before the second snapshot, which would otherwise list it as a new
    // entry and try to read it as a file.
    rmdir((data + "/.kelconv-" + std::to_string(getpid()) + "-F2.DAT").c_str());
    EXPECT_EQ(snapshot(), before);
}

TEST_F(CsvConv, FormatLimits)
{
    std::string rows;
    int count = 0;
    // Days stop at 28 so that every date exists in every month. The 200 years offer 200 * 12 * 28
    // = 67200 dates, more than enough. All three loops test count, which ends at CSV_MAX_QUOTES +
    // 1, here 32767: the smallest number that must be refused.
    for (int y = 1900; y < 2100 && count <= CSV_MAX_QUOTES; ++y)
        for (int m = 1; m <= 12 && count <= CSV_MAX_QUOTES; ++m)
            for (int d = 1; d <= 28 && count <= CSV_MAX_QUOTES; ++d, ++count)
                rows += std::to_string(y) + (m < 10 ? "0" : "") + std::to_string(m) + (d < 10 ? "0" : "") +
                        std::to_string(d) + ",1,1,1,1,1\n";
    EXPECT_EQ(import({{"long.csv", rows}}), 1);
    EXPECT_NE(err.str().find("long.csv: 32767 quotes for LONG, more than 32766"), std::string::npos) << err.str();
}

TEST_F(CsvConv, ExportAndListChartPro)
{
    // Made by hand, because the ChartPro file is written directly and no import creates the
    // directory.
    mkdir(data.c_str(), 0755);
    // Two records of 26 bytes: a 2-byte day number, low byte first, then six 4-byte floats. The
    // second record starts at byte 26, so its floats begin at 28.
    Bytes pro(26 * 2, 0);
    pro[0] = 1;      // day 1: 1983-01-01
    pro[26] = 2;
    // In file order: open, high, low, close, volume and open interest, as the export below shows.
    float values[] = {1.25f, 2.5f, 1.0f, 2.0f, 1500.0f, 3.0f};
    memcpy(pro.data() + 2, values, sizeof values);
    memcpy(pro.data() + 28, values, sizeof values);
    write_bytes(data + "/abc.pro", pro);
    // Format 1 is ChartPro. The symbol ABC comes from the file name abc.pro, in capitals.
    EXPECT_EQ(detect_format(data), 1);
    EXPECT_EQ(exported("ABC"),
              "Date,Open,High,Low,Close,Volume,OpenInterest\n"
              "1983-01-01,1.25,2.5,1,2,1500,3\n1983-01-02,1.25,2.5,1,2,1500,3\n");
    Output listing;
    EXPECT_EQ(list_directory(data, listing.fp, err.fp), 0);
    EXPECT_NE(listing.str().find("ABC             ABC             1983-01-01 1983-01-02      2\n"),
              std::string::npos);
    Output none;
    // An unknown symbol and a directory that does not exist both give 1, and the first is named in
    // the error text.
    EXPECT_EQ(export_csv(data, "XYZ", none.fp, err.fp), 1);
    EXPECT_NE(err.str().find("holds no symbol XYZ"), std::string::npos);
    EXPECT_EQ(list_directory(dir.file("nothing"), none.fp, err.fp), 1);
}

TEST(RealText, ShortestRoundTrip)
{
    // The shortest digits that still read back as the same float: 0.1f gives 0.1, not 0.100000001.
    // 931800000 is a multiple of 64, the spacing of floats at that size, so it is held exactly and
    // is written without an exponent.
    struct Case {
        float value;
        const char* text;
    } cases[] = {{95.867f, "95.867"}, {0.1f, "0.1"}, {931800000.0f, "931800000"}, {0.0f, "0"},
                 {-2.5f, "-2.5"},     {1e-5f, "1e-05"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(real_text(c.value), c.text);
        // Equality is exact here on purpose: text that came back as a neighbouring float would
        // change a quote when it is exported and imported again.
        EXPECT_EQ(strtof(real_text(c.value).c_str(), nullptr), c.value);
    }
}

}  // namespace
