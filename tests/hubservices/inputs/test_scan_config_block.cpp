// The QHB6390 string lengths a block sets, as a table of blocks.
#include <gtest/gtest.h>

#include <array>

#include "src/HF2/hubservices/inputs/ScanConfigBlock.h"
#include "tests/hubservices/BlockCodec.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

struct ScanCase {
    const char* name;
    const char* block;
    std::array<int, 3> expected;  // known lengths, starting from {9, 9, 9}
};
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

// The length registers: manufacturer 0x3013, product 0x3014, serial 0x3015.
const ScanCase kScans[] = {
    {"ZeroLeavesTheLengthAsItWas", "80 30 13 03 05 00 07 FF", {5, 9, 7}},
    {"LaterWriteReplacesEarlier", "80 30 13 01 04 80 30 13 01 06 FF", {6, 9, 9}},
    {"ReadFrom0x3000WithoutAnAddressRecord",
     "14 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 05 FF",
     {5, 9, 9}},
    {"SetBitsByteCountsToo", "80 30 15 FE 01 01 03 FF", {9, 9, 3}},
    {"CodeAddressRecordCarriesNoData", "FE 03 30 13 05 80 30 14 01 02 FF", {9, 2, 9}},
    {"SkipToTheRegister", "80 30 10 83 01 04 FF", {4, 9, 9}},
    {"RunCutShortIsNotRead", "80 30 13 03 05 06", {9, 9, 9}},
    {"NothingAfterTheEndMarker", "FF 80 30 13 01 05", {9, 9, 9}},
    {"OtherRegisters", "80 30 16 03 01 02 03 FF", {9, 9, 9}},
};

class Scan : public ::testing::TestWithParam<ScanCase> {};

// In the first case three bytes go in from 0x3013: 05 sets the first length, 00 leaves the second
// at 9 and 07 sets the third, giving {5, 9, 7}.
TEST_P(Scan, KnownLengthsFromTheBlock) {
    StringSettings s;
    // The value 9 occurs in no block of the table, so a 9 afterwards means that the scan left that
    // length alone.
    for (int& k : s.knownLength) k = 9;
    const Bytes block = Hex(GetParam().block);
    // The scan reports true in each case, also for the run that is cut short.
    EXPECT_TRUE(ScanConfigBlock(s, block.data(), block.size()));
    EXPECT_EQ(std::to_array(s.knownLength), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(ScanConfigBlock, Scan, ::testing::ValuesIn(kScans), hf2test::CaseName());

TEST(ScanConfigBlock, NoBlockChangesNothing) {
    StringSettings s;
    s.knownLength[1] = 3;
    // The size of 10 is not zero, so it must be the null pointer that ends the scan before a byte
    // is read.
    EXPECT_TRUE(ScanConfigBlock(s, nullptr, 10));
    EXPECT_EQ(std::to_array(s.knownLength), (std::array<int, 3>{0, 3, 0}));
}

}  // namespace
