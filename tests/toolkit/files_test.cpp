// Directory listings of the file pick, the file pick itself, and the help file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "toolkit/filecase.h"
#include "toolkit/files.h"
#include "toolkit/help.h"
#include "toolkit/picklist.h"
#include "toolkit/tk_fixture.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a small tree of its own: script names in mixed case, a file of another type,
// hidden entries and a nested file. Tests may change the working directory and the rights of sub,
// and TearDown puts both back.
class FilesTest : public MemoryScreen {
protected:
    fs::path dir;
    fs::path old_cwd;
    void SetUp() override
    {
        MemoryScreen::SetUp();
        dir = fs::temp_directory_path() / ("kel_files_" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left, since a stray file would
        // change the listings.
        fs::remove_all(dir);
        fs::create_directories(dir / "sub");
        fs::create_directories(dir / "Alpha");
        fs::create_directories(dir / ".hidden");
        for (const char* name : {"b.kel", "A.KEL", "c.Kel", "notes.txt", ".x.kel", "sub/inner.kel"})
            std::ofstream(dir / name) << "x\n";
        old_cwd = fs::current_path();
    }
    void TearDown() override
    {
        // The working directory is moved out of the tree before the tree is deleted.
        fs::current_path(old_cwd);
        // A test may have taken all rights from sub. They must be back before remove_all, which
        // has to list the directory to empty it.
        fs::permissions(dir / "sub", fs::perms::owner_all);
        fs::remove_all(dir);
        MemoryScreen::TearDown();
    }
};

TEST_F(FilesTest, ListSortsDirectoriesAndMatchingFilesIgnoringCase)
{
    std::vector<std::string> entries;
    ASSERT_EQ(build_file_list(dir.string(), "*.KEL", entries), 0);
    // Directories are sorted in among the files and marked with a slash. The hidden entries are
    // left out although .x.kel has the right extension, and inner.kel is missing because the
    // listing does not descend.
    std::vector<std::string> expected = {"<parent>", "A.KEL", "Alpha/", "b.kel", "c.Kel", "sub/"};
    EXPECT_EQ(entries, expected);
    ASSERT_EQ(build_file_list(dir.string(), "*.SEL", entries), 0);
    expected = {"<parent>", "Alpha/", "sub/"};
    EXPECT_EQ(entries, expected) << "no match still lists the directories";
    ASSERT_EQ(build_file_list("/", "*.nothing", entries), 0);
    // The root has no parent to offer. What else it holds depends on the machine, so just the
    // first entry is looked at.
    EXPECT_TRUE(entries.empty() || entries[0] != "<parent>");
    EXPECT_EQ(build_file_list((dir / "missing").string(), "*", entries), -1);
}

TEST_F(FilesTest, ListHoldsAtMost511Entries)
{
    fs::create_directories(dir / "many");
    // Counting from 1000 gives each name four digits, so the name order is also the number order.
    for (int i = 0; i < 600; ++i)
        std::ofstream(dir / "many" / ("f" + std::to_string(1000 + i) + ".kel"));
    std::vector<std::string> entries;
    ASSERT_EQ(build_file_list((dir / "many").string(), "*.kel", entries), 0);
    ASSERT_EQ(entries.size(), 511u);
    EXPECT_EQ(entries[1], "f1000.kel");
    // The 511 entries are <parent> and 510 files, f1000 to f1509. They are the first in sorted
    // order, so the cut has to come after the sorting, as a directory may list its files in any
    // order.
    EXPECT_EQ(entries[510], "f1509.kel");
}

TEST_F(FilesTest, EnterDirectoryAndNoCaseLookup)
{
    // These paths need not exist. At the root, <parent> leads back to the root.
    EXPECT_EQ(enter_directory("/a/b", "<parent>"), "/a");
    EXPECT_EQ(enter_directory("/a/b", "c/"), "/a/b/c");
    EXPECT_EQ(enter_directory("/", "<parent>"), "/");
    EXPECT_EQ(find_file_nocase((dir / "a.kel").string()), (dir / "A.KEL").string());
    EXPECT_EQ(find_file_nocase((dir / "b.kel").string()), (dir / "b.kel").string());
    EXPECT_EQ(find_file_nocase((dir / "zz.kel").string()), "");
    EXPECT_EQ(find_file_nocase((dir / "sub").string()), "") << "a directory is no file";
}

// Among several names that differ only in case, a lookup takes the first in
// byte order, whatever order the directory lists them in; the file lookup
// passes over a directory of that name to the file.
TEST_F(FilesTest, CaseVariantsInByteOrder)
{
    for (const char* name : {"two.Kel", "TWO.kel", "Two.KEL", "three.Kel"})
        std::ofstream(dir / name) << "x\n";
    fs::create_directories(dir / "THREE.KEL");
    // Capitals come before small letters in byte order: "TWO.kel" beats "Two.KEL" at the second
    // letter and "two.Kel" at the first.
    EXPECT_EQ(find_file_nocase((dir / "two.kel").string()), (dir / "TWO.kel").string());
    EXPECT_EQ(match_file_case((dir / "two.kel").string()), (dir / "TWO.kel").string());
    EXPECT_EQ(find_file_nocase((dir / "three.kel").string()), (dir / "three.Kel").string());
    // Unlike the file lookup, this one accepts the directory, whose capital T sorts first.
    EXPECT_EQ(match_file_case((dir / "three.kel").string()), (dir / "THREE.KEL").string());
    // After the trailing slash there is no name left to compare, so the result is empty.
    EXPECT_EQ(case_variants((dir / "sub/").string()), std::vector<std::string>{});
}

TEST_F(FilesTest, FilePickNavigatesAndKeepsTheCurrentDirectory)
{
    fs::current_path(dir);
    PickBox box{3, 3, 10, 76, 0, 0x74, 0x0F, 0x70};
    // sub/ is the last entry; its list is <parent>, inner.kel.
    keys("End Enter Down Enter");
    // The expected path is canonical because the temporary directory may be reached through a
    // symbolic link, while the current directory is reported resolved.
    EXPECT_EQ(file_pick(box, "*.KEL", nullptr), (fs::canonical(dir) / "sub" / "inner.kel").string());
    EXPECT_EQ(fs::current_path(), fs::canonical(dir));
    keys("Esc");
    EXPECT_EQ(file_pick(box, "*.KEL", nullptr), "");
    keys("s Enter");   // typed first character
    // Entering sub/ opens its list, which waits for a key the script no longer has. The exception
    // ends the pick with the box still on the screen, so its top row can be examined.
    EXPECT_THROW(file_pick(box, "*.KEL", nullptr), KeyScriptExhausted);
    EXPECT_NE(glyphs(3, 3, 74).find("/sub/*.KEL"), std::string::npos) << glyphs(3, 3, 74);
}

TEST_F(FilesTest, UnreadableDirectoryIsReported)
{
    // Root is not held back by permission bits, so the directory would open and no message would
    // appear.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every directory";
    fs::current_path(dir);
    fs::permissions(dir / "sub", fs::perms::none);
    PickBox box{3, 3, 10, 76, 0, 0x74, 0x0F, 0x70};
    keys("End Enter");
    EXPECT_THROW(file_pick(box, "*.KEL", nullptr), KeyScriptExhausted);
    std::string text = screen_text();
    EXPECT_NE(text.find("Cannot read the directory"), std::string::npos);
}

TEST(Help, ParsesSectionsAndSkipsMalformedHeaders)
{
    // Text before the first header is dropped, and so are the lines under a malformed one: "lost"
    // does not join the section before it. A carriage return is removed from the title. Blank
    // lines inside a section stay, those at its end go.
    const char* text =
        "comment line\n"
        "@@ 2 Configure KEL\r\n"
        "first line\n"
        "\n"
        "second line\n"
        "\n"
        "@@ junk\n"
        "lost\n"
        "@@ 14 Script files\n"
        "pick one\n";
    std::vector<HelpSection> sections = parse_help(text);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].category, 2);
    EXPECT_EQ(sections[0].title, "Configure KEL");
    std::vector<std::string> lines = {"first line", "", "second line"};
    EXPECT_EQ(sections[0].lines, lines);
    EXPECT_EQ(sections[1].category, 14);
    EXPECT_EQ(sections[1].lines, std::vector<std::string>{"pick one"});
    std::vector<std::string> wrapped = {"one two", "three", "abcdefghij", "klm"};
    // At width 10 the first line breaks at a blank, since "one two three" has 13 characters. The
    // second has no blank and is cut after ten.
    EXPECT_EQ(wrap_lines({"one two three", "abcdefghijklm"}, 10), wrapped);
}

