// kel.cnf: reading, writing and the messages for bad lines.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/config.h"
#include "common/files.h"

namespace {

// Writes small configuration files, reads them through read_config and checks the values in the
// global config together with the messages drawn. The reader reports through a plain function
// pointer, which carries no state, so collect appends to this global string. The fixture restores
// the defaults and empties the string before each test; a test that reads more than once has to
// reset config itself. The later tests write the file, check its exact text or read it back, and
// cover writes that fail.
std::string reports;

// The buffer cuts a longer message at 299 characters, so expected texts must stay below that.
void collect(const char* format, const char* text)
{
    char line[300];
    std::snprintf(line, sizeof line, format, text);
    reports += line;
}

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        config = {};
        reports.clear();
        // The process number keeps test processes that run at the same time out of each other's
        // files. Tests within one process reuse the path, which TearDown removes.
        dir = std::filesystem::temp_directory_path() / ("kel_config_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        path = (dir / "kel.cnf").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    int16_t read_text(const std::string& text)
    {
        // Binary mode keeps the CRLF cases byte for byte. The unnamed stream is closed at the end
        // of this statement, so the text is on file before read_config opens it.
        std::ofstream(path, std::ios::binary) << text;
        return read_config(path.c_str(), config_table, collect);
    }

    std::filesystem::path dir;
    std::string path;
};

TEST_F(ConfigTest, LinesSetVariablesOrComplain)
{
    // 255 characters, the longest directory accepted. One case below adds a single 'd' to reach
    // 256 and is refused.
    const std::string longest_dir = "/" + std::string(254, 'd');
    // Each case lists the values expected after reading. A refused line leaves the default, hence
    // the 200 and 9000 beside the messages: 40000 exceeds the signed 16-bit limit of 32767, while
    // the unsigned SYMBOL_TABLE_SIZE takes 65535.
    struct Case {
        const char* name;
        std::string text;
        int16_t data_format, max_quotes;
        uint16_t symbols;
        std::string dir0;
        std::string messages;
    } cases[] = {
        {"lower-case key joined by =", "data_format=1\n", 1, 200, 9000, "", ""},
        {"blanks around =", "MAX_QUOTES = 300\n", 0, 300, 9000, "", ""},
        {"trailing words ignored", "MAX_QUOTES 300 and more words\n", 0, 300, 9000, "", ""},
        {"digits then letters", "MAX_QUOTES 12abc\n", 0, 12, 9000, "", ""},
        {"invalid value", "MAX_QUOTES x\n", 0, 200, 9000, "", "INVALID VALUE for MAX_QUOTES\n"},
        {"no value", "max_quotes\n", 0, 200, 9000, "", "KEYWORD 'MAX_QUOTES' HAS NO VALUE\n"},
        {"only an equals sign", "max_quotes =\n", 0, 200, 9000, "", "KEYWORD 'MAX_QUOTES' HAS NO VALUE\n"},
        {"unknown key", "FOO 1\n", 0, 200, 9000, "", "INVALID KEYWORD 'FOO'\n"},
        {"comment-like line", "# a comment\n", 0, 200, 9000, "", "INVALID KEYWORD '#'\n"},
        {"repeated key: last wins", "MSP_DATA_DIR0 A:\nMSP_DATA_DIR0 B:\n", 0, 200, 9000, "B:", ""},
        {"blank in a directory", "MSP_DATA_DIR0 /data/my dir\n", 0, 200, 9000, "",
         "INVALID VALUE for MSP_DATA_DIR0: holds a blank\n"},
        {"blank in the output file name", "ASCII_OUTPUT_FILE = my out.txt\n", 0, 200, 9000, "",
         "INVALID VALUE for ASCII_OUTPUT_FILE: holds a blank\n"},
        {"blanks after a directory", "MSP_DATA_DIR0 = /data   \t\n", 0, 200, 9000, "/data", ""},
        {"CRLF lines", "MAX_QUOTES 250\r\nMSP_DATA_DIR0 /data\r\n", 0, 250, 9000, "/data", ""},
        {"empty and blank lines skipped", "\n   \n\t\nMAX_QUOTES 5\n", 0, 5, 9000, "", ""},
        {"out of 16-bit range", "MAX_QUOTES 40000\n", 0, 200, 9000, "", "INVALID VALUE for MAX_QUOTES\n"},
        {"huge number", "MAX_QUOTES 99999999999999999999\n", 0, 200, 9000, "", "INVALID VALUE for MAX_QUOTES\n"},
        {"negative", "MAX_QUOTES -5\n", 0, -5, 9000, "", ""},
        {"unsigned up to 65535", "SYMBOL_TABLE_SIZE 65535\n", 0, 200, 65535, "", ""},
        {"unsigned refuses a sign", "SYMBOL_TABLE_SIZE -1\n", 0, 200, 9000, "", "INVALID VALUE for SYMBOL_TABLE_SIZE\n"},
        {"directory of 44 characters", "MSP_DATA_DIR0 " + std::string(44, 'd') + "\n", 0, 200, 9000,
         std::string(44, 'd'), ""},
        {"directory of 255 characters", "\tMSP_DATA_DIR0 = " + longest_dir + " \n", 0, 200, 9000, longest_dir, ""},
        {"directory of 256 characters", "MSP_DATA_DIR0 " + longest_dir + "d\n", 0, 200, 9000, "",
         "INVALID VALUE for MSP_DATA_DIR0: longer than 255 characters\n"},
        {"output file too long", "ASCII_OUTPUT_FILE " + std::string(80, 'f') + "\n", 0, 200, 9000, "",
         "INVALID VALUE for ASCII_OUTPUT_FILE: longer than 79 characters\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Values set by one case would otherwise pass for the defaults of the next.
        config = {};
        reports.clear();
        // The result says only that the file could be read; bad lines do not change it.
        EXPECT_EQ(read_text(c.text), 1);
        EXPECT_EQ(config.DATA_FORMAT, c.data_format);
        EXPECT_EQ(config.MAX_QUOTES, c.max_quotes);
        EXPECT_EQ(config.SYMBOL_TABLE_SIZE, c.symbols);
        EXPECT_EQ(std::string(config.MSP_DATA_DIR[0]), c.dir0);
        EXPECT_EQ(reports, c.messages);
        // Both cases that name an output file are refused, so the field never changes.
        EXPECT_STREQ(config.ASCII_OUTPUT_FILE, "");
    }
}

TEST_F(ConfigTest, LongLinesAreReadInPieces)
{
    // 511 characters, then the rest of the line as a line of its own.
    std::string line = "MAX_QUOTES 7" + std::string(499, ' ') + "QUIET_LEVEL 3\n";
    EXPECT_EQ(read_text(line), 1);
    EXPECT_EQ(config.MAX_QUOTES, 7);
    EXPECT_EQ(config.QUIET_LEVEL, 3);
    EXPECT_EQ(reports, "");
}

TEST_F(ConfigTest, BinaryJunkOnlyDrawsComplaints)
{
    std::string junk;
    // 7919 is odd, so any 256 consecutive steps produce every byte value once, zero bytes and line
    // feeds included. The junk is the same on every run.
    for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 7919) % 256);
    EXPECT_EQ(read_text(junk), 1);
    EXPECT_EQ(config.MAX_QUOTES, 200);
    EXPECT_NE(reports.find("INVALID KEYWORD"), std::string::npos);
}

