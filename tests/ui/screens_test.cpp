// The exit for toolkit failures: the error box, the terminal back in its
// normal mode, the message on standard output, the error code as the exit
// status.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "common/files.h"
#include "toolkit/tk_fixture.h"
#include "toolkit/tkerror.h"
#include "ui/screens.h"

namespace {

class ToolkitErrorExit : public MemoryScreen {
protected:
    // The child of the death test is a fork: it sees the same name.
    std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("kel_tkerror_" + std::to_string(getpid()) + ".txt");
    void TearDown() override
    {
        std::filesystem::remove(out);
        MemoryScreen::TearDown();
    }
    std::string printed() const { return read_file(out); }
    // Standard output of the dying child goes to `out`.
    void to_file() const
    {
        if (!std::freopen(out.c_str(), "w", stdout))
            std::_Exit(99);
    }
};

TEST_F(ToolkitErrorExit, ShowsTheBoxPrintsAndExitsWithTheCode)
{
    struct Case {
        int code;
        const char* preface;
        const char* expected;
    } cases[] = {
        {TK_NO_MENU_END, nullptr, "No end of menu specified\n"},
        {TK_BAD_FORMAT, "The form failed: ", "The form failed: Invalid format string\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EXIT(
            {
                to_file();
                // Only a key ends the error box; the screen must be down before the print.
                screen_start_memory("Esc");
                toolkit_error.code = static_cast<int16_t>(c.code);
                show_toolkit_error(c.preface);
                std::_Exit(98);
            },
            ::testing::ExitedWithCode(c.code), "");
        EXPECT_EQ(printed(), c.expected);
    }
}

TEST_F(ToolkitErrorExit, OpenWindowFailureEndsTheProgram)
{
    constexpr WindowRecord too_wide = {2, 2, 20, 85, 0x1F, 0x1E, 0, 2, "x"};
    EXPECT_EXIT(
        {
            to_file();
            screen_start_memory("Esc");
            open_window(too_wide);
            std::_Exit(98);
        },
        ::testing::ExitedWithCode(TK_BAD_COORDINATES), "");
    EXPECT_EQ(printed(), "Could not create window. Error 5\nInvalid coordinates\n");
}

TEST_F(ToolkitErrorExit, EscapeIsNoError)
{
    toolkit_error.code = TK_ESCAPE;
    show_toolkit_error("never printed");
    EXPECT_EQ(win_active(), 0);
    EXPECT_TRUE(screen_running());
}

}  // namespace
