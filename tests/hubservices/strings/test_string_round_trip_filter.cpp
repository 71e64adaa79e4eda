// The USB 3 strings of the default bench's QHB32XX hub programmed and read back through the class
// filter driver.
#include <gtest/gtest.h>

#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/otp/OtpArea.h"
#include "src/HF2/hubservices/otp/OtpRecordList.h"
#include "src/HF2/hubservices/strings/StringRecords.h"
#include "tests/hubaccess/DriverInstallProbe.h"
#include "tests/hubservices/strings/StringBench.h"

using namespace hf2test;

namespace {

TEST(StringRoundTripFilter, Qhb32xxUsb3ManufacturerLonger) {
    Installation inst;
    auto r = RunInInstallation(
        inst,
        [] {
            L3Services& s = GetL3Services();
            std::vector<std::string> hubs;
            s.get_usb_hubs(hubs);
            constexpr uint32_t kIndex = 3;
            // The fixed index holds only as long as the default bench lists its hubs in this
            // order; a changed bench stops here and not in a build for the wrong hub.
            ASSERT_EQ(GetHubInstance()->GetHubRecord(kIndex)->wProductId, 0x3298);
            ASSERT_TRUE(s.TlvnUsbOpen(kIndex, true, 0));
            auto records = NewOtpConfigRecordList();
            int count = 0;
            StringSettings u3;
            // Its descriptor takes 2 + 12 * 2 = 26 bytes where "Maker" took 12, so it would run
            // over the product at 0x450C unless both strings behind it are moved.
            u3.manufacturer = "Longer Maker";
            u3.changed[0] = 1;
            ASSERT_TRUE(ServicesHelp::UpdateUsb3String(records, u3, kIndex, count));
            // No extra step on count here, unlike after a hub string build: the USB 3 builder
            // leaves no switch edit behind the counted ones.
            ASSERT_TRUE(SortOtpConfigRecords(records, 0, count - 1));
            OtpBinWriter writer;
            ASSERT_TRUE(FeedOtpConfigRecords(records, count - 1, writer));
            ASSERT_TRUE(writer.FinishConfigBlock());
            ASSERT_TRUE(writer.CreateOtpBinFile("strings.cfg"));
            ASSERT_TRUE(ProgramOtpFromFile("strings.cfg", kIndex));
            // Closed before the wait, so that no handle from before the reset is in use when the
            // hubs are listed again.
            s.TlvnUsbClose(kIndex);
            Sleep(20000);
            s.get_usb_hubs(hubs);
            uint32_t index = kNoHubIndex;
            // Finds the hub by product id, as its place in the new list may differ. If several
            // matched, the last would be taken; with none, the index stays kNoHubIndex and the
            // next check stops the test.
            for (uint32_t i = 0; i < s.hubCount; ++i)
                if (GetHubInstance()->GetHubRecord(static_cast<uint8_t>(i))->wProductId == 0x3298) index = i;
            ASSERT_NE(index, kNoHubIndex);
            ASSERT_TRUE(s.TlvnUsbOpen(index, true, 0));
            std::vector<std::string> values;
            ASSERT_TRUE(s.get_widgets_values(values, {"usb3manufacturer", "usb3product", "usb3serial"}, index));
            EXPECT_EQ(values, (std::vector<std::string>{"Longer Maker", "Hub", "0001"}));
            s.release_all_hubs();
        },
        PatchedDefaultBench([](nlohmann::json& j) {
            // Sizes and offsets must agree with the descriptors: 0C 00 is the 12 bytes of "Maker",
            // and 00 01 is its offset from 0x4400.
            PresetRegisters(j, "qhb3298",
                            {{0x4414, Hex("0C 00 00 01 08 00 0C 01 0A 00 14 01")},
                             {0x444E, {1, 2, 3}},
                             {0x4500, Desc("Maker")},
                             {0x450C, Desc("Hub")},
                             {0x4514, Desc("0001")}});
        }));
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
}

}  // namespace
