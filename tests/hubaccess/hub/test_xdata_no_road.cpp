// XDATA and hub information of a hub that no road reaches: each operation fails with last error
// 0xFFFF and sends nothing; without the device, XDATA reads still come from the default values.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "tests/hubaccess/VsmBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// Checks that three vendor operations fail cleanly on a hub that is listed but cannot be reached.
// The setup lambda loads the simulated bench; the body then enumerates, finds the hub's index by
// device path, and lets the case's leave step bring the hub into its condition. Enumeration has to
// come first, because the index and the record exist only in the list it fills. After that the
// operations run against the same record, buffer and counter, which are compared with values taken
// beforehand.
uint8_t ListedIndexOf(const std::string& id) {
    const std::string path = HubDevicePath(sim::Current(), id);
    for (uint8_t i = 0; i < Hubs().m_dwHubCount; ++i)
        if (path == Hubs().GetHubRecord(i)->szDevicePath) return i;
    // ADD_FAILURE does not stop the run: the failure is recorded and the caller goes on with index
    // 0.
    ADD_FAILURE() << "bench hub not listed: " << id;
    return 0;
}

struct NoRoadCase {
    const char* name;
    const char* hub;
    // Runs after enumeration, since it takes a list index. A failing ASSERT inside it returns from
    // this lambda only, and the test body continues.
    std::function<void(uint8_t)> leave;  // brings the listed hub into the case's condition
};
void PrintTo(const NoRoadCase& c, std::ostream* os) { *os << c.name; }
class XdataNoRoad : public ::testing::TestWithParam<NoRoadCase> {};

TEST_P(XdataNoRoad, FailsWithUnsupportedAndSendsNothing) {
    const NoRoadCase c = GetParam();
    auto r = RunInChild(
        [&] {
            HubRecord* table = nullptr;
            Hubs().EnumerateHubs(&table);
            const uint8_t i = ListedIndexOf(c.hub);
            c.leave(i);
            HubRecord& rec = *Hubs().GetHubRecord(i);
            // rec refers to the live record, so the bytes are copied now to have something to
            // compare with after GetHubInfo.
            const uint8_t info[6] = {rec.abHubInfo[0], rec.abHubInfo[1], rec.abHubInfo[2],
                                     rec.abHubInfo[3], rec.abHubInfo[4], rec.abHubInfo[5]};
            // Taken after leave, so traffic from opening or enabling the hub does not count
            // against the operations.
            const size_t mark = TranscriptMark();
            uint8_t buf[4] = {0xA5, 0xA5, 0xA5, 0xA5};
            // 77 is neither 0 nor the requested 4, so a failing call that stores either one is
            // noticed.
            uint32_t n = 77;

            const struct {
                const char* op;
                std::function<bool()> call;
            } ops[] = {
                {"XDataRead", [&] { return Hubs().XDataRead(i, 0x3000, buf, 4, &n); }},
                {"XDataWrite", [&] { return Hubs().XDataWrite(i, 0x3000, buf, 4, &n); }},
                {"GetHubInfo", [&] { return Hubs().GetHubInfo(&rec, &n); }},
            };
            for (const auto& op : ops) {
                // Reset before each call; otherwise the 0xFFFF left by the previous operation
                // would satisfy the check.
                rec.dwLastError = HUB_SUCCESS;
                EXPECT_FALSE(op.call()) << op.op;
                EXPECT_EQ(rec.dwLastError, HUB_ERR_UNSUPPORTED) << op.op;
                EXPECT_EQ(Hubs().m_dwLastOsError, 0u) << op.op;
            }
            EXPECT_EQ(n, 77u) << "nothing counted as moved";
            EXPECT_EQ(buf[0], 0xA5);
            // The explicit length 6 makes the comparison cover zero bytes too, which would
            // otherwise end the string early.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(info), 6),
                      std::string(reinterpret_cast<const char*>(rec.abHubInfo), 6));
            EXPECT_EQ(TranscriptMark(), mark);

            // Without the device the defaults answer, as before.
            g_UseDevice = 0;
            // Same index, address and length as the failed read, so the arguments were not the
            // reason for that failure. The count now moves from 77 to 4.
            EXPECT_TRUE(Hubs().XDataRead(i, 0x3000, buf, 4, &n));
            EXPECT_EQ(n, 4u);
        },
        "",
        [](sim::Machine& m) {
            TempDir d;
            LoadVsmBench(d.path(), m);
            m.benchDir.clear();
        });
    HF2_EXPECT_CHILD_PASSES(r);
}

INSTANTIATE_TEST_SUITE_P(VendorRequests, XdataNoRoad,
                         ::testing::Values(NoRoadCase{"NeverOpened", "qhb6398", [](uint8_t) {}},
                                           NoRoadCase{"ClosedController", "qhb6398",
                                                      [](uint8_t i) {
                                                          ASSERT_TRUE(Hubs().TlvnUsbOpen(i));
                                                          ASSERT_TRUE(Hubs().TlvnUsbClose(i));
                                                          // The connection kind outlives the close, so the
                                                          // record still names WinUSB although the controller
                                                          // is closed.
                                                          ASSERT_EQ(Hubs().GetHubRecord(i)->dwConnectionKind,
                                                                    HUB_CONNECTION_WINUSB);
                                                      }},
                                           NoRoadCase{"Qhb3391AfterItsEnable", "qhb3391",
                                                      [](uint8_t i) {
                                                          ASSERT_EQ(Hubs().EnableHubController(i, 0), HUB_SUCCESS);
                                                          ASSERT_EQ(Hubs().GetHubRecord(i)->dwFamily,
                                                                    HUB_FAMILY_QHB3391);
                                                      }},
                                           NoRoadCase{"BehindTheFilterButNotQhb32xx", "qhb3298",
                                                      [](uint8_t i) {
                                                          ASSERT_EQ(Hubs().EnableHubController(i, 0), HUB_SUCCESS);
                                                          HubRecord& r = *Hubs().GetHubRecord(i);
                                                          ASSERT_EQ(r.dwConnectionKind, HUB_CONNECTION_FILTER);
                                                          ASSERT_NE(r.pVsmAccess, nullptr);
                                                          // The family is overwritten by hand after enabling.
                                                          // The two asserts above prove the filter connection
                                                          // and its access object are there, which leaves the
                                                          // family as the reason for the refusal.
                                                          r.dwFamily = HUB_FAMILY_QHB31XX;
                                                      }}),
                         hf2test::CaseName());

}  // namespace
