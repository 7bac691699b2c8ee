// A memory screen in a fresh temporary working directory, with kel's
// settings at their defaults.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/config.h"
#include "common/files.h"
#include "toolkit/keyboard.h"
#include "toolkit/tk_fixture.h"

class MenuScreen : public MemoryScreen {
protected:
    std::filesystem::path dir;
    std::filesystem::path old_cwd;
    void SetUp() override
    {
        // The base fixture comes first here and last in TearDown, so the screen exists for as long
        // as this class works.
        MemoryScreen::SetUp();
        config = {};
        unbind_all_keys();
        old_cwd = std::filesystem::current_path();
        // Short, so that the paths typed into fields show whole.
        static int count = 0;
        // The process id keeps parallel test programs apart and the counter separates tests within
        // one: the second test of process 123 gets /tmp/k123_2.
        dir = std::filesystem::path("/tmp") / ("k" + std::to_string(::getpid()) + "_" + std::to_string(++count));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    void TearDown() override
    {
        // The working directory is left before it is removed, so the process never stands in a
        // deleted one.
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(dir);
        config = {};
        MemoryScreen::TearDown();
    }
    static void touch(const std::filesystem::path& path, const std::string& text = "")
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
};
