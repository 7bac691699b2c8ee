// CSV folders through the data-source table: what is delivered, what is
// skipped with a message, the real OHLCV files against the MetaStock
// directory kelconv makes of them, and kelconv check.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "pml/csvconv.h"
#include "pml/csvread.h"
#include "pml/pml_fixture.h"

namespace {

// Each test gets its own temporary directory and runs with data source 2, the CSV one. The
// selection is process-wide state, so TearDown puts back source 0, the MetaStock one, for the
// tests that follow in the same run.
class CsvFolderTest : public ::testing::Test {
protected:
    void SetUp() override { select_data_source(2); }
    void TearDown() override { select_data_source(0); }
    TempDir dir;

    // Goes the whole way a run does: list, open the directory, load each security in list order,
    // close. It reads through whichever source is selected at the moment of the call, not
    // necessarily the CSV one, so a test can walk two kinds of directory by switching in between.
    // The results stay in list order, hence the fixed indices in the tests. The default capacity
    // is the largest int16_t.
    std::vector<Loaded> walk(const std::string& directory, int16_t capacity = 32767)
    {
        std::vector<Loaded> out;
        std::vector<SecurityRecord> listed = list_securities(directory.c_str());
        DirectoryHandle d = data_source.open_directory(directory.c_str());
        EXPECT_NE(d, nullptr);
        for (const SecurityRecord& r : listed) out.push_back(load_security(d, r, capacity));
        data_source.close_directory(d);
        return out;
    }
};

TEST_F(CsvFolderTest, EveryFileIsASecurityAndABadOneIsSkippedWithItsLine)
{
    write_file(dir.file("zeta.csv"), "Date,Open,High,Low,Close,Volume\n2020-01-02,1,2,0.5,1.5,100\n2020-01-03,2,3,1,2,200\n");
    // A byte order mark, CRLF line ends, a blank line, month-first dates and newest-first rows in
    // one file. The literal is split after \xBF because a hex escape takes in all hex digits that
    // follow, and the D of Date is one.
    write_file(dir.file("alpha.TXT"), "\xEF\xBB\xBF" "Date,Close\r\n\r\n01/03/2020,5\r\n01/02/2020,4\r\n");
    // The symbol comes from the ticker column here: the list below holds BETA, not NAMED.
    write_file(dir.file("named.Prn"), "Ticker,Date,Close\nBETA,20200102,7\nBETA,20200103,8\n");
    // February has no 30th, so the third line, counting the header, is the bad one.
    write_file(dir.file("bad.csv"), "Date,Close\n2020-01-02,1\n2020-02-30,2\n");
    write_file(dir.file("empty.csv"), "Date,Open,High,Low,Close\n");
    // Listed as AA, by its first row; the second ticker is found when the file is loaded.
    write_file(dir.file("two.csv"), "Symbol,Date,Close\nAA,2020-01-02,1\nBB,2020-01-02,1\n");
    write_file(dir.file("notes.md"), "not quotes\n");
    // The stem has 16 characters, one more than a symbol may have, so this file fails at listing
    // and gets no entry at all.
    write_file(dir.file("muchtoolongnames.csv"), "2020-01-02,1,1,1,1,1\n");
    // A directory whose name ends like a quote file must not be listed.
    std::filesystem::create_directory(dir.file("folder.csv"));
    // Has to exist before the walk, whose messages it collects.
    CaptureReports reports;
    std::vector<Loaded> all = walk(dir.path(), 200);
    std::vector<std::string> symbols;
    for (const Loaded& l : all) symbols.push_back(l.record.symbol);
    // The order is that of the symbols in upper case, not of the file names: two.csv comes first
    // as AA and named.Prn fourth as BETA. Files with bad contents keep their place in the list and
    // fail on opening, which is why entries 0, 2 and 4 are checked as not opened.
    EXPECT_EQ(symbols, (std::vector<std::string>{"AA", "ALPHA", "BAD", "BETA", "EMPTY", "ZETA"}));
    ASSERT_EQ(all.size(), 6u);
    EXPECT_FALSE(all[0].opened) << reports.text();
    EXPECT_FALSE(all[2].opened);
    EXPECT_FALSE(all[4].opened);
    std::string text = reports.text();
    EXPECT_NE(text.find(dir.file("bad.csv") + ":3: bad date '2020-02-30' (YYYY-MM-DD, YYYYMMDD or MM/DD/YYYY)..skipping\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(dir.file("empty.csv") + ":1: no quotes..skipping\n"), std::string::npos) << text;
    EXPECT_NE(text.find(dir.file("two.csv") + ":3: ticker BB where the rows before are AA's"), std::string::npos) << text;
    EXPECT_NE(text.find("symbol MUCHTOOLONGNAMES is longer than 15 characters..skipping"), std::string::npos) << text;

    const Loaded& alpha = all[1];
    ASSERT_TRUE(alpha.opened);
    ASSERT_EQ(alpha.quotes.size(), 2u);   // newest first: turned round
    // Dates are floats of the form (year - 1900) * 10000 + month * 100 + day, so 2020-01-02 is 120
    // * 10000 + 102 = 1200102.
    EXPECT_EQ(alpha.quotes[0].date, 1200102.0f);
    // With a Close column alone, open, high and low take the close of the same row, here 4.
    EXPECT_EQ(alpha.quotes[0].open, 4.0f);
    EXPECT_EQ(alpha.quotes[0].high, 4.0f);
    EXPECT_EQ(alpha.quotes[0].low, 4.0f);
    EXPECT_EQ(alpha.quotes[1].close, 5.0f);
    // One more than the number of quotes, as in MetaStock data files, where the header record is
    // counted too: 2 quotes give 3.
    EXPECT_EQ(alpha.record.record_count, 3);
    EXPECT_EQ(alpha.record.first_date, 1200102.0f);
    EXPECT_EQ(alpha.record.last_date, 1200103.0f);
    EXPECT_EQ(all[3].quotes.size(), 2u);
    const Loaded& zeta = all[5];
    ASSERT_EQ(zeta.quotes.size(), 2u);
    EXPECT_EQ(zeta.quotes[1].volume, 200.0f);
    EXPECT_EQ(zeta.quotes[1].low, 1.0f);
    // The last `capacity` quotes, as the run reads them.
    std::vector<Loaded> last = walk(dir.path(), 1);
    // zeta.csv has two quotes; with room for one, the newer is kept, not the first in the file.
    ASSERT_EQ(last[5].quotes.size(), 1u);
    EXPECT_EQ(last[5].quotes[0].date, 1200103.0f);
}

TEST_F(CsvFolderTest, RealFilesReadAsTheMetaStockDirectoryKelconvMakesOfThem)
{
    std::string ohlcv = KEL_SHARED_DATA "/ohlcv";
    struct stat info;
    if (stat(ohlcv.c_str(), &info) != 0) GTEST_SKIP() << "no shared data";
    // One folder of every file (the three MSFT files under their own names),
    // one of them without its header and one newest first.
    std::string csv = dir.file("csv"), ms = dir.file("ms");
    // Just the CSV folder is made here; import_csv is handed a path for the MetaStock directory
    // that does not exist yet.
    std::filesystem::create_directory(csv);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ohlcv)) {
        if (entry.path().extension() != ".csv") continue;
        std::string source = entry.path().parent_path().filename();
        std::string name = entry.path().stem();
        // The MSFT files share a stem, so without a suffix taken from the parent folder their
        // copies would overwrite one another. The one from neither named folder stays MSFT.
        if (name == "MSFT") name += source == "r-cran-timeseries" ? "_TS" : source == "debian-matplotlib" ? "_MPL" : "";
        std::string text = read_file(entry.path());
        // Drops everything up to and including the first line end, leaving data rows alone, so the
        // columns must be recognised without a header.
        if (name == "GOOG") text = text.substr(text.find('\n') + 1);
        // One file gets the other extension, so that both are covered by the comparison.
        files.push_back(csv + "/" + name + (name == "TTRC" ? ".txt" : ".csv"));
        write_file(files.back(), text);
    }
    ASSERT_GE(files.size(), 36u);
    // The directory iterator promises no order, while the comparison below pairs files, CSV
    // securities and MetaStock securities by index. Sorting makes the import order repeatable, and
    // the symbol check in the loop shows whether the two walks are in step.
    std::sort(files.begin(), files.end());
    FILE* null = fopen("/dev/null", "w");
    ASSERT_EQ(import_csv(ms, files, null, stderr), 0);
    fclose(null);
    // Each walk needs its source selected first; the capacity is the same for both, so neither
    // side is cut differently.
    select_data_source(2);
    std::vector<Loaded> from_csv = walk(csv, 5000);
    select_data_source(0);
    std::vector<Loaded> from_ms = walk(ms, 5000);
    ASSERT_EQ(from_csv.size(), files.size());
    ASSERT_EQ(from_ms.size(), files.size());
    for (size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE(from_csv[k].record.symbol);
        EXPECT_STREQ(from_csv[k].record.symbol, from_ms[k].record.symbol);
        EXPECT_EQ(from_csv[k].record.record_count, from_ms[k].record.record_count);
        ASSERT_EQ(from_csv[k].quotes.size(), from_ms[k].quotes.size());
        // Two empty lists would compare equal, so a minimum length makes sure that something was
        // compared.
        EXPECT_GT(from_csv[k].quotes.size(), 60u);
        // Compares whole records bit by bit, which is stricter than comparing floats: 0 and -0
        // would count as different.
        for (size_t i = 0; i < from_csv[k].quotes.size(); ++i)
            ASSERT_EQ(memcmp(&from_csv[k].quotes[i], &from_ms[k].quotes[i], sizeof(QuoteRecord)), 0) << i;
    }
}

TEST_F(CsvFolderTest, CheckListsWhatToKnowBeforeTrustingATest)
{
    // The rows overlap in the counts. On 01-06 the range [2, 0.5] is upside down, so that quote
    // counts both as high below low and as outside the range; with 01-07 this makes 2 outside. The
    // open of 0 on 01-03 counts as a price of 0 or below, but not as outside, though it is under
    // the low.
    write_file(dir.file("odd.csv"),
               "Date,Open,High,Low,Close,Volume\n"
               "2020-01-02,1,2,0.5,1.5,100\n"
               "2020-01-03,0,2,0.5,1.5,100\n"     // open 0
               "2020-01-06,1,0.5,2,1.5,100\n"     // high below low
               "2020-01-07,3,2,0.5,1.5,100\n"     // open above high
               "2020-02-07,1,2,0.5,1.5,100\n");   // 31 days on
    // A security with nothing to report gets no line of its own, yet its 2 quotes are in the total
    // of 7.
    write_file(dir.file("fine.csv"), "Date,Close\n2020-01-02,1\n2020-01-03,1\n");
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    // The result is 1 when a security has something to look at.
    EXPECT_EQ(check_directory(dir.path(), out, stderr), 1);
    // The buffer and its size are settled by closing the stream, so this comes before text is
    // read; the buffer is then the caller's to free.
    fclose(out);
    EXPECT_EQ(std::string(text, size),
              "ODD: 1 quote with a price of 0 or below (the first on 2020-01-03)\n"
              "ODD: 1 quote with high below low (the first on 2020-01-06)\n"
              "ODD: 2 quotes with open or close outside [low, high] (the first on 2020-01-06)\n"
              "ODD: 1 quote after a gap of more than 10 days (the first on 2020-02-07); the longest 31 days after "
              "2020-01-07\n"
              "2 securities, 7 quotes: 1 with something to look at\n");
    free(text);
}

// Writes the numbers as the closes of one CSV file and compares each close read with what
// from_chars makes of the same text. Among the fixed ones, 16777217 is 2^24 + 1, which a float
// cannot hold: it lies halfway between two floats and rounds to 16777216.
TEST(CsvNumbers, EveryNumberIsTheCorrectlyRoundedFloat)
{
    // Plain decimals of every length around the fast conversion's limits
    // (24-bit mantissas, ten decimals, 19 digits) and the forms it leaves to
    // from_chars: each must be the float from_chars gives.
    std::vector<std::string> texts = {"0", "-0", "0.1", "16777216", "16777217", "1.6777217", "0.0000000001",
                                      "9999999999999999999", "99999999999999999999", "1e5", "2.5E-3",
                                      "123456789.123456789", "-0.000001", "1.6e38", "1.17549435e-38"};
    // A fixed seed gives the same numbers in each run, so a failure can be repeated. The unsigned
    // multiplication below wraps modulo 2^64 by definition.
    uint64_t seed = 7;
    for (int k = 0; k < 3000; ++k) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        // The top five bits give 0 to 31, hence 1 to 20 digits, one past the 19-digit limit. The
        // point has 0 to all of the digits behind it.
        int digits = 1 + int(seed >> 59) % 20, point = int(seed >> 40) % (digits + 1);
        std::string t = (seed >> 33) % 5 == 0 ? "-" : "";
        for (int i = 0; i < digits; ++i) {
            // Puts the point where exactly that many digits remain: 3 digits with point 1 give
            // dd.d, with point 3 they give 0.ddd, and point 0 gives a whole number.
            if (i == digits - point && point > 0) t += i == 0 ? "0." : ".";
            t += char('0' + (seed >> (i % 50)) % 10);
        }
        texts.push_back(t);
    }
    std::string rows = "Date,Close\n";
    int day = 0;
    for (const std::string& t : texts) {
        ++day;
        char date[16];
        // Counts in months of 28 days and years of 336 (12 * 28), so each row has a valid,
        // distinct and later date: 335 becomes 19001228 and 336 becomes 19010101. Rising dates
        // keep the quotes in the order of texts, on which the comparison by index relies.
        snprintf(date, sizeof date, "%04d%02d%02d", 1900 + day / 336, 1 + day / 28 % 12, 1 + day % 28);
        rows += std::string(date) + "," + t + "\n";
    }
    TempDir tmp;
    write_file(tmp.file("n.csv"), rows);
    CsvFile file;
    ASSERT_TRUE(read_csv_file(tmp.file("n.csv"), file)) << file.error;
    ASSERT_EQ(file.securities[0].quotes.size(), texts.size());
    for (size_t k = 0; k < texts.size(); ++k) {
        float want;
        std::from_chars(texts[k].data(), texts[k].data() + texts[k].size(), want);
        float got = file.securities[0].quotes[k].close;
        // Comparing bytes tells -0 from 0, which == would not.
        EXPECT_EQ(memcmp(&got, &want, 4), 0) << texts[k] << ": " << got << " for " << want;
    }
}

