// The read of request 0x42 under a time-out on the machine's clock.
#include <gtest/gtest.h>

#include <vector>

#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "tests/hubaccess/HceBench.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// A row queues its bytes, arms its fault, then asks for 100 bytes with a 1000 ms limit. Result and
// waiting time are checked separately, because a short read can come from the time-out or from a
// failed transfer.
struct ReadCase {
    const char* name;
    uint16_t queued;    // bytes the hub holds for request 0x42
    const char* fault;  // a fault on the transfers, or ""
    uint32_t result;
    bool timesOut;  // the caller waited out the whole time-out on the machine's clock
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
class ReadWithTimeout : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadWithTimeout, EndsWithItsResult) {
    const ReadCase c = GetParam();
    auto run = RunWithLog(
        [&] {
            CHubClassVirtual* hubs = GetHubInstance();
            HubRecord* table = nullptr;
            ASSERT_EQ(hubs->EnumerateHubs(&table), 1u);
            ASSERT_TRUE(hubs->TlvnUsbOpen(0));
            std::vector<uint8_t> data(c.queued);
            // The values run from 1 to 100 at most, so none equals the 0xEE fill of the read
            // buffer and a byte that was not delivered shows up in the comparison.
            for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
            if (c.queued) {
                ASSERT_EQ(hubs->ChunkedVendorWrite(0, data.data(), c.queued), 0u);
            }
            // Armed only after the bytes are queued, so the fault meets the read and not the
            // preparation.
            if (*c.fault) sim::Current().faults.Add(sim::FailCall(c.fault, 31));

            std::vector<uint8_t> buffer(101, 0xEE);  // 100 bytes and the status byte
            ReadTimeoutBlock block{};
            block.hWinUsb = hubs->GetHubRecord(0)->hWinUsb;
            block.pBuffer = buffer.data();
            block.dwRequested = 100;
            // A manual-reset event, initially unsignalled. The test does not close it: after the
            // call the field must hold INVALID_HANDLE_VALUE, whatever the result.
            block.hCompletionEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            // Taken after enumeration and opening, so that only the read itself counts towards the
            // exact 1000 ms.
            const uint64_t before = sim::Current().clock.NowMs();
            EXPECT_EQ(hubs->ReadWithTimeout(&block, 1000), c.result);
            const uint64_t waited = sim::Current().clock.NowMs() - before;
            if (c.timesOut) {
                EXPECT_EQ(waited, 1000u);
            } else {
                EXPECT_LT(waited, 1000u);
            }
            EXPECT_EQ(block.hCompletionEvent, INVALID_HANDLE_VALUE);
            EXPECT_EQ(block.dwBusy, 0u);
            // After a failure the buffer's content is left open; after a success the 100 data
            // bytes are compared without the status byte behind them.
            if (c.result == 0) {
                EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 100), data);
            }
        },
        [](sim::Machine& m) { AddHceHub(m, HceHubConfig("QHB6398", 2)); });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// TimesOut queues 10 of the 100 bytes and waits for the other 90 until the limit. TransferFails
// returns the same code with all 100 queued, but must end before 1000 ms.
INSTANTIATE_TEST_SUITE_P(
    VendorRequests, ReadWithTimeout,
    ::testing::Values(
        ReadCase{.name = "Complete", .queued = 100, .fault = "", .result = 0, .timesOut = false},
        ReadCase{.name = "TimesOut", .queued = 10, .fault = "", .result = HUB_ERR_READ_SHORT, .timesOut = true},
        ReadCase{.name = "TransferFails",
                 .queued = 100,
                 .fault = "ctl:42",
                 .result = HUB_ERR_READ_SHORT,
                 .timesOut = false}),
    hf2test::CaseName());

// Both refusals come before any transfer, so no hub is enumerated or opened and the block's WinUSB
// handle stays null.
TEST(VendorRequests, ReadWithTimeoutRefusesABusyBlockAndAMissingThread) {
    auto run = RunWithLog(
        [] {
            CHubClassVirtual* hubs = GetHubInstance();
            uint8_t buffer[5] = {};
            ReadTimeoutBlock block{};
            block.pBuffer = buffer;
            block.dwRequested = 4;
            block.hCompletionEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            block.dwBusy = 1;
            EXPECT_EQ(hubs->ReadWithTimeout(&block, 10), HUB_ERR_READ_BUSY);
            block.dwBusy = 0;
            sim::Current().faults.Add(sim::FailCall("CreateThread", 8));
            EXPECT_EQ(hubs->ReadWithTimeout(&block, 10), HUB_ERR_READ_THREAD);
            // The failed start must clear the busy mark again, or the next call with this block
            // would be refused as busy.
            EXPECT_EQ(block.dwBusy, 0u);
        },
        [](sim::Machine& m) { AddHceHub(m, HceHubConfig("QHB6398", 2)); });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

}  // namespace
