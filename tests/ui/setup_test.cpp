// The configuration screen: validation, F3 writing kel.cnf, Esc reading it back.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "pml/datasource.h"
#include "shell/startup.h"
#include "ui/mainmenu.h"
#include "ui/menu_fixture.h"
#include "ui/setup.h"

namespace {

class SetupTest : public MenuScreen {
protected:
    std::string metastock, chartpro, empty;
    void SetUp() override
    {
        MenuScreen::SetUp();
        // One test sets this flag to make QUIET_LEVEL hold over kel.cnf, so it starts out false
        // here.
        shell.diagnostics = false;
        metastock = (dir / "ms").string();
        chartpro = (dir / "cp").string();
        empty = (dir / "none").string();
        // The names vary in case on purpose: "master" here against the "MASTER" written by
        // directory_of_length(), and "abc.Csv" for CSV. Recognising the format must not depend on
        // case.
        touch(dir / "ms" / "master");
        touch(dir / "cp" / "ABC.PRO");
        touch(dir / "csv" / "abc.Csv");
        std::filesystem::create_directories(empty);
    }
    // Types `text` over the field the cursor is in.
    static std::string typed(const std::string& text) { return "CtrlEnd \"" + text + "\""; }
};

TEST_F(SetupTest, DirectoryFormats)
{
    // The expected formats are 0 for MetaStock, 1 for ChartPro and 2 for CSV. An existing
    // directory without data and a directory that does not exist both give -1.
    struct Case {
        std::string dir;
        int format;
    } cases[] = {{metastock, 0}, {chartpro, 1}, {(dir / "csv").string(), 2}, {empty, -1}, {(dir / "missing").string(), -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        EXPECT_EQ(directory_format(c.dir.c_str()), c.format);
    }
}

TEST_F(SetupTest, DefaultsShownRightAlignedAndKeyLineBlinksWithoutKelCnf)
{
    // No keys are scripted, so the screen is drawn, asks for its first key and throws. What is
    // left on the screen is the untouched form.
    EXPECT_THROW(config_screen(), KeyScriptExhausted);
    EXPECT_TRUE(on_screen("KEL Configuration and Setup"));
    EXPECT_EQ(glyphs(13, 7, 17), "Symbol Table Size");
    // The number fields are five cells wide, so 9000 is preceded by one blank and 200 by two.
    EXPECT_EQ(glyphs(13, 26, 5), " 9000");
    EXPECT_EQ(glyphs(13, 52, 5), "  200");
    EXPECT_EQ(glyphs(6, 7, 18), "1st DATA DIRECTORY");
    EXPECT_EQ(attr_at(6, 26), 0x3F) << "the first field is active";
    EXPECT_EQ(attr_at(7, 26), 0x0F);
    // 0xCF has the blink bit 0x80 set over 0x4F, which is how the missing kel.cnf shows on the key
    // line.
    EXPECT_EQ(attr_at(24, 1), 0xCF);
}

TEST_F(SetupTest, F3WritesKelCnfAndSelectsTheFormat)
{
    // Up from the first field wraps round to the last one, Quotes per Symbol, so 300 lands in
    // MAX_QUOTES. F3 is pressed while the cursor is still in that field, so saving must also take
    // in a field that was not left with Enter.
    keys((typed(chartpro) + " Up " + typed("300") + " F3").c_str());
    config_screen();
    EXPECT_STREQ(config.MSP_DATA_DIR[0], chartpro.c_str());
    EXPECT_EQ(config.DATA_FORMAT, 1);
    EXPECT_EQ(config.MAX_QUOTES, 300);
    std::string cnf = read_file(dir / "kel.cnf");
    EXPECT_NE(cnf.find("MAX_QUOTES = 300"), std::string::npos) << cnf;
    EXPECT_NE(cnf.find("MSP_DATA_DIR0 = " + chartpro), std::string::npos) << cnf;
    EXPECT_NE(cnf.find("DATA_FORMAT = 1"), std::string::npos) << cnf;
    EXPECT_EQ(win_active(), 0);
}

TEST_F(SetupTest, EscReadsKelCnfBack)
{
    // This file has no DATA_FORMAT line, so the format expected below can only come from the
    // directory it names. The lines also lack the "=" that F3 writes; both spellings have to be
    // readable.
    touch(dir / "kel.cnf", "MSP_DATA_DIR0 " + metastock + "\nMAX_QUOTES 250\n");
    // Enter moves from field 1 to field 2 and five Downs reach field 7, Quotes per Symbol. Both
    // edits are therefore accepted by their fields before Esc discards them.
    keys((typed(chartpro) + " Enter Down Down Down Down Down " + typed("400") + " Enter Esc").c_str());
    config_screen();
    EXPECT_STREQ(config.MSP_DATA_DIR[0], metastock.c_str());
    EXPECT_EQ(config.MAX_QUOTES, 250);
    EXPECT_EQ(config.DATA_FORMAT, 0) << "the format follows the file again";
    EXPECT_EQ(read_file(dir / "kel.cnf"), "MSP_DATA_DIR0 " + metastock + "\nMAX_QUOTES 250\n");
}

TEST_F(SetupTest, ComplaintsAboutKelCnfShowInTheErrorBox)
{
    // Nothing is written past the full screen: each complaint of a read waits in the error box.
    touch(dir / "kel.cnf", "FOO 1\nMAX_QUOTES 250\n");
    testing::internal::CaptureStdout();
    keys("Space Esc Space");   // the box of the first read, the form, the box of the read after Esc
    config_screen();
    EXPECT_EQ(config.MAX_QUOTES, 250);
    EXPECT_EQ(win_active(), 0);

    // The script is used up by now, so this second call stops at the box of its first read. That
    // keeps the complaint on the screen for the checks below, and the stdout capture covers both
    // calls.
    EXPECT_THROW(config_screen(), KeyScriptExhausted);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(on_screen("[ Error ]"));
    EXPECT_TRUE(on_screen("INVALID KEYWORD 'FOO'"));
}

TEST_F(SetupTest, EscPutsBackSettingsTheFileDoesNotHold)
{
    // There is no kel.cnf in this test, so reading the file back cannot restore the second
    // directory. Esc has to return to the values that were in force when the screen opened.
    std::strcpy(config.MSP_DATA_DIR[1], metastock.c_str());
    config.QUIET_LEVEL = 2;
    shell.diagnostics = true;
    keys((std::string("Down ") + typed("") + " Enter Esc").c_str());
    config_screen();
    EXPECT_STREQ(config.MSP_DATA_DIR[1], metastock.c_str());
    EXPECT_EQ(config.QUIET_LEVEL, 2) << "-d holds over kel.cnf";
}

TEST_F(SetupTest, EscPutsTheDataSourceBack)
{
    // A directory of the other format typed and left (so that its check
    // switches the format), then Esc: the data source in force before is
    // back, with or without kel.cnf.
    struct Case {
        const char* name;
        int16_t format;
        std::string in_force, file, typed;
    } cases[] = {
        {"MetaStock, kel.cnf", 0, metastock, "MSP_DATA_DIR0 " + metastock + "\nDATA_FORMAT 0\n", chartpro},
        {"ChartPro, kel.cnf", 1, chartpro, "MSP_DATA_DIR0 " + chartpro + "\nDATA_FORMAT 1\n", metastock},
        {"ChartPro, no kel.cnf", 1, chartpro, "", metastock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "kel.cnf");
        if (!c.file.empty()) touch(dir / "kel.cnf", c.file);
        // Both runs of a case need the same starting point, because the first one ends with the
        // format switched and the typed directory in config.
        auto put_in_force = [&c] {
            config = {};
            config.DATA_FORMAT = c.format;
            std::strcpy(config.MSP_DATA_DIR[0], c.in_force.c_str());
            select_data_source(c.format);
        };
        // The other format is selected first just to keep a copy of its data source. The assertion
        // that the two differ gives the final comparison its meaning: if they were equal, a switch
        // that was not undone would go unnoticed.
        select_data_source(static_cast<int16_t>(1 - c.format));
        DataSource other = data_source;
        put_in_force();
        DataSource before = data_source;
        ASSERT_NE(before.open_directory, other.open_directory);

        // The typed directory passes its check, which switches the format.
        keys((typed(c.typed) + " Enter").c_str());
        EXPECT_THROW(config_screen(), KeyScriptExhausted);
        EXPECT_EQ(config.DATA_FORMAT, 1 - c.format);
        EXPECT_FALSE(on_screen("[ Error ]"));
        while (win_active()) win_close();

        put_in_force();
        // Enter runs the check and moves to the second field, and Up returns to the first, so Esc
        // comes after the format has already been switched.
        keys((typed(c.typed) + " Enter Up Esc").c_str());
        config_screen();
        EXPECT_EQ(config.DATA_FORMAT, c.format);
        EXPECT_STREQ(config.MSP_DATA_DIR[0], c.in_force.c_str());
        EXPECT_EQ(data_source.open_directory, before.open_directory);
        EXPECT_EQ(data_source.read_quote, before.read_quote);
    }
}

TEST_F(SetupTest, ValidationKeepsTheCursorInTheField)
{
    // The numbers sit just below their limits: 4000 where 4001 is the least, and 1 where 2 is. The
    // two mixed-format cases need a valid first directory, since the second is compared with it.
    struct Case {
        std::string script;
        const char* message;
    } cases[] = {
        {typed(empty) + " Enter", "is not a valid data directory"},
        {typed(metastock + " x") + " Enter", "holds a blank"},
        {typed(metastock) + " Down " + typed(chartpro) + " Enter", "holds ChartPro data, the other directories MetaStock"},
        {typed(metastock) + " Down " + typed((dir / "csv").string()) + " Enter", "holds CSV data, the other directories MetaStock"},
        {"Down Down Down Down Down " + typed("4000") + " Enter", "Symbol Table Size must be 4001 to 65535"},
        {"Up " + typed("1") + " Enter", "Quotes per Symbol must be 2 to 32767"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        keys(c.script.c_str());
        EXPECT_THROW(config_screen(), KeyScriptExhausted);
        EXPECT_TRUE(on_screen(c.message)) << screen_text();
        EXPECT_TRUE(on_screen("[ Error ]"));
        while (win_active()) win_close();
    }
    // After the error box the field can be corrected, then F3 saves.
    keys((typed(empty) + " Enter x " + typed(metastock) + " F3").c_str());
    // The "x" in this script is used up by closing the error box. The new path is then typed
    // without moving, so it reaches the first directory only if the cursor stayed there.
    config_screen();
    EXPECT_STREQ(config.MSP_DATA_DIR[0], metastock.c_str());
    EXPECT_EQ(config.DATA_FORMAT, 0);
}

// A MetaStock directory whose path has `length` characters.
std::string directory_of_length(const std::filesystem::path& base, size_t length)
{
    // The base plus 101 characters must be shorter than `length`; otherwise the resize below would
    // cut into this path instead of leaving it as it is.
    std::string path = base.string() + "/" + std::string(100, 'a');
    // The loop stops at length - 1 characters, 254 for a path of 255. A slash goes in whenever the
    // size is a multiple of 101, for example at 202, which keeps single directory names short
    // enough to create. The closing 'z' brings the path to its exact length and keeps it from
    // ending in a slash.
    while (path.size() + 2 <= length)
        path += path.size() % 101 == 0 ? '/' : 'b';
    path.resize(length - 1, 'c');
    path += 'z';
    std::filesystem::create_directories(path);
    std::ofstream(path + "/MASTER") << "";
    return path;
}

TEST_F(SetupTest, DirectoriesOfUpTo255CharactersScrollInTheirField)
{
    const std::string longest = directory_of_length(dir, 255);
    ASSERT_EQ(longest.size(), 255u);
    // The field has 43 columns and the "«" mark takes one, so 42 characters of the path show:
    // those from index 255 - 42 = 213 on.
    keys(typed(longest).c_str());
    EXPECT_THROW(config_screen(), KeyScriptExhausted);
    // The field (screen row 6, columns 26 to 68) shows the end of the path, the cursor on its last character.
    EXPECT_EQ(glyphs(6, 26, 43), "«" + longest.substr(255 - 42));
    EXPECT_EQ(glyphs(6, 69, 1), " ");
    while (win_active()) win_close();

    keys((typed(longest) + " Home").c_str());
    EXPECT_THROW(config_screen(), KeyScriptExhausted);
    EXPECT_EQ(glyphs(6, 26, 43), longest.substr(0, 42) + "»");
    while (win_active()) win_close();

    // A 256th character is refused: the field holds 255.
    keys((typed(longest + "9") + " F3").c_str());
    config_screen();
    EXPECT_EQ(config.MSP_DATA_DIR[0], longest);
    EXPECT_EQ(config.DATA_FORMAT, 0);
    std::string cnf = read_file(dir / "kel.cnf");
    // The whole line is compared, from the tab to the blank before the newline, so a path cut
    // short in the file would fail here.
    EXPECT_NE(cnf.find("\tMSP_DATA_DIR0 = " + longest + " \n"), std::string::npos) << cnf;

    // Shown from kel.cnf when the screen opens again, and kept by Esc.
    keys("Esc");
    // Clearing config means the long path can only come back from kel.cnf.
    config = {};
    config_screen();
    EXPECT_EQ(config.MSP_DATA_DIR[0], longest);
}

TEST_F(SetupTest, RefusalsOfLongDirectoriesKeepTheirEnd)
{
    // The paths are 202 and 255 characters long. The messages keep 42 and 41 characters of them,
    // because the wording around the path differs in length; both messages come to 76 characters.
    const std::string with_blank = directory_of_length(dir, 200) + " x";
    const std::string missing = directory_of_length(dir, 250) + "/none";
    struct Case {
        std::string typed;
        std::string message;
    } cases[] = {
        {with_blank, "Data directory '..." + with_blank.substr(with_blank.size() - 42) + "' holds a blank"},
        {missing, "'..." + missing.substr(missing.size() - 41) + "' is not a valid data directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        keys((typed(c.typed) + " Enter").c_str());
        EXPECT_THROW(config_screen(), KeyScriptExhausted);
        EXPECT_TRUE(on_screen(c.message)) << screen_text();
        while (win_active()) win_close();
    }
}

TEST_F(SetupTest, FormRestartsOnEnterAtTheLastField)
{
    // Seven Enters pass every field; the form starts again at the first.
    keys("Enter Enter Enter Enter Enter Enter Enter");
    EXPECT_THROW(config_screen(), KeyScriptExhausted);
    EXPECT_EQ(attr_at(6, 26), 0x3F) << "the first field is active again";
    EXPECT_EQ(attr_at(13, 52), 0x0F);
}

TEST_F(SetupTest, COpensTheConfigurationScreenFromTheMenu)
{
    setup_main_screen(true);
    // The key is pushed directly and no script follows, so the exception comes from the
    // configuration screen waiting for its first key, not from the menu.
    key_push(0x2E63);
    EXPECT_THROW(run_main_menu(), KeyScriptExhausted);
    EXPECT_TRUE(on_screen("KEL Configuration and Setup"));
    EXPECT_EQ(glyphs(24, 0, 80).find("[F3]=Save") != std::string::npos, true);
}

}  // namespace
