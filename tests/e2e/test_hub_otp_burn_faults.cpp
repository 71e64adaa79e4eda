// A byte of a block's programming that reached the OTP area other than it was sent: a success means
// every byte of it reads back as meant, the usage counter and the directory entry included, and no
// second programming burns a second copy over a counter that went wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "tests/e2e/HubCommandBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace otp_burn_faults {

// qhb6398's 2048-byte area: the block at 2, its entry at 2040, the counter in bytes 0-1. Its writes
// go in this order, each read back before the next: the block, the entry but its tag, the tag, the
// counter.
constexpr int kTagWrite = 3;
constexpr int kCounterWrite = 4;

nlohmann::json OtpWriteFault(int nth, const char* action, int error = 0, const std::string& hub = "qhb6398") {
    nlohmann::json f = {{"call", "ctl:00@" + hub}, {"nth", nth}, {"error", error}};
    if (*action) f["action"] = action;
    return f;
}

// The area a fault-free "/p v.cfg /id 0" leaves on a blank area whose first counter byte is c0.
Bytes Programmed(uint8_t c0Before, uint8_t c0After) {
    HubCommandBench b;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    Bytes blank(2048, 0);
    blank[0] = c0Before;
    b.SetOtp("qhb6398", blank);
    const RunResult r = b.Run({"/p", "v.cfg", "/id", "0"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    Bytes area = b.Otp("qhb6398");
    EXPECT_EQ(area.size(), 2048u);
    if (area.size() == 2048) {
        EXPECT_EQ(area[0], c0After);
    }
    return area;
}

size_t Entries(const Bytes& area) {
    const std::string s(area.begin(), area.end());
    size_t n = 0;
    for (size_t at = s.find("IDX"); at != std::string::npos; at = s.find("IDX", at + 1)) ++n;
    return n;
}

TEST(OtpBurnFault, ACounterGarbledOnItsWayFailsAndSaysSoWithoutASecondCopy) {
    const Bytes clean = Programmed(0x00, 0x01);
    HubCommandBench b;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    b.json["faults"] = nlohmann::json::array({OtpWriteFault(kCounterWrite, "corrupt")});
    const RunResult r = b.Run({"/p", "v.cfg", "/id", "0"});
    EXPECT_EQ(r.exitCode, 26) << r.out;
    EXPECT_TRUE(Contains(r.out,
                         "The OTP usage counter did not read back as written and cannot be burnt right: the block "
                         "is in the area, but its counter is wrong\n"
                         "Device Program Failed,error 0x001a\n"))
        << r.out;
    EXPECT_FALSE(Contains(r.out, "Device programmed successfully")) << r.out;
    // The 0x01 arrived as 0xFE: one block, one entry, the counter as it burnt.
    Bytes want = clean;
    want[0] = 0xFE;
    EXPECT_EQ(b.Otp("qhb6398"), want);
    EXPECT_EQ(Entries(b.Otp("qhb6398")), 1u);
}

// A counter whose garbled byte left out bits it needs, and set none it must not: burnt once more,
// it reads back right, and the run is the fault-free run.
TEST(OtpBurnFault, ACounterThatCanStillTakeItsBitsIsBurntRight) {
    const Bytes clean = Programmed(0x7F, 0xFF);
    HubCommandBench b;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    Bytes before(2048, 0);
    before[0] = 0x7F;
    b.SetOtp("qhb6398", before);
    // The 0xFF of the counter arrives as 0x00: nothing of it burns.
    b.json["faults"] = nlohmann::json::array({OtpWriteFault(kCounterWrite, "corrupt")});
    const RunResult r = b.Run({"/p", "v.cfg", "/id", "0"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "Device programmed successfully")) << r.out;
    EXPECT_EQ(b.Otp("qhb6398"), clean);
}

// A write of the programming garbled on its way to the hub, each read back before the next write:
// the fault-free run's area when what is missing can still be burnt; otherwise a failure that says
// how the area is left, or a second programming whose block alone is listed.
struct GarbledWrite {
    const char* name;
    const char* hub;
    const char* id;
    int nth;         // the OTP write: 1 the block, 2 the entry but its tag, 3 the tag, 4 the counter
    const char* at;  // the byte of the write that arrives changed
    int mask;        // XORed into it
    int exitCode;
    const char* line;  // the console line before the last one ("" when the run succeeds)
    // The area the run leaves, from the fault-free run's.
    std::function<Bytes(Bytes)> leaves;
};
void PrintTo(const GarbledWrite& c, std::ostream* os) { *os << c.name; }

class OtpWriteGarbled : public ::testing::TestWithParam<GarbledWrite> {};

TEST_P(OtpWriteGarbled, LeavesTheHubListingOnlyBlocksThatReadBackAsMeant) {
    const GarbledWrite c = GetParam();
    Bytes clean;
    {
        HubCommandBench faultFree;
        faultFree.AddBytes("v.cfg", VidBlock(0x1234));
        const RunResult r = faultFree.Run({"/p", "v.cfg", "/id", c.id});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        clean = faultFree.Otp(c.hub);
    }
    HubCommandBench b;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    nlohmann::json f = OtpWriteFault(c.nth, "corrupt", 0, c.hub);
    f["at"] = c.at;
    f["xor"] = c.mask;
    b.json["faults"] = nlohmann::json::array({f});
    const RunResult r = b.Run({"/p", "v.cfg", "/id", c.id});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    if (c.exitCode == 0) {
        EXPECT_TRUE(Contains(r.out, "Device programmed successfully")) << r.out;
    } else {
        char last[64];
        std::snprintf(last, sizeof last, "Device Program Failed,error 0x%04x\n", c.exitCode);
        EXPECT_TRUE(Contains(r.out, std::string(c.line) + "\n" + last)) << r.out;
    }
    EXPECT_EQ(b.Otp(c.hub), c.leaves(clean));
}

// The entry of the fault-free run's block on qhb6398: at 2040, its length in bytes 2046-2047.
constexpr size_t kEntry = 2040;
Bytes AsTheFaultFreeRun(Bytes area) { return area; }

INSTANTIATE_TEST_SUITE_P(
    OtpBurnFault, OtpWriteGarbled,
    ::testing::Values(
        // The entry's length 0x0D arrives as 0xF2: no tag goes over it, so nothing lists the block; the
        // second programming finds no place whose entry fits over those bytes and burns nothing.
        GarbledWrite{
            .name = "EntryLengthNeverListed",
            .hub = "qhb6398",
            .id = "0",
            .nth = 2,
            .at = "last",
            .mask = 0xFF,
            .exitCode = 24,
            .line = "The OTP directory entry at 0x7f8 did not read back as written and cannot be burnt right: the "
                    "block is in the area, but no entry lists it",
            .leaves =
                [](Bytes a) {
                    a[0] = 0x00;
                    a[kEntry] = a[kEntry + 1] = a[kEntry + 2] = 0x00;
                    a[kEntry + 7] ^= 0xFF;
                    return a;
                }},
        // Bits that did not take, and none set that must stay clear: burnt again, as meant.
        GarbledWrite{.name = "EntryBitThatCanStillBurn",
                     .hub = "qhb6398",
                     .id = "0",
                     .nth = 2,
                     .at = "last",
                     .mask = 0x01,
                     .exitCode = 0,
                     .line = "",
                     .leaves = AsTheFaultFreeRun},
        GarbledWrite{.name = "TagBitThatCanStillBurn",
                     .hub = "qhb6398",
                     .id = "0",
                     .nth = 3,
                     .at = "first",
                     .mask = 0x01,
                     .exitCode = 0,
                     .line = "",
                     .leaves = AsTheFaultFreeRun},
        // The block garbled: nothing lists it, and the second programming places the block behind
        // it, listed once, with one counter bit.
        GarbledWrite{.name = "BlockNeverListed",
                     .hub = "qhb6398",
                     .id = "0",
                     .nth = 1,
                     .at = "middle",
                     .mask = 0xFF,
                     .exitCode = 0,
                     .line = "",
                     .leaves =
                         [](Bytes a) {
                             const size_t length = a[kEntry + 7];
                             Bytes block(a.begin() + 2, a.begin() + 2 + static_cast<long>(length));
                             a[2 + length / 2] ^= 0xFF;
                             std::copy(block.begin(), block.end(), a.begin() + 2 + static_cast<long>(length));
                             a[kEntry + 5] = static_cast<uint8_t>(2 + length);
                             return a;
                         }},
        // qhb6396 runs firmware 0x0108: its entries have five bytes (at 2043) and no tag, so an entry
        // is listed as soon as it burns. Its length arrives wrong, over zeros that keep its checksum:
        // the checksum byte is burnt to 0xFF, the mark of a bad entry, so the hub passes over it, and
        // the run ends without a second programming or a counter bit.
        GarbledWrite{
            .name = "FiveByteEntryMarkedInvalid",
            .hub = "qhb6396",
            .id = "4",
            .nth = 2,
            .at = "last",
            .mask = 0xFF,
            .exitCode = 26,
            .line = "The OTP directory entry at 0x7fb did not read back as written and cannot be burnt right: it is "
                    "marked invalid, and the block is in the area, but no entry lists it",
            .leaves =
                [](Bytes a) {
                    a[0] = a[1] = 0x00;
                    a[2043] = 0xFF;
                    a[2047] ^= 0xFF;
                    return a;
                }}),
    hf2test::CaseName());

// The tag's "I" burnt as 0xB6: the directory ends at that slot for good, so the area can take no
// other block, which the failure says; no counter bit counts the block that nothing lists, and the
// second programming burns nothing more.
TEST(OtpBurnFault, ATagGarbledOnItsWaySaysTheAreaTakesNoFurtherBlock) {
    const Bytes clean = Programmed(0x00, 0x01);
    HubCommandBench b;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    b.json["faults"] = nlohmann::json::array({OtpWriteFault(kTagWrite, "corrupt")});
    RunResult r = b.Run({"/p", "v.cfg", "/id", "0"});
    EXPECT_EQ(r.exitCode, 24) << r.out;
    const std::string closed =
        "The OTP directory entry at 0x7f8 holds a broken tag: the directory ends there, and the area can take "
        "no further block\n";
    EXPECT_TRUE(Contains(r.out, closed + "Device Program Failed,error 0x0018\n")) << r.out;
    Bytes want = clean;
    want[0] = 0x00;
    want[2040] = 'I' ^ 0xFF;
    const Bytes after = b.Otp("qhb6398");
    EXPECT_EQ(after, want);

    // A later run with another block is refused, and leaves the area as it is.
    b.json.erase("faults");
    b.AddBytes("w.cfg", VidBlock(0x5678));
    r = b.Run({"/p", "w.cfg", "/id", "0"});
    EXPECT_EQ(r.exitCode, 24) << r.out;
    EXPECT_TRUE(Contains(r.out, "The OTP area holds burnt bytes where the block or its entry would go")) << r.out;
    EXPECT_EQ(b.Otp("qhb6398"), after);
}

// A programming that stopped at the tag's write leaves an entry without its tag over the block.
// Another block cannot take that entry's slot, whose bytes are burnt: with auto-reprogram on, it is
// refused and the area stays as the first run left it.
TEST(OtpBurnFault, AnEntryLeftWithoutItsTagIsNotBurntOverByAnotherBlock) {
    HubCommandBench b;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    b.json["faults"] = nlohmann::json::array({OtpWriteFault(kTagWrite, "", 31)});
    RunResult r = b.Run({"/p", "v.cfg", "/id", "0"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    const Bytes first = b.Otp("qhb6398");
    ASSERT_EQ(first.size(), 2048u);
    EXPECT_TRUE(StartsWith(Bytes(first.begin() + 2, first.end()), VidBlock(0x1234)));
    EXPECT_EQ(Bytes(first.begin() + 2040, first.begin() + 2043), Bytes(3, 0)) << "no tag";
    EXPECT_EQ(first[2045], 2) << "the entry's offset";

    b.json.erase("faults");
    b.AddBytes("w.cfg", VidBlock(0x5678));
    r = b.Run({"/p", "w.cfg", "/id", "0"});
    EXPECT_EQ(r.exitCode, 24) << r.out;
    EXPECT_TRUE(Contains(r.out,
                         "The OTP area holds burnt bytes where the block or its entry would go: nothing was "
                         "programmed\nDevice Program Failed,error 0x0018\n"))
        << r.out;
    EXPECT_EQ(b.Otp("qhb6398"), first);
}

}  // namespace otp_burn_faults
