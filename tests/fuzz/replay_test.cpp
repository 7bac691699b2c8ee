// Replays every regression input (fuzz/regressions/<target>/: inputs that
// once crashed, hung or misled kel) and every seed (fuzz/corpus/<target>/)
// through the fuzz entries.  Under make test-asan a fault that comes back
// is reported by the sanitizers; the entries' own properties are checked
// here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../fuzz/entries.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> inputs_of(const std::string& kind, const std::string& target)
{
    std::vector<fs::path> files;
    fs::path folder = fs::path(KEL_SOURCE_DIR) / "fuzz" / kind / target;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void replay(const char* kind)
{
    for (const FuzzTarget& target : fuzz_targets) {
        for (const fs::path& file : inputs_of(kind, target.name)) {
            SCOPED_TRACE(file.string());
            std::vector<uint8_t> bytes = read_bytes(file);
            EXPECT_EQ(target.entry(bytes.data(), bytes.size()), 0);
        }
    }
}

TEST(FuzzReplay, EveryTargetHasSeeds)
{
    for (const FuzzTarget& target : fuzz_targets) {
        SCOPED_TRACE(target.name);
        EXPECT_FALSE(inputs_of("corpus", target.name).empty());
    }
}

TEST(FuzzReplay, RegressionInputs)
{
    replay("regressions");
}

TEST(FuzzReplay, SeedInputs)
{
    replay("corpus");
}

}  // namespace