TEST_F(ConfigTest, MissingFileKeepsDefaults)
{
    // A missing file gives 0 and no message, so a caller can tell it from a file with bad lines,
    // which gives 1.
    EXPECT_EQ(read_config((dir / "none.cnf").c_str(), config_table, collect), 0);
    EXPECT_EQ(config.MAX_QUOTES, 200);
    EXPECT_EQ(config.SYMBOL_TABLE_SIZE, 9000);
    EXPECT_EQ(reports, "");
}

TEST_F(ConfigTest, WritesDefaultsAndOneDirectory)
{
    std::snprintf(config.MSP_DATA_DIR[0], sizeof config.MSP_DATA_DIR[0], "C:\\DATA");
    ASSERT_EQ(write_config(path.c_str(), config_table), 0);
    // The four numbers are written even at their defaults, text settings only where they hold
    // something. The leading tab and the blank before each line feed must be accepted by the
    // reader, as the second half checks.
    EXPECT_EQ(read_file(path),
              "\tDATA_FORMAT = 0 \n\tQUIET_LEVEL = 0 \n\tMAX_QUOTES = 200 \n"
              "\tSYMBOL_TABLE_SIZE = 9000 \n\tMSP_DATA_DIR0 = C:\\DATA \n");
    config = {};
    EXPECT_EQ(read_config(path.c_str(), config_table, collect), 1);
    EXPECT_STREQ(config.MSP_DATA_DIR[0], "C:\\DATA");
    EXPECT_EQ(reports, "");
}

