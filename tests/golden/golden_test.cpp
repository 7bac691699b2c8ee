// Every script of tests/scripts and samples/ over the bundled sample and a
// real MetaStock directory, compared byte for byte with the output kept in
// tests/golden/<data>/<script>.txt.  The kept files were written before any
// speed work; nothing kel prints may change.  KEL_UPDATE_GOLDEN=1 rewrites
// them (only for a deliberate change of what kel prints).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "golden/kel_run.h"

namespace {

struct DataSet {
    const char* name;          // the folder of its golden files
    std::string directory;     // the data directory
    int16_t max_quotes;
    const char* ticker_list;   // nullptr: every security
};

std::vector<DataSet> data_sets()
{
    return {
        {"sample", KEL_SOURCE_DIR "/samples/data", 1000, nullptr},
        // Twelve securities of the real set, long and short histories.
        {"asx", KEL_SHARED_DATA "/metastock/m-szalik_metastock-viewer/ASX-MiningA-D", 1200,
         KEL_SOURCE_DIR "/tests/golden/asx.tck"},
    };
}

// The first line where two texts differ, for a readable failure.
std::string first_difference(const std::string& expected, const std::string& actual)
{
    size_t line = 1, start = 0;
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        if (expected[i] != actual[i]) {
            size_t end_e = expected.find('\n', start), end_a = actual.find('\n', start);
            return "line " + std::to_string(line) + ":\n  kept:   " + expected.substr(start, end_e - start) +
                   "\n  now:    " + actual.substr(start, end_a - start);
        }
        if (expected[i] == '\n') {
            ++line;
            start = i + 1;
        }
    }
    return "one output is a prefix of the other (" + std::to_string(expected.size()) + " and " +
           std::to_string(actual.size()) + " bytes)";
}

TEST(GoldenOutput, EveryScriptOverEveryDataSetPrintsWhatWasKept)
{
    const bool update = std::getenv("KEL_UPDATE_GOLDEN") != nullptr;
    const auto scripts = kel_run::all_scripts();
    ASSERT_GE(scripts.size(), 6u);
    for (const DataSet& set : data_sets()) {
        SCOPED_TRACE(set.name);
        if (!std::filesystem::is_directory(set.directory)) {
            std::printf("data set %s missing (%s): skipped\n", set.name, set.directory.c_str());
            continue;
        }
        kel_run::DataLinks links;
        links.link("data", set.directory);
        links.enter();
        for (const auto& script : scripts) {
            SCOPED_TRACE(script.string());
            std::string output = kel_run::run_script(script.string(), "data", set.max_quotes, set.ticker_list);
            auto kept = std::filesystem::path(KEL_SOURCE_DIR "/tests/golden") / set.name /
                        (kel_run::script_key(script) + ".txt");
            if (update) {
                std::filesystem::create_directories(kept.parent_path());
                std::ofstream(kept, std::ios::binary) << output;
                continue;
            }
            ASSERT_TRUE(std::filesystem::exists(kept)) << kept << " is missing (KEL_UPDATE_GOLDEN=1 writes it)";
            std::string expected = kel_run::read_file(kept);
            EXPECT_TRUE(expected == output) << first_difference(expected, output);
        }
    }
}

}  // namespace
