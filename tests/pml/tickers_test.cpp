// Ticker lists: the run's loader and the editor's collect, mark and save.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/config.h"
#include "pml/mspio.h"
#include "pml/pml_fixture.h"
#include "pml/tickers.h"

namespace {

// Drives the global ticker store through its two uses: a run loads a list file, finds symbols and
// consumes them, while the editor collects symbols from the configured directories, marks those in
// an old list and saves the selected ones. entries copies the store's symbols so that a whole list
// can be compared at once. The fixture clears the store and the configuration around each test and
// supplies a temporary directory for list files and hand-made MASTER files. Messages are checked
// through CaptureReports, which has to exist before the call that reports.
std::vector<std::string> entries()
{
    std::vector<std::string> out;
    for (int16_t i = 0; i < ticker_count(); ++i) out.push_back(ticker_symbol(i));
    return out;
}

using Strings = std::vector<std::string>;

class Tickers : public ::testing::Test {
protected:
    void SetUp() override
    {
        select_data_source(0);
        config = Config{};
        release_ticker_list();
    }
    void TearDown() override
    {
        release_ticker_list();
        config = Config{};
    }
    TempDir dir;

    // Overwrites the same file on each call. The new list replaces the loaded one, so a test may
    // call this repeatedly without releasing.
    int16_t load(const std::string& text)
    {
        write_file(dir.file("list.tck"), text);
        return load_ticker_list(dir.file("list.tck").c_str());
    }
    // A MetaStock directory holding `symbols`, in that order.
    std::string make_directory(const std::string& name, const Strings& symbols)
    {
        std::string path = dir.file(name);
        mkdir(path.c_str(), 0755);
        std::vector<MasterRow> rows;
        // File numbers count up from 1 in one byte, so a directory made here can hold 255 symbols
        // at most. No data files are written, as collecting symbols needs only the index.
        uint8_t n = 1;
        for (const std::string& s : symbols) rows.push_back({n++, 7, s, s});
        write_bytes(path + "/MASTER", master_bytes(int16_t(rows.size()), rows));
        return path;
    }
};

TEST_F(Tickers, RunListTrimsSkipsBlanksAndKeepsCase)
{
    // A line is taken in pieces of at most 49 characters, and each piece that is not blank becomes
    // an entry: 60 characters give one of 49 and one of 11. Blanks are trimmed at the ends but
    // kept inside, as in "A B".
    struct Case {
        std::string text;
        Strings expected;
    } cases[] = {
        {"", {}},
        {"ABC\nDEF\n", {"ABC", "DEF"}},
        {"ABC\nDEF", {"ABC", "DEF"}},                 // no line feed at the end
        {"  ABC \t\n\n   \nabc\r\nABC\n", {"ABC", "abc", "ABC"}},
        {"A B\n", {"A B"}},
        {std::string(60, 'X') + "\nY\n", {std::string(49, 'X'), std::string(11, 'X'), "Y"}},
        {std::string(49, 'Z') + "\nY\n", {std::string(49, 'Z'), "Y"}},  // the bare line feed is blank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(load(c.text), int16_t(c.expected.size()));
        EXPECT_EQ(entries(), c.expected);
    }
    EXPECT_EQ(load_ticker_list(""), 0);
}

TEST_F(Tickers, FindAndConsume)
{
    ASSERT_EQ(load("ABC\nXYZ\nABC\n"), 3);
    EXPECT_EQ(find_ticker("abc"), -1);
    EXPECT_EQ(find_ticker("ABC"), 0);
    // Consuming empties the entry without moving the others, so positions stay valid: XYZ is still
    // found at 1 after 0 and 2 are gone.
    consume_ticker(0);
    EXPECT_EQ(find_ticker("ABC"), 2);  // the second line matches a second security
    consume_ticker(2);
    EXPECT_EQ(find_ticker("ABC"), -1);
    EXPECT_EQ(find_ticker(""), 0);     // consumed entries are empty
    consume_ticker(-1);                // outside the list: nothing happens
    consume_ticker(3);
    EXPECT_EQ(find_ticker("XYZ"), 1);
}

TEST_F(Tickers, LimitsOfTheRunList)
{
    // These symbols need 10,890 bytes with their terminators, less than the 17,000 of the pool, so
    // the limit of 2000 entries is the one that stops the load.
    std::string many;
    for (int k = 0; k < 2100; ++k) many += "S" + std::to_string(k) + "\n";
    EXPECT_EQ(load(many), 2000);
    EXPECT_STREQ(ticker_symbol(1999), "S1999");

    std::string wide;
    // Here the pool runs out first: 485 entries of 35 bytes fill 16,975, and the 25 bytes left
    // cannot hold another.
    for (int k = 1000; k < 2000; ++k) wide += std::string(30, 'A') + std::to_string(k) + "\n";
    CaptureReports reports;
    int16_t count = load(wide);
    EXPECT_EQ(count, 17000 / 35);  // 34 characters and the terminator each
    EXPECT_LE(ticker_store.pool_used, TICKER_POOL);
    EXPECT_NE(reports.text().find("the first 485 are used"), std::string::npos);
}

TEST_F(Tickers, MissingListIsReported)
{
    CaptureReports reports;
    std::string name = dir.file("none.tck");
    EXPECT_EQ(load_ticker_list(name.c_str()), -1);
    // Comparing the whole text also proves that the message appears only once.
    EXPECT_EQ(reports.text(), "Ticker file '" + name + "' not found :: No such file or directory\n");
    // Another letter case of an existing name is used.
    write_file(dir.file("upper.tck"), "QQQ\n");
    EXPECT_EQ(load_ticker_list(dir.file("UPPER.TCK").c_str()), 1);
}

// A directory would read as an empty list (every security) and a device
// may never end: both are lists that cannot be read.
TEST_F(Tickers, ListThatIsNoFileIsReported)
{
    std::string folder = dir.file("folder.tck");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    struct Case {
        std::string name, why;
    } cases[] = {{folder, "Is a directory"}, {"/dev/zero", "Not a regular file"}, {"/dev/null", "Not a regular file"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps the messages apart. The text is compared before
        // mark_listed_tickers runs, so anything that call reports is not part of it.
        CaptureReports reports;
        EXPECT_EQ(load_ticker_list(c.name.c_str()), -1);
        EXPECT_EQ(reports.text(), "Ticker file '" + c.name + "' not found :: " + c.why + "\n");
        EXPECT_EQ(mark_listed_tickers(c.name.c_str()), -1);
    }
}

TEST_F(Tickers, CollectSortsAndKeepsDuplicates)
{
    std::string a = make_directory("a", {"XYZ", "ABC", "abc"});
    std::string b = make_directory("b", {"ABC", "MMM"});
    // Slot 1 stays unset. The single message expected below shows that such a gap is passed over
    // silently and does not end the collection.
    strcpy(config.MSP_DATA_DIR[0], a.c_str());
    strcpy(config.MSP_DATA_DIR[2], b.c_str());
    strcpy(config.MSP_DATA_DIR[3], dir.file("missing").c_str());
    CaptureReports reports;
    collect_symbols();
    // The order is by byte value, which puts "abc" after "XYZ". ABC appears twice because both
    // directories hold it.
    EXPECT_EQ(entries(), (Strings{"ABC", "ABC", "MMM", "XYZ", "abc"}));
    EXPECT_EQ(reports.text(), "MSP directory '" + dir.file("missing") + "' not found.\n");
    for (uint8_t s : ticker_store.selection) EXPECT_EQ(s, TICKER_UNSELECTED);
}

TEST_F(Tickers, MarkAndSave)
{
    std::string a = make_directory("a", {"XYZ", "ABC", "MMM"});
    std::string b = make_directory("b", {"ABC"});
    strcpy(config.MSP_DATA_DIR[0], a.c_str());
    strcpy(config.MSP_DATA_DIR[1], b.c_str());
    // Trailing blanks mark nothing here; a symbol listed twice marks both
    // entries; symbols no directory holds are dropped.
    write_file(dir.file("old.tck"), "ABC\r\nMMM  \nABC\nGONE\nXYZ");
    // No collect_symbols call is needed before this one: marking fills the store from the
    // configured directories itself. XYZ is marked although its line has no line feed.
    ASSERT_EQ(mark_listed_tickers(dir.file("old.tck").c_str()), 0);
    std::string out = dir.file("new.tck");
    ASSERT_EQ(save_ticker_list(out.c_str()), 0);
    EXPECT_EQ(read_file(out), "ABC\nABC\nXYZ\n");

    // With nothing selected the save still succeeds and leaves an empty file in place of the
    // earlier content.
    select_all(TICKER_UNSELECTED);
    ASSERT_EQ(save_ticker_list(out.c_str()), 0);
    EXPECT_EQ(read_file(out), "");
    select_all(TICKER_SELECTED);
    ASSERT_EQ(save_ticker_list(out.c_str()), 0);
    EXPECT_EQ(read_file(out), "ABC\nABC\nMMM\nXYZ\n");
}

TEST_F(Tickers, SaveReplacesThroughLinksAndKeepsModes)
{
    ASSERT_EQ(load("B\nA\n"), 2);
    // Saving goes by the marks, so each of the two loaded entries gets one. The entries are
    // written in store order, B before A, without sorting.
    ticker_store.selection.assign(2, TICKER_SELECTED);
    std::string target = dir.file("real.tck");
    write_file(target, "old\n");
    chmod(target.c_str(), 0640);
    std::string link = dir.file("link.tck");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(save_ticker_list(link.c_str()), 0);
    EXPECT_EQ(read_file(target), "B\nA\n");
    struct stat info;
    // lstat looks at the link itself and stat below at its target. A save that put a new file in
    // the link's place would fail the first check, one that lost the target's mode the last.
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    CaptureReports reports;
    std::string nowhere = dir.file("no/such/dir.tck");
    EXPECT_EQ(save_ticker_list(nowhere.c_str()), -1);
    // Only the beginning is compared, since the system's error text follows.
    EXPECT_EQ(reports.text().rfind("Error creating ticker file : : ", 0), 0u);
}

TEST_F(Tickers, CollectionOverflowStopsAndCounts)
{
    MspMaster* m = nullptr;
    for (int d = 0; d < 5; ++d) {
        std::string path = dir.file("d" + std::to_string(d));
        mkdir(path.c_str(), 0755);
        m = msp_create_master(path.c_str());
        ASSERT_NE(m, nullptr);
        for (int k = 0; k < 255; ++k) {  // 5 x 255 symbols of 14 characters: > 17000 bytes
            SecurityRecord r;
            // Two characters, "SYMBOL" and six digits make 14, so each symbol takes 15 bytes of
            // the pool with its terminator.
            snprintf(r.symbol, sizeof r.symbol, "D%dSYMBOL%06d", d, k);
            r.field_count = 5;
            MspFile* f = msp_add_security(m, &r);
            ASSERT_NE(f, nullptr);
            // Each security's file is closed before the next is added, so open files do not pile
            // up over 255 rounds.
            msp_close_file(f);
        }
        msp_close_master(m);
        strcpy(config.MSP_DATA_DIR[d], path.c_str());
    }
    collect_symbols();
    // 17000 / 15 = 1133 symbols fit, fewer than the limit of 2000 entries. The other 1275 - 1133 =
    // 142 are counted in left_out.
    EXPECT_EQ(ticker_count(), 17000 / 15);
    EXPECT_EQ(ticker_store.left_out, 5 * 255 - 17000 / 15);
    EXPECT_STREQ(ticker_symbol(0), "D0SYMBOL000000");
}

}  // namespace