TEST(KelconvOnTheRealSample, CheckCountsWhatTheSampleStates)
{
    // SOURCE.md of the sample: of MASTER's 255 securities, 46 have a quote
    // whose open or close lies outside [low, high] (open 0 not counted), and
    // 258 quotes have open 0.
    std::string dir = KEL_SHARED_DATA "/metastock/okomarov_metastockread/sampleData";
    struct stat info;
    if (stat(dir.c_str(), &info) != 0) GTEST_SKIP() << "no shared data";
    std::set<std::string> master;
    // The comma expression selects the MetaStock source before the directory is listed. A positive
    // master_position marks a security of MASTER; those of XMASTER have a negative one.
    for (const SecurityRecord& r : (select_data_source(0), list_securities(dir.c_str())))
        if (r.master_position > 0) master.insert(r.symbol);
    ASSERT_EQ(master.size(), 255u);
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    CaptureReports reports;
    EXPECT_EQ(check_directory(dir, out, stderr), 1);
    fclose(out);
    std::istringstream lines(std::string(text, size));
    free(text);
    int outside = 0, open_zero = 0;
    std::string line, last;
    while (std::getline(lines, line)) {
        last = line;
        // Finding lines begin with the symbol and a colon. The closing summary has no colon after
        // a symbol of MASTER, so it drops out at the next test, but it has already been kept in
        // last.
        std::string symbol = line.substr(0, line.find(':'));
        if (!master.count(symbol)) continue;
        // Counts lines, which means securities, while the next statement adds up quotes. The
        // number stands after the symbol, a colon and a space, hence the offset of size + 2; stoi
        // stops at the blank behind it.
        if (line.find("outside [low, high]") != std::string::npos) ++outside;
        if (line.find("price of 0 or below") != std::string::npos) open_zero += std::stoi(line.substr(symbol.size() + 2));
    }
    EXPECT_EQ(outside, 46);
    EXPECT_EQ(open_zero, 258);
    EXPECT_EQ(last, "462 securities, 48555 quotes: 121 with something to look at");
}

