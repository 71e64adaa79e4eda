// The g++ build of a harness: every input of its seed corpus and of its regressions (inputs that
// once found a fault) goes through the harness once, each in a child of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs() {
    std::vector<fs::path> out;
    for (const char* dir : {FUZZ_CORPUS_DIR, FUZZ_REGRESSION_DIR}) {
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(FUZZ_SUITE, EverySeedAndRegressionRunsClean) {
    const auto inputs = Inputs();
    ASSERT_FALSE(inputs.empty()) << "no seeds in " << FUZZ_CORPUS_DIR;
    for (const fs::path& p : inputs) {
        std::ifstream in(p, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto r = hf2test::RunInChild([&] { LLVMFuzzerTestOneInput(bytes.data(), bytes.size()); });
        EXPECT_EQ(r.status, 0) << p.string();
    }
}

}  // namespace
