// Shared helpers of the toolkit and screen tests: a memory screen with a
// key script, and region dumps.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "toolkit/screen.h"

class MemoryScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        toolkit = {};
        screen_start_memory("");
    }
    void TearDown() override
    {
        while (win_active() != 0)
            win_close();
        screen_end();
    }
    static void keys(const char* script) { memory_keys_add(script); }
    // `width` glyphs of a screen row from column `col` (the dump is UTF-8).
    static std::string glyphs(int row, int col, int width)
    {
        std::string text = screen_text();
        size_t pos = 0;
        for (int r = 0; r < row; ++r)
            pos = text.find('\n', pos) + 1;
        std::string out;
        int n = 0;
        for (size_t i = pos; i < text.size() && text[i] != '\n' && n < col + width; ++n) {
            size_t len = 1;
            unsigned char b = static_cast<unsigned char>(text[i]);
            if (b >= 0xF0) len = 4; else if (b >= 0xE0) len = 3; else if (b >= 0xC0) len = 2;
            if (n >= col) out += text.substr(i, len);
            i += len;
        }
        return out;
    }
    static int attr_at(int row, int col) { return screen_cell(row, col).attr; }
    // How the cell looks under -m.
    static MonoLook mono_at(int row, int col) { return mono_look(screen_cell(row, col).attr); }
    static bool on_screen(const std::string& text) { return screen_text().find(text) != std::string::npos; }
};
