// Opening and closing hub controllers over WinUSB: through the tree walk and by device interface.
#include <gtest/gtest.h>

#include "sim/bench/Bench.h"
#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "tests/hubaccess/HceBench.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// The bench files are written at once, in the caller, and loaded only when the returned function
// runs. It holds its own copy of the path but not the directory, so the TempDir has to outlive the
// run.
std::function<void(sim::Machine&)> DefaultBench(TempDir& bench) {
    sim::WriteDefaultBench(bench.path());
    return [path = bench.path()](sim::Machine& m) { sim::LoadBench(path, m); };
}

TEST(HubControllerOpen, EachWinUsbHubOfTheDefaultBenchOpensReadsItsPartAndCloses) {
    TempDir bench;
    auto run = RunWithLog(
        [] {
            CHubClassVirtual* hubs = GetHubInstance();
            HubRecord* table = nullptr;
            ASSERT_EQ(hubs->EnumerateHubs(&table), 6u);
            struct Want {
                uint8_t index;
                const char* part;
                uint8_t chipType;
            };
            // Three of the six hubs are opened, by their index in the listing. The part name and
            // chip type differ between them, so values left over from the hub before would show up
            // as a mismatch.
            for (const Want w : {Want{0, "QHB6398", 2}, Want{1, "QHB3198", 4}, Want{4, "QHB6396", 2}}) {
                SCOPED_TRACE(w.part);
                // Twice: the second open releases the first one's handles.
                ASSERT_TRUE(hubs->TlvnUsbOpen(w.index));
                ASSERT_TRUE(hubs->TlvnUsbOpen(w.index));
                HubRecord* r = hubs->GetHubRecord(w.index);
                EXPECT_EQ(r->dwConnectionKind, HUB_CONNECTION_WINUSB);
                EXPECT_EQ(r->ChipType(), w.chipType);
                std::string part;
                EXPECT_TRUE(hubs->GetSkuName(w.index, part));
                EXPECT_EQ(part, w.part);
                // The handle is copied before the close because the close sets the field to null.
                // Trying to close the copy afterwards must fail; success would mean that
                // TlvnUsbClose only forgot the handle.
                const HANDLE file = r->hHceFile;
                hubs->TlvnUsbClose(w.index);
                EXPECT_EQ(r->hWinUsb, nullptr);
                EXPECT_EQ(r->hHceFile, nullptr);
                EXPECT_FALSE(CloseHandle(file)) << "the controller file was left open";
            }
        },
        DefaultBench(bench));
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "TlvnUsbClose : Closed Hub Controller,Hubid:4"));
}

TEST(HubControllerOpen, InvalidIndexAndMissingControllerFailWithoutWaiting) {
    TempDir bench;
    auto run = RunWithLog(
        [] {
            CHubClassVirtual* hubs = GetHubInstance();
            HubRecord* table = nullptr;
            ASSERT_EQ(hubs->EnumerateHubs(&table), 6u);
            EXPECT_FALSE(hubs->TlvnUsbOpen(7));
            // The clock is the simulated machine's, so an unchanged reading proves that the open
            // did not wait at all, which a real clock could not show exactly.
            const uint64_t before = sim::Current().clock.NowMs();
            // The QHB3391 hub's controller is not on any of its ports until it is enabled.
            EXPECT_FALSE(hubs->TlvnUsbOpen(2));
            EXPECT_EQ(hubs->GetHubRecord(2)->dwLastError, HUB_ERR_NOT_OPENED);
            EXPECT_EQ(sim::Current().clock.NowMs(), before);
        },
        DefaultBench(bench));
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "TlvnUsbOpen : Invalid hub index 7,Total Hubs were found 6"));
}

// The driver key of the controller's port is not there yet for the first few requests.
struct LateCase {
    const char* name;
    // The number of driver-key requests that fail, one after another, before the key can be read.
    int failures;
    bool opens;
};
class LateController : public ::testing::TestWithParam<LateCase> {};

TEST_P(LateController, IsWaitedForUntilTheOpenTimeOut) {
    const LateCase c = GetParam();
    auto run = RunWithLog(
        [&] {
            CHubClassVirtual* hubs = GetHubInstance();
            HubRecord* table = nullptr;
            ASSERT_EQ(hubs->EnumerateHubs(&table), 1u);
            // Set before the open, because the wait for the controller is measured against this
            // global, in milliseconds.
            g_HubOpenTimeout = 2000;
            for (int i = 1; i <= c.failures; ++i)
                sim::Current().faults.Add(sim::FailCall("IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME", 2, i));
            const uint64_t before = sim::Current().clock.NowMs();
            EXPECT_EQ(hubs->TlvnUsbOpen(0), c.opens);
            const uint64_t waited = sim::Current().clock.NowMs() - before;
            // Each failed request costs a wait of 500 ms. Three failures make 1500 ms, within the
            // 2000 ms limit, and the fourth request succeeds. With 40 failures the limit is
            // reached but not yet exceeded at 2000 ms, so one more step follows and the open gives
            // up at 2500 ms.
            EXPECT_EQ(waited, c.opens ? 500u * c.failures : 2500u);
        },
        [](sim::Machine& m) { AddHceHub(m, HceHubConfig("QHB6398", 2)); });
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_EQ(static_cast<bool>(Contains(run.log, "Handle to HubController Timeout time is exceeded 2000 ms")),
              !c.opens)
        << run.log;
}

// 40 failures would take 20000 ms to wait out, so the time-out ends that case long before the
// faults run out.
INSTANTIATE_TEST_SUITE_P(HubControllerOpen, LateController,
                         ::testing::Values(LateCase{"Within", 3, true}, LateCase{"Beyond", 40, false}),
                         hf2test::CaseName());

