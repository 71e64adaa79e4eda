// A listing of a programmed adapter never costs its configuration: the EEPROM size probe of every
// enumeration decides by reads where the halves differ, and writes only a byte that reads 0xFF in
// both halves, outside the image, when they do not; a test value it cannot put back (the adapter
// left the bus) is named on the console.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/e2e/lan/LanFlow.h"

using namespace hf2test;

namespace {

// Control-device requests that write the EEPROM: a byte (command 2) or a block (command 4).
size_t EepromWrites(const std::string& transcript) {
    return Count(transcript, " in=0100020002000000") + Count(transcript, " in=0100020004000000");
}

TEST(LanListingProbe, AProgrammed512ByteEepromIsListedWithoutAWrite) {
    LanCommandBench b;
    ASSERT_TRUE(AddGoldenAdapter(b));
    const Bytes before = b.Eeprom("qen_a");
    auto r = b.Run({"/le"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(kGoldenFields), std::string::npos) << r.out;
    EXPECT_EQ(EepromWrites(b.Transcript()), 0u) << b.Transcript();
    EXPECT_EQ(b.Eeprom("qen_a"), before);
}

// A 256-byte part reads the same in both halves: its probe writes once. The adapter leaves the
// bus at points spread from the probe's first write-enable to its last write; the image and its
// signature stay, and a byte left holding the test value read 0xFF before and is named.
TEST(LanListingProbe, AnAdapterGoneInTheProbeOfA256ByteEepromKeepsItsImage) {
    LanCommandBench b;
    b.AddAdapter("qen_a", 256);
    AddGolden(b);
    ASSERT_EQ(b.Run({"/pl", "golden.ini"}).exitCode, 0);
    const Bytes programmed = b.Eeprom("qen_a");
    ASSERT_EQ(programmed[0], 0xA5);
    ASSERT_EQ(b.Run({"/le"}).exitCode, 0);
    const std::string clean = b.Transcript();
    ASSERT_GT(EepromWrites(clean), 0u) << "the halves of a 256-byte part read the same";
    // The first write-enable word, and the last byte write, of the listing.
    const int from = TransferAfter(clean, "qen_a", "0100020005000000000000000000002000", 1) - 5;
    const int to = TransferAfter(clean, "qen_a", "0100020002000000", static_cast<int>(EepromWrites(clean)));
    ASSERT_GT(from, 0);
    ASSERT_GT(to, from);
    constexpr int kPoints = 8;
    for (int i = 0; i < kPoints; ++i) {
        const int nth = from + i * (to - from) / (kPoints - 1);
        b.SetMemory("qen_a.eeprom.bin", programmed);
        b.json["faults"] = nlohmann::json::array({{{"call", "qen:ctl@qen_a"}, {"nth", nth}, {"action", "gone"}}});
        auto r = b.Run({"/le"});
        const Bytes after = b.Eeprom("qen_a");
        ASSERT_EQ(after.size(), programmed.size());
        for (size_t k = 0; k < after.size(); ++k) {
            if (after[k] == programmed[k]) continue;
            EXPECT_EQ(programmed[k], 0xFF) << "transfer " << nth << ": byte " << k << " of the image changed";
            const std::string named = "EEPROM size probe: byte " + std::to_string(k + 256) +
                                      " of LAN adapter 0 may hold a test value; write 0xFF back to EEPROM offset " +
                                      std::to_string(k + 256) + ", or program the EEPROM again\n";
            EXPECT_NE(r.out.find(named), std::string::npos) << "transfer " << nth << ": " << r.out;
        }
        EXPECT_EQ(after[0], 0xA5) << "transfer " << nth;
    }
}

}  // namespace
