// The default bench's QHB32XX hub read back through the class filter driver.
#include <gtest/gtest.h>

#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/L3Services.h"
#include "tests/hubaccess/DriverInstallProbe.h"
#include "tests/hubservices/widgets/WidgetBench.h"

using namespace hf2test;

namespace {

TEST(FilterRoadReaders, Qhb32xxBehindTheFilterVerifies) {
    Installation inst;
    auto r = RunInInstallation(
        inst,
        [] {
            L3Services& s = GetL3Services();
            std::vector<std::string> hubs;
            s.get_usb_hubs(hubs);
            constexpr uint32_t kFilterRoadIndex = 3;
            // The index depends on the order in which hubs are listed; the product check stops the
            // test if another hub stands there.
            ASSERT_EQ(GetHubInstance()->GetHubRecord(kFilterRoadIndex)->wProductId, 0x3298);
            ASSERT_TRUE(s.TlvnUsbOpen(kFilterRoadIndex, true, 0));
            ASSERT_EQ(GetHubInstance()->GetHubRecord(kFilterRoadIndex)->dwConnectionKind, HUB_CONNECTION_FILTER);
            const BenchHub hub{"qhb3298", 0x3298};
            // The entry at 0x426F carries length 06 and, high byte first, address 0x4329, where
            // the six-byte descriptor of AB is put: 2 * 2 + 2 = 6. The product ID at 0x3002 is low
            // byte first instead, 98 32 for 0x3298.
            Apply(hub, {{0x3002, Hex("98 32")},
                        {0x3013, {1}},
                        {0x426F, Hex("00 06 43 29")},
                        {0x4329, Desc("AB")},
                        {0x444E, {1}},
                        {0x4414, Hex("06 00 00 01")},
                        {0x4500, Desc("CD")}});
            std::string out;
            ASSERT_TRUE(s.VerifyWidgetValues("pid,manufacturer,usb3manufacturer,usb3product,", out, kFilterRoadIndex));
            // No product descriptor was poked for USB 3, which reads as NULL.
            EXPECT_EQ(out, "0x3298,AB,CD,NULL,");
            s.release_all_hubs();
        },
        PatchedDefaultBench());
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
}

}  // namespace