// A controller whose driver is not installed answers the driver-key request with no key: that is
// final, so the open fails after the one request instead of waiting out the time-out.
TEST(HubControllerOpen, ControllerWithoutDriverFailsAtOnce) {
    auto run = RunWithLog(
        [] {
            CHubClassVirtual* hubs = GetHubInstance();
            HubRecord* table = nullptr;
            ASSERT_EQ(hubs->EnumerateHubs(&table), 1u);
            // A long time-out makes any waiting plain to see in the clock check below.
            g_HubOpenTimeout = 5000;
            auto& m = sim::Current();
            // Counts the driver-key requests in the machine's transcript; each comparison adds 1
            // for a line that names the request and 0 otherwise. The count taken before the open
            // is subtracted, so requests made while listing the hubs do not matter.
            const auto requests = [&m] {
                size_t n = 0;
                for (const auto& line : m.transcript.lines)
                    n += line.find("IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME") != std::string::npos;
                return n;
            };
            const size_t before = requests();
            const uint64_t start = m.clock.NowMs();
            EXPECT_FALSE(hubs->TlvnUsbOpen(0));
            EXPECT_EQ(hubs->GetHubRecord(0)->dwLastError, HUB_ERR_NOT_OPENED);
            EXPECT_EQ(m.clock.NowMs(), start);
            EXPECT_EQ(requests() - before, 1u);
        },
        [](sim::Machine& m) { m.usb.At(AddHceHub(m, HceHubConfig("QHB6398", 2))).driverKey = ""; });
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "Unable to retrieve driver key"));
    EXPECT_FALSE(Contains(run.log, "Timeout time is exceeded"));
}

TEST(HubControllerOpen, WinUsbInitialisationFailureFailsTheOpen) {
    auto run = RunWithLog(
        [] {
            CHubClassVirtual* hubs = GetHubInstance();
            HubRecord* table = nullptr;
            ASSERT_EQ(hubs->EnumerateHubs(&table), 1u);
            // The fault is added after the listing and affects one call only. The second open then
            // succeeds on the same record, which shows that a failed open leaves nothing behind
            // that blocks a retry.
            sim::Current().faults.Add(sim::FailCall("WinUsb_Initialize", 31));
            EXPECT_FALSE(hubs->TlvnUsbOpen(0));
            EXPECT_EQ(hubs->GetHubRecord(0)->dwLastError, HUB_ERR_NOT_OPENED);
            EXPECT_TRUE(hubs->TlvnUsbOpen(0));
        },
        [](sim::Machine& m) { AddHceHub(m, HceHubConfig("QHB6398", 2)); });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

TEST(HceOpen, BindsTheMatchingControllerAsHubZeroAndTwiceLeavesNoHandleOpen) {
    TempDir bench;
    auto run = RunWithLog(
        [] {
            CHubClassVirtual* hubs = GetHubInstance();
            // HCEOpen needs no earlier EnumerateHubs: it finds the controller by vendor and
            // product ID, fills hub record 0 itself and stores its last argument as the open
            // time-out.
            ASSERT_EQ(hubs->HCEOpen(0x1D5C, 0x6390, 0, 3000), 0);
            EXPECT_EQ(g_HubOpenTimeout, 3000u);
            HubRecord* r = hubs->GetHubRecord(0);
            // The family follows the controller's product ID, 0x6390, while the product number is
            // that of the hub, 0x6398.
            EXPECT_EQ(r->dwFamily, HUB_FAMILY_QHB6390);
            EXPECT_EQ(r->dwState, HUB_STATE_OPENED);
            EXPECT_EQ(r->wProductNumber, 0x6398);
            // This has to be a copy, not a reference: the second open overwrites the record, and
            // the old handles are needed afterwards to show that they were released.
            const HceDeviceRecord first = hubs->m_HceDevices[0];
            EXPECT_GE(first.bInterfaceCount, 1);
            EXPECT_EQ(first.interfaces[0].bAltCount, 1);

            ASSERT_EQ(hubs->HCEOpen(0x1D5C, 0x6390, 0, 3000), 0);
            EXPECT_FALSE(CloseHandle(first.hDevice)) << "the first open's device file is still open";
            EXPECT_FALSE(WinUsb_Free(first.interfaces[0].hInterface)) << "its WinUSB handle is still open";
            // Closing hub 0 leaves the device record's handle to the device record.
            hubs->TlvnUsbClose(0);
            EXPECT_EQ(r->hWinUsb, nullptr);
            UCHAR d[18];
            ULONG n = 0;
            // Reading the 18-byte device descriptor (type 1) works only on a live handle, so it
            // proves that closing the hub did not free the interface. CloseHceDevice is what
            // releases it, and it marks the file as INVALID_HANDLE_VALUE, not null.
            EXPECT_TRUE(WinUsb_GetDescriptor(hubs->m_HceDevices[0].interfaces[0].hInterface, 1, 0, 0, d, sizeof d, &n));
            EXPECT_EQ(hubs->CloseHceDevice(&hubs->m_HceDevices[0]), TRUE);
            EXPECT_EQ(hubs->m_HceDevices[0].hDevice, INVALID_HANDLE_VALUE);
            // A product ID that no controller on the bench has gives -1, where a successful open
            // gives 0.
            EXPECT_EQ(hubs->HCEOpen(0x1D5C, 0x7777, 0, 3000), -1);
        },
        DefaultBench(bench));
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "HCEOpen(),VID : 0x1d5c, PID : 0x6390"));
    EXPECT_TRUE(Contains(run.log, "HCEOpen  , sku:QHB6398"));
}

}  // namespace
