// The ticker list editor driven through the memory backend: new lists,
// changing a list, the marks of the selection screen and its colours.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/config.h"
#include "common/files.h"
#include "pml/datasource.h"
#include "pml/tickers.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "toolkit/tk_fixture.h"
#include "ui/ticklist.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

// A MetaStock MASTER index naming `symbols` (the editor reads no quotes).
void write_master(const fs::path& dir, const Strings& symbols)
{
    fs::create_directories(dir);
    // The index is made of 53-byte records: a header, then one for each symbol. Three symbols give
    // 53 * 4 = 212 bytes, and what is not set below stays zero.
    std::vector<unsigned char> bytes(53 * (symbols.size() + 1), 0);
    // The count is stored in a single byte, at offset 0 and again at offset 2, so a list may hold
    // at most 255 symbols.
    bytes[0] = static_cast<unsigned char>(symbols.size());
    bytes[2] = static_cast<unsigned char>(symbols.size());
    for (size_t k = 0; k < symbols.size(); ++k) {
        unsigned char* r = bytes.data() + 53 * (k + 1);
        r[0] = static_cast<unsigned char>(k + 1);
        r[3] = 28;
        r[4] = 7;
        // The text fields are padded with blanks, 16 bytes here and 15 at offset 36. The copies do
        // not check lengths, so a symbol may have at most 15 characters.
        std::memset(r + 7, ' ', 16);
        std::memcpy(r + 7, symbols[k].data(), symbols[k].size());
        r[33] = 'D';
        std::memset(r + 36, ' ', 15);
        std::memcpy(r + 36, symbols[k].data(), symbols[k].size());
    }
    std::ofstream(dir / "MASTER", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           static_cast<std::streamsize>(bytes.size()));
}

// Gives the tests a private working directory and two MetaStock directories with five entries
// between them, and resets the global state the editor uses: config, ticker list, key bindings and
// mouse buttons. The tests script keys, run the editor and then look at the screen or at the list
// files.
class TickerEditor : public MemoryScreen {
protected:
    // `temp` must be declared before `dir`, which is initialised from it.
    TempDir temp;
    fs::path dir = temp.path();
    fs::path old_cwd;
    void SetUp() override
    {
        MemoryScreen::SetUp();
        unbind_all_keys();
        mouse_buttons_default();
        select_data_source(0);
        config = Config{};
        ticklist = TickList{};
        release_ticker_list();
        old_cwd = fs::current_path();
        fs::create_directories(dir / "work");
        // The editor writes its lists under bare names, so the current directory decides where
        // they land. The work directory keeps them apart from the data directories.
        fs::current_path(dir / "work");
        // ABC lives in both directories.
        write_master(dir / "one", {"ZZZ", "ABC", "MID"});
        // The symbols are out of order in both indexes, while the lists expected below are sorted
        // across the two directories: ABC, ABC, MID, XYZ, ZZZ.
        write_master(dir / "two", {"XYZ", "ABC"});
        std::strcpy(config.MSP_DATA_DIR[0], (dir / "one").c_str());
        // Slot 1 stays empty between the two directories, so loading must carry on past a gap.
        std::strcpy(config.MSP_DATA_DIR[2], (dir / "two").c_str());
    }
    void TearDown() override
    {
        unbind_all_keys();
        mouse_buttons_default();
        release_ticker_list();
        config = Config{};
        // TearDown runs before the members are destroyed, so the process has left the temporary
        // directory by the time `temp` goes away.
        fs::current_path(old_cwd);
        MemoryScreen::TearDown();
    }
};

