// The serial-number block of the default bench's QHB32XX hub, reached through the class filter
// driver: the configuration's strings kept, the serial read back on USB 2.0 and USB 3.
#include <gtest/gtest.h>

#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/otp/OtpRecordList.h"
#include "src/HF2/hubservices/strings/StringRecords.h"
#include "tests/hubaccess/DriverInstallProbe.h"
#include "tests/hubservices/strings/StringBench.h"

using namespace hf2test;

namespace {

// Lists the hubs again and opens the first whose record has the product ID 0x3298. Gives its
// index, or kNoHubIndex when there is none or when that one cannot be opened; a second match is
// not tried.
uint32_t OpenQhb3298() {
    L3Services& s = GetL3Services();
    std::vector<std::string> hubs;
    // The listing comes first: the loop below goes by hubCount and the hub records, and the names
    // in hubs are not used.
    s.get_usb_hubs(hubs);
    for (uint32_t i = 0; i < s.hubCount; ++i)
        if (GetHubInstance()->GetHubRecord(static_cast<uint8_t>(i))->wProductId == 0x3298)
            return s.TlvnUsbOpen(i, true, 0) ? i : kNoHubIndex;
    return kNoHubIndex;
}

TEST(SerialBlockFilter, Qhb3298KeepsTheStringsAndReadsBackTheSerial) {
    Installation inst;
    auto r = RunInInstallation(
        inst,
        [] {
            L3Services& s = GetL3Services();
            uint32_t index = OpenQhb3298();
            ASSERT_NE(index, kNoHubIndex);
            ASSERT_EQ(GetHubInstance()->GetHubRecord(static_cast<uint8_t>(index))->dwConnectionKind,
                      HUB_CONNECTION_FILTER);
            auto records = NewOtpConfigRecordList();
            int count = 0;
            StringSettings hub, u3;
            hub.manufacturer = u3.manufacturer = "Longer Maker";
            hub.changed[0] = u3.changed[0] = 1;
            ASSERT_TRUE(ServicesHelp::UpdateHubString(records, hub, static_cast<int>(index), count));
            // count is stepped once between the two builders, so the USB 3 records go behind those
            // of the first group; the calls after them take count - 1 as the last index.
            ++count;
            ASSERT_TRUE(ServicesHelp::UpdateUsb3String(records, u3, static_cast<int>(index), count));
            ASSERT_TRUE(SortOtpConfigRecords(records, 0, count - 1));
            OtpBinWriter writer;
            ASSERT_TRUE(FeedOtpConfigRecords(records, count - 1, writer));
            ASSERT_TRUE(writer.FinishConfigBlock());
            ASSERT_TRUE(writer.CreateOtpBinFile("strings.cfg"));
            ASSERT_TRUE(s.Program_file_Serial(index, "SN1", "strings.cfg"));
            EXPECT_EQ(s.GetTlvnUsbLastErr(index), 0u);
            // The hub is closed before the wait for its return after the reset, and is then looked
            // up afresh, as its index need not be the old one.
            s.TlvnUsbClose(index);
            Sleep(20000);
            index = OpenQhb3298();
            ASSERT_NE(index, kNoHubIndex);
            std::vector<std::string> values;
            ASSERT_TRUE(s.get_widgets_values(
                values, {"manufacturer", "product", "serial", "usb3manufacturer", "usb3product", "usb3serial"}, index));
            // Only changed[0] was set, so the configuration brings the manufacturer alone; "Hub"
            // is the product the hub reads back without it, and the serial goes to both groups.
            EXPECT_EQ(values, (std::vector<std::string>{"Longer Maker", "Hub", "SN1", "Longer Maker", "Hub", "SN1"}));
            s.release_all_hubs();
        },
        PatchedDefaultBench(OldStringPresets(BenchHub{"qhb3298", 0x3298}, kHubFamilyQhb32xx, false)));
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
}

}  // namespace
