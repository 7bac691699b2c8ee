// The script editor: the line list, loading and saving, and the editing loop
// driven through the memory backend with key scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "common/files.h"
#include "toolkit/screen.h"
#include "ui/editor.h"

namespace fs = std::filesystem;

namespace {

// Walks the circular list from the first line until it is back at the head. The head is a sentinel
// and not a line of the script, so its text is left out; an empty list gives an empty vector.
std::vector<std::string> list_texts()
{
    std::vector<std::string> out;
    for (Line* line = first_line(); line != lines_head(); line = line->next)
        out.push_back(line->text);
    return out;
}

// The line list and its memory limit are globals shared by the tests, so both are reset before and
// after each one. A test may lower the limit or leave lines behind without affecting the next.
class EditorFiles : public ::testing::Test {
protected:
    // Must stay above dir, because members are initialised in declaration order and dir takes its
    // value from temp.
    TempDir temp;
    fs::path dir = temp.path();
    void SetUp() override
    {
        clear_lines();
        lines.memory_limit = SIZE_MAX;
    }
    void TearDown() override
    {
        clear_lines();
        lines.memory_limit = SIZE_MAX;
    }
    std::string path(const char* name) const { return (dir / name).string(); }
};

TEST_F(EditorFiles, LineListOperations)
{
    // Inserting after the head puts the line at the front. "c" and then "b" both go in behind "a",
    // which gives a, b, c.
    Line* a = insert_line_after(lines_head(), "a");
    Line* c = insert_line_after(a, "c");
    Line* b = insert_line_after(a, "b");
    EXPECT_EQ(lines.count, 3);
    EXPECT_EQ(list_texts(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(lines_forward(a, 2), c);
    // Two steps from "a" reach "c"; a third would land on the head, which is not a line, so the
    // result is null. Walking back from "c" ends the same way.
    EXPECT_EQ(lines_forward(a, 3), nullptr);
    EXPECT_EQ(lines_back(c, 2), a);
    EXPECT_EQ(lines_back(c, 3), nullptr);

    // The checks go on with the returned pointer; b is not used again after the replacement.
    Line* b2 = replace_line(b, "B");
    EXPECT_EQ(b2->prev, a);
    EXPECT_EQ(b2->next, c);
    // Deleting returns the line before the deleted one: the head when the first line goes, and b2
    // when "c" goes.
    EXPECT_EQ(delete_line(a), lines_head());
    EXPECT_EQ(delete_line(c), b2);
    EXPECT_EQ(list_texts(), std::vector<std::string>{"B"});
    EXPECT_EQ(lines.count, 1);
    clear_lines();
    EXPECT_EQ(lines.count, 0);
    EXPECT_EQ(first_line(), lines_head());
}

TEST_F(EditorFiles, OutOfMemoryRefusesAndKeepsTheList)
{
    Line* a = insert_line_after(lines_head(), "abc");
    // Leaves two bytes to spare. A new "xyz" needs at least three, and growing "abc" to "abcdef"
    // needs three more, so both calls must fail without touching the list.
    lines.memory_limit = lines.memory_used + 2;
    EXPECT_EQ(insert_line_after(a, "xyz"), nullptr);
    EXPECT_EQ(replace_line(a, "abcdef"), nullptr);
    EXPECT_EQ(list_texts(), std::vector<std::string>{"abc"});
    EXPECT_EQ(lines.count, 1);
}

TEST_F(EditorFiles, LoadingKeepsLinesWholeAndExpandsTabs)
{
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> expected;
    };
    const std::string hundred(100, 'x');
    // A tab fills up to the next multiple of 4: at column 0 it becomes four blanks, after "12"
    // two, and after "abcd", which already ends on a stop, four again. A final line feed ends the
    // last line and does not start another, so "a\nb" and "a\nb\n" load alike.
    const Case cases[] = {
        {"empty file", "", {}},
        {"one empty line", "\n", {""}},
        {"no final line feed", "a\nb", {"a", "b"}},
        {"CR LF ends", "a\r\nb\r\n", {"a", "b"}},
        {"tabs to 4-column stops", "\tx\n12\ty\nabcd\tz\n", {"    x", "12  y", "abcd    z"}},
        {"a 100-character line", hundred + "\n", {hundred}},
        {"high bytes kept", "\xb0\x01\xff\n", {"\xb0\x01\xff"}},
    };
    // The list is not cleared between cases, so each load has to replace what the case before it
    // left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "s.kel", c.file);
        std::string error;
        ASSERT_EQ(load_script_lines(path("s.kel").c_str(), &error), 0) << error;
        EXPECT_EQ(list_texts(), c.expected);
        EXPECT_EQ(lines.count, c.expected.size());
    }
}

TEST_F(EditorFiles, LoadingThousandsOfLines)
{
    std::string text;
    for (int i = 0; i < 5000; i++)
        text += "line " + std::to_string(i) + "\n";
    write_file(dir / "big.kel", text);
    std::string error;
    ASSERT_EQ(load_script_lines(path("big.kel").c_str(), &error), 0);
    EXPECT_EQ(lines.count, 5000);
    // The list is circular, so the line before the head is the last one.
    EXPECT_EQ(lines_head()->prev->text, "line 4999");
    ASSERT_EQ(save_script_lines(path("big.kel").c_str(), &error), 0);
    EXPECT_EQ(read_file(dir / "big.kel"), text);
}

TEST_F(EditorFiles, LoadingRefusals)
{
    std::string error;
    // A missing file is no error: loading succeeds with an empty list, which lets the editor start
    // a new script under that name.
    EXPECT_EQ(load_script_lines(path("missing.kel").c_str(), &error), 0);
    EXPECT_EQ(lines.count, 0);

    // The length is given because a string built from the bare literal would stop at the NUL byte,
    // and that byte is what makes the loader refuse the file.
    write_file(dir / "bin.kel", std::string("ab\0cd\n", 6));
    EXPECT_EQ(load_script_lines(path("bin.kel").c_str(), &error), -1);
    EXPECT_NE(error.find("not a text file"), std::string::npos) << error;
    EXPECT_EQ(lines.count, 0);

    EXPECT_EQ(load_script_lines(dir.c_str(), &error), -1);
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;

    std::string many;
    // Goes past the limit on the number of lines. The count of 0 below shows that lines read
    // before the refusal are not kept.
    for (int i = 0; i < 70000; i++)
        many += "x\n";
    write_file(dir / "many.kel", many);
    EXPECT_EQ(load_script_lines(path("many.kel").c_str(), &error), -1);
    EXPECT_NE(error.find("too many lines"), std::string::npos) << error;
    EXPECT_EQ(lines.count, 0);

    // One 50-character line cannot fit in 10 bytes. The limit is lifted again afterwards so that
    // the permission check below fails for its own reason and not for memory.
    lines.memory_limit = 10;
    write_file(dir / "long.kel", std::string(50, 'x') + "\n");
    EXPECT_EQ(load_script_lines(path("long.kel").c_str(), &error), -1);
    EXPECT_NE(error.find("memory"), std::string::npos) << error;
    lines.memory_limit = SIZE_MAX;

    // Root can read a file whatever its mode bits say, so this refusal can only be seen by other
    // users.
    if (geteuid() != 0) {
        write_file(dir / "secret.kel", "x\n");
        chmod(path("secret.kel").c_str(), 0);
        EXPECT_EQ(load_script_lines(path("secret.kel").c_str(), &error), -1);
        EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    }
}

TEST_F(EditorFiles, SavingRemovesTrailingBlanksAndWritesWholeLines)
{
    const std::string hundred(100, 'y');
    // Trailing blanks, tabs and carriage returns are all dropped on saving. The second line is
    // nothing but blanks and must come out as an empty line, not vanish; the 100-character line
    // must not be cut to the window width.
    Line* line = insert_line_after(lines_head(), "a = 1;" + std::string(70, ' '));
    line = insert_line_after(line, std::string(76, ' '));
    line = insert_line_after(line, "b\t \r");
    insert_line_after(line, hundred);
    std::string error;
    ASSERT_EQ(save_script_lines(path("out.kel").c_str(), &error), 0) << error;
    EXPECT_EQ(read_file(dir / "out.kel"), "a = 1;\n\nb\n" + hundred + "\n");
    EXPECT_TRUE(list_texts().size() == 4);
    // The script has to be the sole entry in the directory, so a leftover working file under
    // another name would fail here.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename(), "out.kel") << "temporary file left behind";
}

TEST_F(EditorFiles, SavingThroughALinkKeepsTargetAndMode)
{
    write_file(dir / "real.kel", "old\n");
    chmod(path("real.kel").c_str(), 0640);
    // The relative target is resolved from the directory of the link. Renaming a new file over the
    // link's own path would turn the link into a plain file and leave real.kel with its old text.
    fs::create_symlink("real.kel", dir / "link.kel");
    insert_line_after(lines_head(), "new");
    std::string error;
    ASSERT_EQ(save_script_lines(path("link.kel").c_str(), &error), 0) << error;
    EXPECT_TRUE(fs::is_symlink(dir / "link.kel"));
    EXPECT_EQ(read_file(dir / "real.kel"), "new\n");
    struct stat st;
    ASSERT_EQ(stat(path("real.kel").c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permission bits, which must be those of
    // the old target and not those a newly created file would get.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(EditorFiles, FailedSaveReportsAndKeepsTheOldFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    insert_line_after(lines_head(), "new text");
    std::string error;

    write_file(dir / "ro.kel", "old\n");
    // The directory is still writable, so renaming a new file over this one would work in spite of
    // its mode. The refusal shows that the mode of the file itself is respected.
    chmod(path("ro.kel").c_str(), 0444);
    EXPECT_EQ(save_script_lines(path("ro.kel").c_str(), &error), -1);
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    EXPECT_EQ(read_file(dir / "ro.kel"), "old\n");

    fs::create_directory(dir / "locked");
    write_file(dir / "locked" / "s.kel", "old\n");
    // Here the directory has lost its write permission, so no new entry can be made in it. The old
    // text must survive, and so must the lines in memory, so that the user can try again.
    chmod((dir / "locked").c_str(), 0555);
    EXPECT_EQ(save_script_lines((dir / "locked" / "s.kel").c_str(), &error), -1);
    EXPECT_NE(error.find("Cannot save"), std::string::npos) << error;
    EXPECT_EQ(read_file(dir / "locked" / "s.kel"), "old\n");
    EXPECT_EQ(list_texts(), std::vector<std::string>{"new text"});
}

TEST_F(EditorFiles, SavingWhereNoFileCanBeWrittenIsRefused)
{
    fs::create_directory(dir / "d.kel");
    insert_line_after(lines_head(), "x");
    std::string error;
    EXPECT_EQ(save_script_lines(path("d.kel").c_str(), &error), -1);
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
    // Even root cannot create files here.
    EXPECT_EQ(save_script_lines("/proc/kel-editor-test.kel", &error), -1);
    EXPECT_NE(error.find("Cannot save /proc/kel-editor-test.kel"), std::string::npos) << error;
    EXPECT_EQ(save_script_lines(path("no/such/dir/s.kel").c_str(), &error), -1);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------
// The editing loop through the memory backend

std::string times(const std::string& key, int n)
{
    // A blank follows each key, the last one included, so more keys can be appended directly:
    // times("Tab", 2) gives "Tab Tab ".
    std::string out;
    for (int i = 0; i < n; i++)
        out += key + " ";
    return out;
}

// Characters of the virtual screen, as code page 437 bytes.
std::string screen_row(int row, int left = 0, int right = SCREEN_COLS - 1)
{
    // The right column is included: columns 57 to 59 give three characters.
    std::string out;
    for (int col = left; col <= right; col++)
        out += static_cast<char>(screen_cell(row, col).ch);
    return out;
}

// Row `row` of the editor's text area (screen rows 3..22, columns 2..77).
std::string text_row(int row)
{
    return screen_row(3 + row, 2, 77);
}

// Fills a text with blanks to the window width, so that it can be compared with a whole row from
// text_row().
std::string padded(const std::string& text)
{
    std::string out = text;
    out.resize(EDIT_COLS, ' ');
    return out;
}

// Numbering starts at 0, so the number in a line's text is also its index in the script and can be
// compared with view.top plus the cursor row.
std::string numbered_lines(int n)
{
    std::string text;
    for (int i = 0; i < n; i++)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

// Runs the real editor on a file with scripted keys. There are two outcomes: the editor returns by
// itself, or the backend throws KeyScriptExhausted when it wants a key and none is left. In the
// second case the screen, the view and the line list stay as they were, and the tests read them.
class EditorScreen : public EditorFiles {
protected:
    std::string script;
    bool closed = false;   // the editor returned before the keys ran out

    void TearDown() override
    {
        screen_end();
        // This override replaces the one in the base fixture, which has to be called by hand to
        // clear the lines and lift the memory limit.
        EditorFiles::TearDown();
    }

    // Opens the editor on s.kel holding `text` and types `keys`.  When the
    // keys run out first the editor is left as it stands, for inspection.
    void edit(const std::string& text, const std::string& keys, const char* name = "s.kel")
    {
        script = path(name);
        // "<missing>" is a marker, not file text: nothing is written. A file left by an earlier
        // call is not removed, so callers that need it gone delete it first.
        if (text != "<missing>")
            write_file(script, text);
        screen_start_memory(keys.c_str());
        try {
            edit_script(script.c_str());
            closed = true;
        } catch (const KeyScriptExhausted&) {
            closed = false;
        }
    }
    std::string saved() const { return read_file(script); }
};

TEST_F(EditorScreen, WindowTitleKeyLineAndShadeBelowTheText)
{
    // With no keys the editor draws its window and stops at the first read, so this is the opening
    // screen.
    edit("first\nsecond\n", "");
    ASSERT_FALSE(closed);
    EXPECT_EQ(text_row(0), padded("first"));
    EXPECT_EQ(text_row(1), padded("second"));
    EXPECT_EQ(text_row(2), std::string(EDIT_COLS, '\xb0'));
    EXPECT_EQ(text_row(19), std::string(EDIT_COLS, '\xb0'));
    EXPECT_NE(screen_row(2).find(" Editing " + script + " "), std::string::npos) << screen_row(2);
    EXPECT_EQ(screen_cell(3, 2).attr, 0x1F);
    EXPECT_EQ(screen_cell(2, 1).attr, 0x1E);
    // The row is read from column 0, so positions in the string are screen columns.
    std::string key_line = screen_row(24);
    EXPECT_EQ(key_line.substr(1, 9), "[F1]=Help");
    EXPECT_EQ(key_line.substr(15, 9), "[F3]=Save");
    EXPECT_EQ(key_line.substr(30, 20), "[F7]=Formula Builder");
    EXPECT_EQ(key_line.substr(67, 10), "[ESC]=Quit");
    EXPECT_EQ(screen_cell(24, 1).attr, 0x4F);
}

TEST_F(EditorScreen, EmptyOrMissingFileOpensAsOneBlankLine)
{
    for (const char* text : {"", "<missing>"}) {
        SCOPED_TRACE(text);
        edit(text, "F3");
        ASSERT_TRUE(closed);
        EXPECT_EQ(saved(), "\n");
        // Without this the "<missing>" round would find the file saved by the round before it.
        fs::remove(script);
    }
}

TEST_F(EditorScreen, KeyScriptsAndTheFilesTheySave)
{
    // In the key scripts, quoted text is typed character by character and bare words are single
    // keys. The expected value is the file's content afterwards, or "<missing>" if there must be
    // no file.
    struct Case {
        const char* what;
        std::string file;
        std::string keys;
        std::string expected;
    };
    // The digits repeat 0 to 9, so a character lost, doubled or moved by a column changes the
    // text, which a row of equal letters could hide.
    const std::string hundred = [] {
        std::string t;
        for (int i = 0; i < 100; i++)
            t += static_cast<char>('0' + i % 10);
        return t;
    }();
    // Typing starts in overwrite mode at column 0. In the first case X replaces "a" and moves the
    // cursor to column 1; Down keeps that column, the second Down has nowhere to go, and Y lands
    // behind "b". The Tab key adds four columns to wherever the cursor is: from 0 to 4, X moves it
    // to 5, and the next Tab goes to 9, leaving a blank at 8. Whether a script counts as changed
    // depends on its text and not on the keys typed, so retyping "k" and "e" over themselves
    // closes without a question.
    const Case cases[] = {
        {"Up on the first and Down on the last line do nothing; the column is kept",
         "a\nb\n", "Up \"X\" Down Down \"Y\" F3", "X\nbY\n"},
        {"Enter in overwrite mode on the last line opens a line below it",
         "ab\n", "Right Enter \"Z\" F3", "ab\nZ\n"},
        {"a new script typed as three lines with Enter between them", "<missing>",
         "\"one\" Enter \"two\" Enter \"three\" F3", "one\ntwo\nthree\n"},
        {"Enter in overwrite mode on a line with lines below only moves down",
         "ab\ncd\n", "Enter \"X\" F3", "ab\nXd\n"},
        {"Enter in insert mode at the end of the last line adds a line",
         "ab\n", "Ins End Enter \"c\" F3", "ab\nc\n"},
        {"Enter in insert mode at column 0 opens a line above the text",
         "ab\n", "Ins Enter \"X\" F3", "\nXab\n"},
        {"Enter in insert mode in the middle splits the line",
         "abcd\nz\n", "Right Right Ins Enter F3", "ab\ncd\nz\n"},
        {"the insert mode carries over to the next line",
         "ab\ncd\n", "Ins Down \"X\" F3", "ab\nXcd\n"},
        {"Tab moves four columns", "abcdefgh\n", "Tab \"X\" Tab \"Y\" F3", "abcdXfgh Y\n"},
        {"Tab stops at column 75", "a\n", times("Tab", 20) + "\"X\" F3", std::string(75, ' ').replace(0, 1, "a") + "X\n"},
        {"a long line is saved whole after the cursor crossed it",
         hundred + "\nb\n", "Down Up Down F3", hundred + "\nb\n"},
        {"editing a long line keeps its unseen tail", hundred + "\n", "\"X\" F3", "X" + hundred.substr(1) + "\n"},
        {"no insert into a line whose 76th column is taken", hundred + "\n", "Ins \"X\" F3", hundred + "\n"},
        {"an insert where the 76th column is blank", "ab\n", "Ins \"X\" F3", "Xab\n"},
        {"splitting a long line moves its tail down",
         hundred + "\n", "Ins " + times("Right", 70) + "Enter F3", hundred.substr(0, 70) + "\n" + hundred.substr(70) + "\n"},
        {"tabs in the file become blanks to 4-column stops", "\tx\nab\ty\n", "F3", "    x\nab  y\n"},
        {"Alt-D on the only line leaves one blank line", "abc\n", "Alt-D F3", "\n"},
        {"Alt-D on a later row keeps the cursor row", "a\nb\nc\n", "Down Alt-D \"X\" F3", "a\nX\n"},
        {"Alt-I inserts a blank line below", "a\nb\n", "Alt-I \"N\" F3", "a\nN\nb\n"},
        {"Ctrl-End goes to column 75 of the last shown row", "a\nb\n", "CtrlEnd \"X\" F3",
         "a\nb" + std::string(74, ' ') + "X\n"},
        {"Ctrl-Home goes to the first column of the first row", "ab\ncd\n", "Down Right CtrlHome \"X\" F3", "Xb\ncd\n"},
        {"Esc after a change, N: closed, the file as it was", "keep\n", "\"XXXX\" Esc \"n\"", "keep\n"},
        {"Esc after a change, Y: saved and closed", "keep\n", "\"XXXX\" Esc \"Y\"", "XXXX\n"},
        {"Esc after a change, Esc: back to the text where the cursor was", "keep\n",
         "\"XX\" Esc Esc \"Z\" F3", "XXZp\n"},
        {"Esc without a change closes at once", "keep\n", "Esc", "keep\n"},
        {"Esc after a change that was undone closes at once", "keep\n", "\"k\" Down \"e\" Esc", "keep\n"},
        {"Esc on a new script nobody typed into", "<missing>", "Esc", "<missing>"},
        {"clicks neither split the line nor leave the editor", "ab\n",
         "Right Click(3,5) RightClick(3,5) \"X\" F3", "aX\n"},
        {"the field's own keys: Backspace, Del, Home, End", "abcd\n", "End Backspace Home Del F3", "bc\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path("s.kel"));
        edit(c.file, c.keys);
        ASSERT_TRUE(closed);
        EXPECT_EQ(fs::exists(script) ? saved() : "<missing>", c.expected);
    }
}

TEST_F(EditorScreen, EscAfterAChangeAsksAndWaitsForYesOrNo)
{
    // Enter and "q" are neither yes nor no, so the question must stay up and the file must stay
    // untouched.
    edit("keep\n", "\"X\" Esc Enter \"q\"");
    ASSERT_FALSE(closed);
    EXPECT_NE(screen_text().find("Save changes to " + script + "? (Y/N)"), std::string::npos) << screen_text();
    EXPECT_EQ(saved(), "keep\n");

    // A path too long for the box keeps its end.
    std::string deep = "d" + std::string(70, 'x');
    fs::create_directories(dir / deep);
    edit("keep\n", "\"X\" Esc", (deep + "/long.kel").c_str());
    ASSERT_FALSE(closed);
    EXPECT_NE(screen_text().find("x/long.kel? (Y/N)"), std::string::npos) << screen_text();
    EXPECT_NE(screen_text().find("Save changes to ..."), std::string::npos) << screen_text();
}

TEST_F(EditorScreen, KeyLineShowsTheTypingMode)
{
    struct Case {
        const char* keys;
        const char* mode;
    } cases[] = {
        {"", "OVR"},
        {"Ins", "INS"},
        {"Ins Ins", "OVR"},
        {"Ins Down", "INS"},   // the mode carries over to the next line
        {"Ins Enter", "INS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Each run starts in overwrite mode. "Ins Enter" follows a run that ended in insert mode;
        // had the mode survived, Ins would have switched it off and the key line would show OVR.
        edit("a\nb\n", c.keys);
        ASSERT_FALSE(closed);
        EXPECT_EQ(screen_row(24, 57, 59), c.mode);
        EXPECT_EQ(screen_cell(24, 57).attr, 0x4F);
        // The labels on both sides must survive when the mode is redrawn between them.
        EXPECT_EQ(screen_row(24, 30, 49), "[F7]=Formula Builder");
        EXPECT_EQ(screen_row(24, 67, 76), "[ESC]=Quit");
    }
}

TEST_F(EditorScreen, LongLineIsShownToColumn76WithAMarkInTheLast)
{
    std::string line(100, 'x');
    // Column 75 is the last one shown and column 76 the first one hidden. Giving them their own
    // letters tells the real text from the mark that is drawn over column 75.
    line[75] = 'E';
    line[76] = 'T';
    const std::string marked = line.substr(0, EDIT_COLS - 1) + "\xAF";
    // Three lines test when the mark appears: 100 characters of text, exactly 76, and a short text
    // followed by blanks far past the window.
    const std::string file = line + "\n" + line.substr(0, EDIT_COLS) + "\nshort" + std::string(95, ' ') + "\n";
    struct Case {
        const char* what;
        std::string keys;
        std::string row0;
    } cases[] = {
        {"while the line is edited", "", marked},
        {"the cursor on the last column shows the text there", times("Right", 75), line.substr(0, EDIT_COLS)},
        {"a line left keeps its mark", "Down", marked},
        {"after a redraw", "Down Alt-I Alt-D Up", marked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edit(file, c.keys);
        ASSERT_FALSE(closed);
        EXPECT_EQ(text_row(0), c.row0);
        EXPECT_EQ(text_row(1), line.substr(0, EDIT_COLS)) << "a line of exactly 76 columns has no mark";
        EXPECT_EQ(text_row(2), padded("short")) << "blanks past the window are no hidden text";
        EXPECT_EQ(screen_cell(3, 78).ch, 0xBA) << "the right border stays";
    }
    // Q replaces the E in column 75 while the T and the rest of the hidden tail stay. The 101
    // characters compared are the 100 of the line and its line feed.
    edit(file, times("Right", 75) + "\"Q\" F3");
    ASSERT_TRUE(closed);
    EXPECT_EQ(saved().substr(0, 101), line.substr(0, 75) + "Q" + line.substr(76) + "\n") << "the mark is never saved";
}

TEST_F(EditorScreen, PageDownOnlyWhenMoreThanTwentyLinesFollowTheTop)
{
    struct Case {
        int count;
        std::string keys;
        uint16_t top;
        uint16_t row;
    };
    const Case cases[] = {
        {20, "PgDn", 0, 0},
        {21, "PgDn", 20, 0},
        {25, times("Down", 10) + "PgDn", 20, 4},   // the cursor moves to the last line
        {45, times("Down", 3) + "PgDn PgDn", 40, 3},
        {45, "PgDn PgDn PgUp", 20, 0},
        {45, "PgDn Up", 19, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        SCOPED_TRACE(c.keys);
        edit(numbered_lines(c.count), c.keys);
        ASSERT_FALSE(closed);
        EXPECT_EQ(view.top, c.top);
        EXPECT_EQ(view.cursor_row, c.row);
        EXPECT_EQ(text_row(c.row), padded("line " + std::to_string(c.top + c.row)));
    }
}

TEST_F(EditorScreen, DownAtTheLastRowScrollsAndAltIAtRow19)
{
    edit(numbered_lines(30), times("Down", 20));
    ASSERT_FALSE(closed);
    EXPECT_EQ(view.top, 1);
    EXPECT_EQ(view.cursor_row, 19);
    EXPECT_EQ(text_row(19), padded("line 20"));

    edit(numbered_lines(30), times("Down", 19) + "Alt-I \"NEW\" F3");
    ASSERT_TRUE(closed);
    std::string expected = numbered_lines(20) + "NEW\n" + numbered_lines(30).substr(numbered_lines(20).size());
    EXPECT_EQ(saved(), expected);

    edit(numbered_lines(30), times("Down", 19) + "Alt-I");
    ASSERT_FALSE(closed);
    EXPECT_EQ(view.top, 1);
    EXPECT_EQ(view.cursor_row, 19);
    EXPECT_EQ(text_row(19), padded(""));
    EXPECT_EQ(text_row(18), padded("line 19"));
}

TEST_F(EditorScreen, AltDOnTheTopRowScrollsBack)
{
    edit(numbered_lines(30), "PgDn Alt-D");
    ASSERT_FALSE(closed);
    EXPECT_EQ(view.top, 19);
    EXPECT_EQ(text_row(0), padded("line 19"));
    EXPECT_EQ(text_row(1), padded("line 21"));
}

TEST_F(EditorScreen, ThousandsOfLines)
{
    // Far more pages than the script has; those past the last page must change nothing.
    edit(numbered_lines(5000), times("PgDn", 300) + "CtrlEnd \"!\" F3");
    ASSERT_TRUE(closed);
    std::string expected = numbered_lines(5000);
    // top 4980 after 249 pages; the last shown row is line 4999
    expected.insert(expected.size() - 1, std::string(EDIT_COLS - 1 - 9, ' ') + "!");
    EXPECT_EQ(saved(), expected);
}

TEST_F(EditorScreen, FailedSaveKeepsTheEditorOpenWithTheText)
{
    // Nobody, root included, can create a file in /proc.
    const char* where = "/proc/kel-editor-test.kel";
    struct Case {
        const char* keys;
        bool message_shown;
    };
    // The first script ends while the message is on the screen; the second closes it with Enter.
    // In both the typed text must still be in the window.
    for (const Case& c : {Case{"\"abc\" F3", true}, Case{"\"abc\" F3 Enter", false}}) {
        SCOPED_TRACE(c.keys);
        // edit() is not used because it would first try to write the file, which cannot be done
        // here.
        screen_start_memory(c.keys);
        EXPECT_THROW(edit_script(where), KeyScriptExhausted) << "the editor closed";
        std::string all = screen_text();
        EXPECT_EQ(all.find("Cannot save /proc/kel-editor-test.kel") != std::string::npos, c.message_shown) << all;
        EXPECT_EQ(text_row(0), padded("abc"));
    }
}

TEST_F(EditorScreen, UnreadableFileIsReportedAndNotOpened)
{
    // Enter only dismisses the message. No key that quits is sent, so closed being true shows that
    // the editor returned without opening the text.
    edit(std::string("a\0b\n", 4), "Enter");
    EXPECT_TRUE(closed);
    EXPECT_EQ(saved(), std::string("a\0b\n", 4));
}

TEST_F(EditorScreen, LinesThatCannotBeAddedAreRefused)
{
    lines.memory_limit = 2 * EDIT_COLS + 10;   // room for the two lines padded, no more
    edit("a\nb\n", "Alt-I");
    ASSERT_FALSE(closed);
    EXPECT_NE(screen_text().find("Not enough memory"), std::string::npos) << screen_text();
    EXPECT_EQ(lines.count, 2);
    // The next script needs as many lines as the editor allows, far more than the small limit
    // would hold.
    lines.memory_limit = SIZE_MAX;

    // A file of nothing but line feeds loads as that many empty lines. Splitting one would add a
    // line too many, so the count must stay at the maximum.
    edit(std::string(MAX_EDIT_LINES, '\n'), "Ins Enter");
    ASSERT_FALSE(closed);
    EXPECT_NE(screen_text().find("cannot have more lines"), std::string::npos) << screen_text();
    EXPECT_EQ(lines.count, MAX_EDIT_LINES);
}

TEST_F(EditorScreen, F7TypesTheBuiltFormulaAtTheCursor)
{
    struct Case {
        const char* what;
        std::string keys;
        std::string expected;
    };
    // The number of Down keys picks the entry in the list, and each parameter is then asked for in
    // turn. The letter parameter comes out in upper case and in quotes, so "s" gives 'S'. Leaving
    // with Esc, even after the first parameter was entered, must type nothing at all.
    const Case cases[] = {
        {"a moving average", "F7 " + times("Down", 24) + "Enter \"C\" Enter \"10\" Enter \"E\" Enter F3",
         "x = MOV(C,10,'E')\n"},
        {"a letter typed in lower case", "F7 " + times("Down", 24) + "Enter \"C\" Enter \"10\" Enter \"s\" Enter F3",
         "x = MOV(C,10,'S')\n"},
        {"a price array", "F7 " + times("Down", 5) + "Enter \"-1\" Enter F3", "x = C[-1]\n"},
        {"no parameters", "F7 Enter F3", "x = AD()\n"},
        {"a long name inserted whole", "F7 " + times("Down", 8) + "Enter F3", "x = CORRCOEF()\n"},
        {"Esc in the list", "F7 Esc F3", "x =\n"},
        {"Esc at the second prompt", "F7 " + times("Down", 24) + "Enter \"C\" Enter Esc F3", "x =\n"},
        {"typed in insert mode", "Home Ins F7 Enter F3", "AD()x =\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // End puts the cursor behind "x =" at column 3 and Right moves it to 4, which leaves one
        // blank before the formula. If nothing is typed, that blank is not in the saved file.
        edit("x =\n", "End Right " + c.keys);
        ASSERT_TRUE(closed);
        EXPECT_EQ(saved(), c.expected);
    }
}

}  // namespace
