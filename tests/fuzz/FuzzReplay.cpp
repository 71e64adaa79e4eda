// The g++ build of a harness: every input of its seed corpus and of its regressions (inputs that
// once found a fault) goes through the harness once, each in a child of its own; and the seeds are
// held to reach the reader, one of them at least.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzReach.h"
#include "tests/support/TestSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs(std::initializer_list<const char*> dirs = {FUZZ_CORPUS_DIR, FUZZ_REGRESSION_DIR}) {
    std::vector<fs::path> out;
    for (const char* dir : dirs) {
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The input through the harness in a child of its own: the child's exit status.
int RunInput(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return hf2test::RunInChild([&] { LLVMFuzzerTestOneInput(bytes.data(), bytes.size()); }).status;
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
        EXPECT_EQ(RunInput(inputs[i]), 0) << inputs[i].string();
    }
}

// The inputs whose reader gave a value back, counted across the children that run them.
std::atomic<int>& ReadBacks() {
    static std::atomic<int>* count = [] {
        void* shared =
            mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) std::abort();
        return new (shared) std::atomic<int>(0);
    }();
    return *count;
}

// The seeds in turn until one reaches the reader: an input the reader gives no value for tests the
// harness's checks of nothing.
TEST(FUZZ_READS_SUITE, ASeedReachesItsReader) {
    const auto seeds = Inputs({FUZZ_CORPUS_DIR});
    ASSERT_FALSE(seeds.empty()) << "no seeds in " << FUZZ_CORPUS_DIR;
    ReadBacks() = 0;
    for (const fs::path& p : seeds) {
        ASSERT_EQ(RunInput(p), 0) << p.string();
        if (ReadBacks() > 0) return;
    }
    ADD_FAILURE() << "no seed of " << FUZZ_CORPUS_DIR << " reached its reader: every input stops before it";
}

// At least one part, so that an empty corpus fails rather than runs nothing.
INSTANTIATE_TEST_SUITE_P(Inputs, FUZZ_SUITE,
                         ::testing::Range<size_t>(0, std::max<size_t>(1, (Inputs().size() + kInputsPerPart - 1) /
                                                                             kInputsPerPart)));

}  // namespace

void hf2fuzz::ReadBack() { ++ReadBacks(); }