TEST(KelconvOnTheRealSample, ReplacingOneSecurityLeavesEveryOtherByteAlone)
{
    std::string sample = KEL_SHARED_DATA "/metastock/okomarov_metastockread/sampleData";
    struct stat info;
    if (stat(sample.c_str(), &info) != 0) GTEST_SKIP() << "no shared data";
    TempDir tmp;
    std::string dir = tmp.file("copy");
    std::filesystem::create_directory(dir);
    // The contents of each file as copied, by name: the reference for both the file comparison and
    // the record comparison.
    std::map<std::string, std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(sample)) {
        if (!entry.is_regular_file()) continue;
        before[entry.path().filename()] = read_file(entry.path());
        write_file(dir + "/" + entry.path().filename().string(), before[entry.path().filename()]);
    }
    // RCF is XMASTER's first security (F256.MWD), ASR MASTER's first (F1.DAT).
    write_file(tmp.file("rcf.csv"), "Date,Close\n2011-01-03,1.5\n2011-01-04,1.25\n");
    write_file(tmp.file("asr.csv"), "Date,Open,High,Low,Close,Volume\n2011-01-03,1,2,0.5,1.5,10\n");
    FILE* null = fopen("/dev/null", "w");
    // Both symbols are already in the copied directory, so the import replaces their quotes
    // instead of adding securities. That is why a new file name fails the loop below.
    ASSERT_EQ(import_csv(dir, {tmp.file("rcf.csv"), tmp.file("asr.csv")}, null, stderr), 0);
    fclose(null);
    std::set<std::string> changed;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename();
        ASSERT_TRUE(before.count(name)) << name << " is new";
        if (read_file(entry.path()) != before[name]) changed.insert(name);
    }
    EXPECT_EQ(changed, (std::set<std::string>{"F1.DAT", "F256.MWD", "Master", "Emaster", "Xmaster"}));
    // In the index files only the two records' bytes differ.
    auto differing = [&](const std::string& name, size_t record) {
        std::string a = before[name], b = read_file(dir + "/" + name);
        std::set<size_t> records;
        EXPECT_EQ(a.size(), b.size()) << name;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (a[i] != b[i]) records.insert(i / record);
        return records;
    };
    EXPECT_EQ(differing("Master", 53), (std::set<size_t>{1}));
    EXPECT_EQ(differing("Emaster", 192), (std::set<size_t>{1}));
    EXPECT_EQ(differing("Xmaster", 150), (std::set<size_t>{1}));
    select_data_source(0);
    std::vector<SecurityRecord> listed = list_securities(dir.c_str());
    ASSERT_EQ(listed.size(), 462u);
    DirectoryHandle d = data_source.open_directory(dir.c_str());
    // MASTER's 255 securities take places 0 to 254 of the list, so XMASTER's first is at 255.
    Loaded rcf = load_security(d, listed[255]);
    Loaded asr = load_security(d, listed[0]);
    data_source.close_directory(d);
    EXPECT_STREQ(rcf.record.symbol, "RCF");
    // The CSV file gives no name, so the name in the index record has to survive the replacement.
    EXPECT_STREQ(rcf.record.name, "RCF GROUP");
    ASSERT_EQ(rcf.quotes.size(), 2u);
    EXPECT_EQ(rcf.quotes[1].close, 1.25f);
    EXPECT_EQ(rcf.record.last_date, 1110104.0f);
    ASSERT_EQ(asr.quotes.size(), 1u);
    EXPECT_EQ(asr.quotes[0].high, 2.0f);
    EXPECT_STREQ(asr.record.name, "A.S. ROMA");
}

}  // namespace