TEST(Help, KelHlpHasEveryCategoryTheScreensAsk)
{
    std::ifstream in(std::string(KEL_SOURCE_DIR) + "/data/KEL.HLP");
    ASSERT_TRUE(in) << "data/KEL.HLP";
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<HelpSection> sections = parse_help(text);
    for (int category : {2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 30, 31, 32, 33, 34, 35, 36,
                         40, 41, 42, 43, 60, 101}) {
        SCOPED_TRACE(category);
        auto it = std::find_if(sections.begin(), sections.end(),
                               [&](const HelpSection& s) { return s.category == category; });
        // ASSERT leaves the test here if the category is missing, so the end iterator is never
        // dereferenced below.
        ASSERT_NE(it, sections.end());
        EXPECT_FALSE(it->lines.empty());
    }
}

class HelpScreen : public MemoryScreen {};

TEST_F(HelpScreen, F1ShowsTheCategoryOrSaysItIsMissing)
{
    int attrs[4] = {0x2E, 0x2F, 0x2E, 0x1E};
    help_define((std::string(KEL_SOURCE_DIR) + "/data/KEL.HLP").c_str(), attrs, nullptr);
    help_place(14, 10, 23, 70);
    help_category(2);
    keys("F1");
    // key_read handles F1 itself: it opens the help and waits for a key, which the script lacks.
    // The exception leaves the window open for the checks, so the test has to close it.
    EXPECT_THROW(key_read(), KeyScriptExhausted);
    EXPECT_NE(glyphs(14, 10, 61).find("[ Help ]"), std::string::npos);
    EXPECT_EQ(attr_at(14, 10), 0x2E);
    EXPECT_EQ(attr_at(16, 12), 0x2F);
    win_close();

    help_category(9999);
    keys("F1");
    EXPECT_THROW(key_read(), KeyScriptExhausted);
    EXPECT_NE(screen_text().find("No help for this item (category 9999)"), std::string::npos);
    win_close();

    help_define("/nonexistent/KEL.HLP", attrs, nullptr);
    keys("F1 Enter x");
    EXPECT_EQ(key_read(), 0x2D78) << "the box took Enter, then x is read";
    // The hook is global state and is cleared so that it does not outlast this test.
    toolkit.help_hook = nullptr;
}

}  // namespace
