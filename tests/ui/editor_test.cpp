// The script editor: the line list, loading and saving, and the editing loop
// driven through the memory backend with key scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "ui/editor.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> list_texts()
{
    std::vector<std::string> out;
    for (Line* line = first_line(); line != lines_head(); line = line->next)
        out.push_back(line->text);
    return out;
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class EditorFiles : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        char name[] = "/tmp/kel-editor-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        clear_lines();
        lines.memory_limit = SIZE_MAX;
    }
    void TearDown() override
    {
        clear_lines();
        lines.memory_limit = SIZE_MAX;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    std::string path(const char* name) const { return (dir / name).string(); }
};

TEST_F(EditorFiles, LineListOperations)
{
    Line* a = insert_line_after(lines_head(), "a");
    Line* c = insert_line_after(a, "c");
    Line* b = insert_line_after(a, "b");
    EXPECT_EQ(lines.count, 3);
    EXPECT_EQ(list_texts(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(lines_forward(a, 2), c);
    EXPECT_EQ(lines_forward(a, 3), nullptr);
    EXPECT_EQ(lines_back(c, 2), a);
    EXPECT_EQ(lines_back(c, 3), nullptr);

    Line* b2 = replace_line(b, "B");
    EXPECT_EQ(b2->prev, a);
    EXPECT_EQ(b2->next, c);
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
    const Case cases[] = {
        {"empty file", "", {}},
        {"one empty line", "\n", {""}},
        {"no final line feed", "a\nb", {"a", "b"}},
        {"CR LF ends", "a\r\nb\r\n", {"a", "b"}},
        {"tabs to 4-column stops", "\tx\n12\ty\nabcd\tz\n", {"    x", "12  y", "abcd    z"}},
        {"a 100-character line", hundred + "\n", {hundred}},
        {"high bytes kept", "\xb0\x01\xff\n", {"\xb0\x01\xff"}},
    };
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
    EXPECT_EQ(lines_head()->prev->text, "line 4999");
    ASSERT_EQ(save_script_lines(path("big.kel").c_str(), &error), 0);
    EXPECT_EQ(read_file(dir / "big.kel"), text);
}

TEST_F(EditorFiles, LoadingRefusals)
{
    std::string error;
    EXPECT_EQ(load_script_lines(path("missing.kel").c_str(), &error), 0);
    EXPECT_EQ(lines.count, 0);

    write_file(dir / "bin.kel", std::string("ab\0cd\n", 6));
    EXPECT_EQ(load_script_lines(path("bin.kel").c_str(), &error), -1);
    EXPECT_NE(error.find("not a text file"), std::string::npos) << error;
    EXPECT_EQ(lines.count, 0);

    EXPECT_EQ(load_script_lines(dir.c_str(), &error), -1);
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;

    std::string many;
    for (int i = 0; i < 70000; i++)
        many += "x\n";
    write_file(dir / "many.kel", many);
    EXPECT_EQ(load_script_lines(path("many.kel").c_str(), &error), -1);
    EXPECT_NE(error.find("too many lines"), std::string::npos) << error;
    EXPECT_EQ(lines.count, 0);

    lines.memory_limit = 10;
    write_file(dir / "long.kel", std::string(50, 'x') + "\n");
    EXPECT_EQ(load_script_lines(path("long.kel").c_str(), &error), -1);
    EXPECT_NE(error.find("memory"), std::string::npos) << error;
    lines.memory_limit = SIZE_MAX;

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
    Line* line = insert_line_after(lines_head(), "a = 1;" + std::string(70, ' '));
    line = insert_line_after(line, std::string(76, ' '));
    line = insert_line_after(line, "b\t \r");
    insert_line_after(line, hundred);
    std::string error;
    ASSERT_EQ(save_script_lines(path("out.kel").c_str(), &error), 0) << error;
    EXPECT_EQ(read_file(dir / "out.kel"), "a = 1;\n\nb\n" + hundred + "\n");
    EXPECT_TRUE(list_texts().size() == 4);
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename(), "out.kel") << "temporary file left behind";
}

TEST_F(EditorFiles, SavingThroughALinkKeepsTargetAndMode)
{
    write_file(dir / "real.kel", "old\n");
    chmod(path("real.kel").c_str(), 0640);
    fs::create_symlink("real.kel", dir / "link.kel");
    insert_line_after(lines_head(), "new");
    std::string error;
    ASSERT_EQ(save_script_lines(path("link.kel").c_str(), &error), 0) << error;
    EXPECT_TRUE(fs::is_symlink(dir / "link.kel"));
    EXPECT_EQ(read_file(dir / "real.kel"), "new\n");
    struct stat st;
    ASSERT_EQ(stat(path("real.kel").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(EditorFiles, FailedSaveReportsAndKeepsTheOldFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    insert_line_after(lines_head(), "new text");
    std::string error;

    write_file(dir / "ro.kel", "old\n");
    chmod(path("ro.kel").c_str(), 0444);
    EXPECT_EQ(save_script_lines(path("ro.kel").c_str(), &error), -1);
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    EXPECT_EQ(read_file(dir / "ro.kel"), "old\n");

    fs::create_directory(dir / "locked");
    write_file(dir / "locked" / "s.kel", "old\n");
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

TEST_F(EditorFiles, UserNamedFilesFallBackToAnotherCase)
{
    write_file(dir / "Screen.KEL", "x\n");
    EXPECT_EQ(resolve_user_file(path("screen.kel")), path("Screen.KEL"));
    EXPECT_EQ(resolve_user_file(path("Screen.KEL")), path("Screen.KEL"));
    EXPECT_EQ(resolve_user_file(path("new.kel")), path("new.kel"));
}

}  // namespace
