// The bounded walker of the configuration block grammar, as a table of blocks.
#include <gtest/gtest.h>

#include <string>

#include "src/HF2/hubaccess/hub/ConfigBlockWalk.h"
#include "tests/hubservices/BlockCodec.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// One word per record: Aaddr, Saddr, Mmode, Ccode/flags, Raddr:bytes; then how the walk ended.
std::string Describe(const Bytes& block) {
    std::string out;
    char t[32];
    // Each record adds one word to the text as the walker reports it, so a single string
    // comparison checks the kinds, the values and the order of the records.
    const BlockWalkEnd how = WalkConfigBlock(block, [&](const BlockRecord& r) {
        switch (r.kind) {
            case BlockRecordKind::Address:
                std::snprintf(t, sizeof t, "A%04X ", r.address);
                break;
            case BlockRecordKind::Skip:
                std::snprintf(t, sizeof t, "S%04X ", r.address);
                break;
            case BlockRecordKind::Mode:
                std::snprintf(t, sizeof t, "M%d ", r.mode);
                break;
            case BlockRecordKind::CodeAddress:
                std::snprintf(t, sizeof t, "C%04X/%02X ", r.codeAddress, r.flags);
                break;
            case BlockRecordKind::Run:
                // A run's data has no fixed length and would not fit into t, so it goes straight
                // to `out`. After that t is cut down to one blank, because the shared append below
                // the switch still follows.
                std::snprintf(t, sizeof t, "R%04X:", r.address);
                out += t;
                out += ToHex(Bytes(r.data.begin(), r.data.end()));
                t[0] = ' ';
                t[1] = 0;
                break;
        }
        out += t;
    });
    out += how == BlockWalkEnd::EndMarker ? "end" : how == BlockWalkEnd::EndOfData ? "no-end" : "truncated";
    return out;
}

struct WalkCase {
    const char* name;
    const char* block;
    const char* records;
};
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

// WorkedExample, traced: two bytes go to 0x3000 and 0x3001, the skip 84 moves on from 0x3002 to
// 0x3006, and mode 1 holds for the run there. A skip adds the low seven bits, so FD is 0x7D.
// Addresses wrap: two bytes from 0xFFFF end at 0x0001, and 81 leads to 0x0002. A record cut short
// gives no word of its own, just "truncated".
const WalkCase kWalks[] = {
    {"WorkedExample", "80 30 00 02 12 34 84 FE 01 01 80 80 30 06 FE 02 01 01 FF",
     "A3000 R3000:12 34 S3006 M1 R3006:80 A3006 M2 R3006:01 end"},
    {"NoAddressRecordStartsAt3000", "02 AA BB FF", "R3000:AA BB end"},
    {"EmptyRun", "00 01 AA FF", "R3000: R3000:AA end"},
    {"SkipOf125", "80 30 00 FD 01 AA FF", "A3000 S307D R307D:AA end"},
    {"CodeAddressRecordIsFiveBytes", "FE 03 12 34 05 01 AA FF", "C1234/05 R3000:AA end"},
    {"ModeRecordOtherThan3", "FE 07 01 AA FF", "M7 R3000:AA end"},
    {"AddressWrapsAt16Bits", "80 FF FF 02 01 02 81 01 03 FF", "AFFFF RFFFF:01 02 S0002 R0002:03 end"},
    {"BytesAfterTheEndMarkerAreNotRead", "01 AA FF 01 BB", "R3000:AA end"},
    {"NoEndMarker", "01 AA", "R3000:AA no-end"},
    {"RunBeyondTheData", "80 30 00 05 01 02", "A3000 truncated"},
    {"AddressRecordCutShort", "01 AA 80 30", "R3000:AA truncated"},
    {"ModeRecordCutShort", "FE", "truncated"},
    {"CodeAddressRecordCutShort", "FE 03 12 34", "truncated"},
    {"Empty", "", "no-end"},
};

class Walk : public ::testing::TestWithParam<WalkCase> {};

// Describe and the walker take just the bytes and use no hub, so this runs directly, without a
// child.
TEST_P(Walk, RecordsInOrderInsideTheBytes) { EXPECT_EQ(Describe(Hex(GetParam().block)), GetParam().records); }

INSTANTIATE_TEST_SUITE_P(ConfigBlockWalk, Walk, ::testing::ValuesIn(kWalks), hf2test::CaseName());

TEST(ConfigBlockWalk, CollectsDataBytesWithAddressAndMode) {
    std::vector<BlockDataByte> data;
    // The last run announces five bytes with two left. Neither is collected, but the three bytes
    // from before the cut stay in `data`, so a caller must look at the result as well.
    EXPECT_EQ(CollectBlockData(Hex("80 41 00 01 11 FE 02 02 22 33 05 01 02"), data), BlockWalkEnd::Truncated);
    // An ASSERT, so that data[2] is not read from a shorter vector.
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0].address, 0x4100);
    EXPECT_EQ(data[0].mode, 0);
    EXPECT_EQ(data[2].address, 0x4102);
    EXPECT_EQ(data[2].mode, 2);
    EXPECT_EQ(data[2].value, 0x33);
}

}  // namespace