TEST_F(TickerEditor, NewListWritesTheMarkedSymbols)
{
    struct Case {
        const char* keys;   // in the selection screen
        const char* written;
    };
    // Symbols are written in the order of the list, not in the order of marking. In the last case
    // the bar goes down three to XYZ, marks it, goes up two to the second ABC and marks that; ABC
    // still comes first in the file. Space toggles a mark and leaves the bar in place, which is
    // why Space, Down, Space marks both ABC entries.
    const Case cases[] = {
        {"F9 F3", "ABC\nABC\nMID\nXYZ\nZZZ\n"},
        {"Esc", ""},                              // a new list is written all the same
        {"Space F3", "ABC\n"},
        {"Down Space Esc", "ABC\n"},              // Esc on a new list still saves the marks
        {"Space Down Space F3", "ABC\nABC\n"},
        {"F9 F8 F3", ""},
        {"F9 Space F3", "ABC\nMID\nXYZ\nZZZ\n"},  // F9 ends on the first entry
        {"End Space Enter Space F3", ""},         // Enter keeps the bar where it is
        {"Down Down Down Space Up Up Space F3", "ABC\nXYZ\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Each case needs a fresh name, since a name that exists would be asked for again. The
        // name is typed without an extension and the editor adds .TCK.
        std::string name = "L" + std::to_string(n++);
        keys(("\"" + name + "\" Enter " + c.keys).c_str());
        new_ticker_list();
        EXPECT_EQ(read_file(name + ".TCK"), c.written);
        EXPECT_EQ(ticker_store.count, 0) << "the store is released";
        EXPECT_EQ(win_active(), 0) << "every window is closed";
    }
}

TEST_F(TickerEditor, NameThatExistsIsAskedAgain)
{
    std::ofstream("OLD.TCK") << "MID\n";
    keys("\"OLD\" Enter");
    // The script ends right after Enter, so the notice and the name window behind it both stay up
    // to be checked.
    EXPECT_THROW(new_ticker_list(), KeyScriptExhausted);
    EXPECT_TRUE(on_screen("'OLD.TCK' already exists.")) << screen_text();
    EXPECT_TRUE(on_screen("Create New Ticker List"));

    while (win_active() != 0) win_close();
    // A name differing only in case counts as existing; an extension typed
    // by the user is kept.
    keys("\"old\" Enter Space \"NEW.LST\" Enter F9 F3");
    // Here Space closes the notice about "old", and the next name goes into the same window
    // without starting over.
    new_ticker_list();
    EXPECT_EQ(read_file("OLD.TCK"), "MID\n");
    EXPECT_EQ(read_file("NEW.LST"), "ABC\nABC\nMID\nXYZ\nZZZ\n");
    // On a file system that tells case apart, this shows that the refused name was not created
    // beside OLD.TCK.
    EXPECT_FALSE(fs::exists("old.TCK"));

    // Esc in the name window gives up before there is a list to write.
    keys("Esc");
    new_ticker_list();
    EXPECT_EQ(win_active(), 0);
}

TEST_F(TickerEditor, ModifyWritesOnlyOnF3)
{
    struct Case {
        const char* keys;
        const char* written;
    };
    // NOPE is in no directory: any save drops it.  MID is marked at the start.
    const Case cases[] = {
        {"Esc", "MID\nNOPE\n"},
        {"F9 Esc", "MID\nNOPE\n"},
        {"F3", "MID\n"},
        {"F9 F3", "ABC\nABC\nMID\nXYZ\nZZZ\n"},
        {"Down Down Space F3", ""},
        {"Space F3", "ABC\nMID\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // The file is written again for each case, because a case that saves leaves different
        // contents behind.
        std::ofstream("LIST.TCK") << "MID\nNOPE\n";
        // The file pick lists "<parent>" and LIST.TCK.
        keys((std::string("End Enter ") + c.keys).c_str());
        modify_ticker_list();
        EXPECT_EQ(read_file("LIST.TCK"), c.written);
        EXPECT_EQ(win_active(), 0);
    }
    // Esc in the file pick changes nothing.
    keys("Esc");
    modify_ticker_list();
    // What is expected is the result of the last case above, "Space F3", not the text the cases
    // start from.
    EXPECT_EQ(read_file("LIST.TCK"), "ABC\nMID\n");
}

TEST_F(TickerEditor, SelectionScreenColoursTitlesAndKeys)
{
    // These keys put three states on neighbouring rows: the first ABC marked on row 4, the bar on
    // the second ABC on row 5, and MID untouched on row 6.
    keys("\"SHOWN\" Enter Space Down");
    EXPECT_THROW(new_ticker_list(), KeyScriptExhausted);
    // Entries start inside the double border at row 4, column 4.
    EXPECT_EQ(glyphs(4, 5, 3), "ABC");
    EXPECT_EQ(attr_at(4, 4), 0x1E) << "selected";
    EXPECT_EQ(attr_at(5, 4), 0x74) << "under the bar";
    EXPECT_EQ(attr_at(6, 4), 0x17) << "not selected";
    EXPECT_EQ(glyphs(6, 5, 3), "MID");
    EXPECT_EQ(glyphs(3, 3, 1), "╔");
    std::string top = glyphs(3, 3, 75);
    // The border characters take several bytes each, so `at` is a byte offset and not a column. It
    // can tell that the title is there, but not where.
    size_t at = top.find("TICKER List Selection Menu");
    ASSERT_NE(at, std::string::npos) << top;
    // The title has 26 characters, so centring puts it (72 - 26) / 2 = 23 cells after column 3 +
    // 1, which is column 27.
    EXPECT_EQ(attr_at(3, 3 + 24), 0x1E);
    std::string bottom = glyphs(20, 3, 75);
    EXPECT_NE(bottom.find("SHOWN.TCK"), std::string::npos) << bottom;
    // "SHOWN.TCK" (9 characters) starts (72 - 9) / 2 = 31 cells after the corner's column + 1.
    EXPECT_EQ(glyphs(20, 3 + 1 + 31, 9), "SHOWN.TCK");
    EXPECT_EQ(attr_at(20, 3 + 1 + 31), 0x1E);
    EXPECT_EQ(attr_at(21, 79), 7) << "the shadow";
    std::string key_line = glyphs(24, 0, 80);
    EXPECT_EQ(key_line.find("[F1]=Help"), 3u) << key_line;   // "░" is three bytes
    for (const char* label : {"[F3]=Save", "[F8]=Unselect ALL", "[F9]=Select ALL", "[ESC]=Quit"})
        EXPECT_NE(key_line.find(label), std::string::npos) << label;
    // The exception left the selection screen open, so its own mouse mapping is still in force:
    // the first button gives Space here, where the default is Enter.
    EXPECT_EQ(mouse_button_key(0), KEY_SPACE);
    EXPECT_EQ(mouse_button_key(1), KEY_ESC);
    EXPECT_EQ(mouse_button_key(2), KEY_F1);
}

TEST_F(TickerEditor, UnderMonochromeTheBarAndTheMarksShow)
{
    toolkit.video.monochrome = true;
    // Without colours, bold stands for a mark and reverse for the bar. The two are independent, so
    // the bar on a marked entry shows both.
    struct Case {
        const char* what;
        const char* keys;
        int row;
        bool reverse, bold;
    } cases[] = {
        {"a marked entry", "\"M\" Enter Space Down", 4, false, true},
        {"the bar", "\"M\" Enter Space Down", 5, true, false},
        {"an entry neither marked nor under the bar", "\"M\" Enter Space Down", 6, false, false},
        {"the bar on a marked entry", "\"M\" Enter Space", 4, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The name "M" can be used again in every case because the run is cut off before anything
        // is saved.
        keys(c.keys);
        EXPECT_THROW(new_ticker_list(), KeyScriptExhausted);
        EXPECT_EQ(mono_at(c.row, 5).reverse, c.reverse);
        EXPECT_EQ(mono_at(c.row, 5).bold, c.bold);
        while (win_active() != 0) win_close();
        // The exception skipped the editor's own release of the list, so it is done here before
        // the next case loads it again.
        release_ticker_list();
    }
    keys("");
    EXPECT_THROW(ticker_menu(), KeyScriptExhausted);
    EXPECT_TRUE(mono_at(12, 40).reverse) << "the menu's bar";
    EXPECT_FALSE(mono_at(14, 40).reverse);
}

TEST_F(TickerEditor, BindingsAndMouseAreGivenBack)
{
    keys("\"B\" Enter F3");
    new_ticker_list();
    // After a normal return the first button gives Enter again, not the Space of the selection
    // screen.
    EXPECT_EQ(mouse_button_key(0), KEY_ENTER);
    EXPECT_EQ(mouse_button_key(1), KEY_ESC);
    EXPECT_EQ(mouse_button_key(2), KEY_F1);
    // Space and F9 are plain keys again: they reach the caller.
    keys("Space F9");
    EXPECT_EQ(toolkit_key(), KEY_SPACE);
    EXPECT_EQ(toolkit_key(), 0x4300);
}

TEST_F(TickerEditor, EmptyStoreAcceptsEscAndF3)
{
    // This undoes the directories set by the fixture, so the list has no entries. Moving, marking
    // and the two commands for the whole list must cope with that, and saving still creates an
    // empty file.
    config = Config{};   // no directory configured
    keys("\"E1\" Enter Space Enter Down F9 F8 F3");
    new_ticker_list();
    EXPECT_EQ(read_file("E1.TCK"), "");
    keys("\"E2\" Enter Esc");
    new_ticker_list();
    EXPECT_TRUE(fs::exists("E2.TCK"));
}

TEST_F(TickerEditor, MenuAndNameWindowPlacesAndColours)
{
    struct Case {
        const char* what;
        int row, col;
        int attr;
    };
    // With an empty script the menu is drawn and throws at its first key, so the bar is still on
    // the first item.
    keys("");
    EXPECT_THROW(ticker_menu(), KeyScriptExhausted);
    // The menu at rows 10-16, columns 25-55, its items inside at (1,4) and (3,4).
    EXPECT_EQ(glyphs(12, 30, 22), "New Ticker List       ");
    EXPECT_EQ(glyphs(14, 30, 22), "Modify Old Ticker List");
    EXPECT_NE(glyphs(10, 25, 31).find("Define or Modify Ticker List"), std::string::npos) << glyphs(10, 25, 31);
    const Case menu[] = {
        {"menu border", 16, 25, 0x1E},
        {"menu inside", 15, 40, 0x5F},
        {"the bar on the first item", 12, 40, 0x3F},
        {"the second item", 14, 40, 0x5F},
    };
    for (const Case& c : menu) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(attr_at(c.row, c.col), c.attr);
    }
    while (win_active() != 0) win_close();

    keys("");
    EXPECT_THROW(new_ticker_list(), KeyScriptExhausted);
    // The name window at rows 10-14, columns 10-70.
    EXPECT_NE(glyphs(10, 10, 61).find("Create New Ticker List"), std::string::npos) << glyphs(10, 10, 61);
    EXPECT_TRUE(on_screen("Enter Ticker File Name: "));
    const Case name[] = {
        {"name window border", 14, 10, 0x0E},
        {"name window inside", 13, 40, 0x5F},
    };
    for (const Case& c : name) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(attr_at(c.row, c.col), c.attr);
    }
}

TEST_F(TickerEditor, MenuRunsBothItemsUntilEsc)
{
    // "n" picks New Ticker List by its letter. After F3 has saved the list the menu is back, and
    // the final Esc is for the menu itself.
    keys("n \"M\" Enter F9 F3 Esc");
    ticker_menu();
    EXPECT_EQ(read_file("M.TCK"), "ABC\nABC\nMID\nXYZ\nZZZ\n");
    // The script stops inside the file pick, which now offers the M.TCK saved by the first run.
    keys("Down Enter");
    EXPECT_THROW(ticker_menu(), KeyScriptExhausted);
    EXPECT_TRUE(on_screen("M.TCK")) << "the modify item opened the file pick: " << screen_text();
}

}  // namespace
