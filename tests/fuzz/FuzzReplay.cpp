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

// A part of the inputs a case, so that a corpus of device inputs (a bench opened for each) stays
// within a case's time under the sanitizers.
constexpr size_t kInputsPerPart = 16;

class FUZZ_SUITE : public ::testing::TestWithParam<size_t> {};

TEST_P(FUZZ_SUITE, EverySeedAndRegressionRunsClean) {
    const auto inputs = Inputs();
    ASSERT_FALSE(inputs.empty()) << "no seeds in " << FUZZ_CORPUS_DIR;
    const size_t first = GetParam() * kInputsPerPart;
    for (size_t i = first; i < std::min(inputs.size(), first + kInputsPerPart); ++i) {
        const fs::path& p = inputs[i];
        std::ifstream in(p, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto r = hf2test::RunInChild([&] { LLVMFuzzerTestOneInput(bytes.data(), bytes.size()); });
        EXPECT_EQ(r.status, 0) << p.string();
    }
}

// At least one part, so that an empty corpus fails rather than runs nothing.
INSTANTIATE_TEST_SUITE_P(Inputs, FUZZ_SUITE,
                         ::testing::Range<size_t>(0, std::max<size_t>(1, (Inputs().size() + kInputsPerPart - 1) /
                                                                             kInputsPerPart)));

}  // namespace
