// The judge of an OTP area after a failed run, on a 2048-byte area with 8-byte "IDX" entries: what
// it lets through (nothing, a write cut short, whole new blocks with their counter bits) and what it
// refuses (a stray byte, an old block lost, a counter bit with no block, a block of another run).
#include <gtest/gtest.h>

#include <functional>

#include "tests/faultsweep/MemoryInvariant.h"

using namespace hf2test;

namespace {

sim::ConfigAreaLayout Layout() {
    sim::ConfigAreaLayout l;
    l.size = 2048;
    l.dataStart = 2;
    l.directory = sim::ConfigAreaLayout::Directory::Indexed;
    return l;
}

uint8_t Xor(const MemoryBytes& b) {
    uint8_t x = 0;
    for (uint8_t v : b) x ^= v;
    return x;
}

const MemoryBytes kOld = {0x80, 0x30, 0x00, 0x02, 0x5C, 0x1D, 0xFF};
const MemoryBytes kNew = {0x80, 0x30, 0x00, 0x02, 0x34, 0x12, 0xFF};

// The area with these blocks one after another from byte 2, their entries from the top down and
// one counter bit each.
MemoryBytes Area(const std::vector<MemoryBytes>& blocks) {
    MemoryBytes a(2048, 0);
    size_t at = 2, slot = 2040;
    for (size_t i = 0; i < blocks.size(); ++i, slot -= 8) {
        const MemoryBytes& b = blocks[i];
        std::copy(b.begin(), b.end(), a.begin() + static_cast<long>(at));
        const MemoryBytes e = {'I',
                               'D',
                               'X',
                               Xor(b),
                               static_cast<uint8_t>(at >> 8),
                               static_cast<uint8_t>(at),
                               0,
                               static_cast<uint8_t>(b.size())};
        std::copy(e.begin(), e.end(), a.begin() + static_cast<long>(slot));
        a[1] |= static_cast<uint8_t>(1 << i);
        at += b.size();
    }
    return a;
}

struct FailureCase {
    const char* name;
    std::function<MemoryBytes()> after;
    bool holds;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Before: the old block; the fault-free run adds the new one.
const MemoryBytes kBefore = Area({kOld});
const MemoryBytes kClean = Area({kOld, kNew});

const FailureCase kFailures[] = {
    {"Untouched", [] { return kBefore; }, true},
    {"TheFaultFreeRunsBlock", [] { return kClean; }, true},
    {"ASecondWholeCopy",
     [] {
         return Area({kOld, kNew, kNew});
     },
     true},
    {"TheBlockCutShortWithNoEntry",
     [] {
         MemoryBytes a = kBefore;
         std::copy(kNew.begin(), kNew.begin() + 4, a.begin() + 9);
         return a;
     },
     true},
    {"AStrayByteBurnt",
     [] {
         MemoryBytes a = kClean;
         a[0x400] = 0xFF;
         return a;
     },
     false},
    {"TheOldEntryMarkedInvalid",
     [] {
         MemoryBytes a = kBefore;
         a[2043] = 0xFF;
         return a;
     },
     false},
    {"ACounterBitWithoutABlock",
     [] {
         MemoryBytes a = kBefore;
         a[1] |= 0x02;
         return a;
     },
     false},
    {"TheLockBit",
     [] {
         MemoryBytes a = kClean;
         a[0] |= 0x80;
         return a;
     },
     false},
    {"ABlockOfAnotherRun",
     [] {
         return Area({kOld, MemoryBytes{0x80, 0x30, 0x00, 0x01, 0x77, 0xFF}});
     },
     false},
};

class OtpFailureJudge : public ::testing::TestWithParam<FailureCase> {};

TEST_P(OtpFailureJudge, HoldsOnlyWhatAFailureMayLeave) {
    const std::string why = OtpAfterFailure(Layout(), kBefore, GetParam().after(), kClean, true);
    EXPECT_EQ(why.empty(), GetParam().holds) << why;
}

INSTANTIATE_TEST_SUITE_P(MemoryInvariant, OtpFailureJudge, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryInvariant, AFlashChangedUnderItsBootTagFailsUnlessWhole) {
    MemoryBytes before(0x20000, 0xFF), after = before, clean = before;
    clean[0] = 0x12;
    std::copy_n("2DFU", 4, clean.begin() + kBootTagAt);
    EXPECT_EQ(FlashAfterFailure(before, after, clean), "");
    EXPECT_EQ(FlashAfterFailure(before, clean, clean), "");
    after[0] = 0x12;
    EXPECT_EQ(FlashAfterFailure(before, after, clean), "");
    std::copy_n("2DFU", 4, after.begin() + kBootTagAt);
    after[1] = 0x00;
    EXPECT_NE(FlashAfterFailure(before, after, clean), "");
}

}  // namespace
