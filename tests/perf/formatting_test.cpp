// The profit tester's own number and date formatting against printf's: the
// journal prints one line per trade without printf, and every character
// must be what "%6.3f", "%7.2f" and "%02u/%02u/%02u" give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "shell/run.h"
#include "trading/profit.h"

namespace {

std::string printf_fixed(float value, int width, int decimals)
{
    char text[128];
    std::snprintf(text, sizeof text, "%*.*f", width, decimals, static_cast<double>(value));
    return text;
}

std::string own_fixed(float value, int width, int decimals)
{
    char text[128];
    int n = fixed_text(text, value, width, decimals);
    EXPECT_EQ(n, static_cast<int>(std::strlen(text)));
    return text;
}

TEST(Formatting, FixedTextIsPrintfsForEdgeValues)
{
    const float values[] = {
        0.0f, -0.0f, 0.0005f, -0.0005f, 0.0015f, 0.0025f, 0.125f, 0.375f, 0.0625f, 0.4375f, -0.125f, 0.005f, 0.015f,
        1.0f, 9.9995f, 99.995f, 999.9995f, 1234.5f, -1234.5f, 10000.0f, 7.38f, 9685.18f, -314.82f,
        1e-10f, -1e-10f, 1e-30f, 1e-45f, -1e-45f, 1.17549435e-38f, 16777216.0f, 1e15f, 1.2e15f,
        3.0e15f, 1e20f, -1e20f, 3.4028235e38f, -3.4028235e38f,
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
    };
    for (float v : values)
        for (int decimals = 1; decimals <= 4; ++decimals)
            for (int width : {0, 6, 7, 12}) {
                SCOPED_TRACE(printf_fixed(v, 0, 9) + " width " + std::to_string(width) + " decimals " +
                             std::to_string(decimals));
                EXPECT_EQ(own_fixed(v, width, decimals), printf_fixed(v, width, decimals));
            }
}

// Every float of some bit ranges, ties included (multiples of 2^-k), and
// random bit patterns over the whole range.
TEST(Formatting, FixedTextIsPrintfsForMillionsOfFloats)
{
    int differing = 0;
    auto check = [&](uint32_t bits) {
        float v;
        std::memcpy(&v, &bits, sizeof v);
        for (int decimals : {2, 3}) {
            std::string own = own_fixed(v, 7, decimals), theirs = printf_fixed(v, 7, decimals);
            if (own != theirs && ++differing <= 5)
                ADD_FAILURE() << "bits " << bits << ": " << own << " instead of " << theirs;
        }
    };
    // 0.0 to about 0.016, around 1.0 and around 1000: where the ties are.
    for (uint32_t bits = 0x3c000000u; bits < 0x3c100000u; bits += 7) check(bits);
    for (uint32_t bits = 0x3f800000u; bits < 0x3f880000u; ++bits) check(bits);
    for (uint32_t bits = 0x44780000u; bits < 0x44790000u; ++bits) check(bits);
    uint64_t state = 12345;
    for (int i = 0; i < 300'000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        check(static_cast<uint32_t>(state >> 32));
    }
    EXPECT_EQ(differing, 0);
}

TEST(Formatting, DateTextIsPrintfsOfTheTruncatedDate)
{
    auto reference = [](float date) {
        // The date as a whole number 0 to 99999999 (anything else is 0),
        // "%02u/%02u/%02u" month, day and year modulo 100.
        double d = std::isfinite(date) ? std::trunc(static_cast<double>(date)) : 0;
        if (d < 0 || d > 99999999) d = 0;
        auto n = static_cast<unsigned>(d);
        char text[16];
        std::snprintf(text, sizeof text, "%02u/%02u/%02u", n % 10000 / 100, n % 100, n / 10000 % 100);
        return std::string(text);
    };
    const float dates[] = {0.0f, -0.5f, -1.0f, 0.99f, 900101.0f, 991231.0f, 1000101.0f, 1090227.5f,
                           19900101.0f, 99999992.0f, 1e8f, 1e9f, -1e9f,
                           std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (float date : dates) {
        SCOPED_TRACE(date);
        char text[16];
        date_text(date, text);
        EXPECT_EQ(text, reference(date));
    }
}

// A journal line goes to print_message as "%s" of the line, which is shown
// without formatting it again: what is shown (tabs expanded, cut at the
// message's size) is what the formatted copy gave.
TEST(Formatting, TextShownAsItIsMatchesTheFormattedText)
{
    auto shown = [](const char* format, const char* a, const char* b) {
        testing::internal::CaptureStdout();
        print_message(format, a, b);
        return testing::internal::GetCapturedStdout();
    };
    const std::string long_text = std::string(300, 'x') + "\tend\n";
    const std::string long_tabs = "a\tb" + std::string(250, 'y') + "\t\tz";
    const std::string cases[] = {"02/20/90 Buy     1166   8.570\n", "col\tumn\t\n\tnext\n", "", long_text,
                                 long_tabs, std::string(254, 'w') + "\t"};
    FILE* saved = run.output_file;
    run.output_file = nullptr;
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        // "%s%s" of the text and nothing is formatted first.
        EXPECT_EQ(shown("%s", text.c_str(), nullptr), shown("%s%s", text.c_str(), ""));
    }
    EXPECT_EQ(shown("%s", nullptr, nullptr), shown("%s%s", "(null)", ""));
    run.output_file = saved;
}

}  // namespace