TEST_F(ConfigTest, LongestDirectoriesAreWrittenAndReadBack)
{
    std::string longest = "/" + std::string(254, 'x');
    for (int slot = 0; slot < 5; ++slot) {
        // A digit of its own makes each slot's value differ at the same length, so slots that were
        // mixed up would show.
        longest[1] = static_cast<char>('0' + slot);
        std::snprintf(config.MSP_DATA_DIR[slot], sizeof config.MSP_DATA_DIR[slot], "%s", longest.c_str());
    }
    // Such a line has 274 characters with its line feed, so the reader gets it in one piece of at
    // most 511.
    ASSERT_EQ(write_config(path.c_str(), config_table), 0);
    // The copy has to be taken before config is reset for reading.
    Config written = config;
    config = {};
    EXPECT_EQ(read_config(path.c_str(), config_table, collect), 1);
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_STREQ(config.MSP_DATA_DIR[slot], written.MSP_DATA_DIR[slot]);
    EXPECT_EQ(reports, "");
}

TEST_F(ConfigTest, WritesFourLinesWithoutTextValues)
{
    // A value of blanks counts as no value, so no ASCII_OUTPUT_FILE line is expected.
    std::snprintf(config.ASCII_OUTPUT_FILE, sizeof config.ASCII_OUTPUT_FILE, "   ");
    // Printed as a signed 16-bit number this would come out as -536.
    config.SYMBOL_TABLE_SIZE = 65000;
    ASSERT_EQ(write_config(path.c_str(), config_table), 0);
    EXPECT_EQ(read_file(path), "\tDATA_FORMAT = 0 \n\tQUIET_LEVEL = 0 \n\tMAX_QUOTES = 200 \n\tSYMBOL_TABLE_SIZE = 65000 \n");
}

TEST_F(ConfigTest, WriteIntoAMissingDirectoryFails)
{
    EXPECT_EQ(write_config((dir / "none" / "kel.cnf").c_str(), config_table), -1);
}

TEST_F(ConfigTest, FailedWriteKeepsTheOldFile)
{
    std::ofstream(path) << "MAX_QUOTES 5\n";
    chmod(dir.c_str(), 0500);   // no new file can be made beside it
    // Some accounts may write whatever the mode says, and the failure could not be provoked there.
    // The mode is restored before the skip so that TearDown can remove the directory.
    if (access(dir.c_str(), W_OK) == 0) {
        chmod(dir.c_str(), 0700);
        GTEST_SKIP() << "running with rights that ignore directory permissions";
    }
    // The old file itself is still writable, so a writer that overwrote it in place would succeed.
    // The expected -1 shows that a new file is made beside it first. A non-fatal check lets the
    // chmod below run in either case.
    EXPECT_EQ(write_config(path.c_str(), config_table), -1);
    chmod(dir.c_str(), 0700);
    EXPECT_EQ(read_file(path), "MAX_QUOTES 5\n");
}

TEST_F(ConfigTest, FindIgnoresCaseAndTakesTheFirstMatch)
{
    // Position 8 ties this test to the order of config_table; an entry inserted ahead of it moves
    // the number.
    EXPECT_EQ(find_config_entry(config_table, "msp_data_dir3"), &config_table[8]);
    // The whole name has to match: neither a shortened key nor one with an extra letter is found.
    EXPECT_EQ(find_config_entry(config_table, "MSP_DATA_DIR"), nullptr);
    EXPECT_EQ(find_config_entry(config_table, "MAX_QUOTESX"), nullptr);
}

}  // namespace
