// The vendor operations on a QHB32XX hub that stays behind the class filter driver (connection
// kind 2): each goes through the access object its record owns, and the bytes land in the one hub
// state that the WinUSB road reads and writes too.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/hub/VendorTransfer.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubaccess/VsmBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// The default bench's QHB32XX hub: chip type 5, register 0x4130 bit 0 clear, so the enable leaves
// it reachable through the filter driver only.
constexpr const char* kHub = "qhb3298";

sim::HubDevice& Hub() { return *sim::Current().hubs.Find(kHub); }

// Transcript lines of one road ("ctl" or "vsm") of the hub since mark, without the road and id.
std::vector<std::string> Lines(const char* road, size_t mark) {
    const std::string prefix = std::string(road) + " " + kHub + " ";
    std::vector<std::string> out;
    const auto& lines = sim::Current().transcript.lines;
    for (size_t i = mark; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) out.push_back(lines[i].substr(prefix.size()));
    return out;
}

// The default bench with the filter installed; with bothDoors the hub's controller is on the bus
// from power-on too, so that one hub answers both roads at once.
void FilterRoadBench(const std::string& dir, sim::Machine& m, bool bothDoors) {
    if (!Exists(dir + "/bench.json")) {
        sim::WriteDefaultBench(dir);
        if (bothDoors) {
            std::string json = ReadText(dir + "/bench.json");
            auto swap = [&](const std::string& from, const std::string& to) {
                const size_t at = json.find(from);
                ASSERT_NE(at, std::string::npos) << from;
                json.replace(at, from.size(), to);
            };
            swap("\"road\": \"filter\", \"flash\": \"none\"", "\"road\": \"winusb\", \"flash\": \"none\"");
            swap("\"model\": \"qhb3298\", \"present\": false", "\"model\": \"qhb3298\", \"present\": true");
            WriteText(dir + "/bench.json", json);
        }
    }
    LoadVsmBench(dir, m);
    m.clock.SetStart({2024, 1, 2, 3, 4, 5, 0});
}

// Enumerates the hubs and returns the index of the bench hub.
uint8_t FindHub(CHubClassVirtual& hubs) {
    HubRecord* table = nullptr;
    const uint32_t n = hubs.EnumerateHubs(&table);
    const std::string path = HubDevicePath(sim::Current(), kHub);
    for (uint8_t i = 0; i < n; ++i)
        if (path == hubs.GetHubRecord(i)->szDevicePath) return i;
    ADD_FAILURE() << "bench hub not enumerated";
    return 0;
}

// What the enable leaves in the record of such a hub: the family, the information bytes read
// through the filter, connection kind 2 and the open access object, owned by the record.
void LeaveAsEnabled(HubRecord& r) {
    auto* vsm = new CVsmAccessImpl;
    ASSERT_EQ(vsm->Open(r.szDevicePath), 0);
    ASSERT_EQ(vsm->GetInfo(r.abHubInfo), 6);
    r.dwFamily = HUB_FAMILY_QHB32XX;
    r.dwConnectionKind = HUB_CONNECTION_FILTER;
    r.pVsmAccess = vsm;
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + 7 * i + (i >> 3));
    return v;
}

TEST(VendorFilterRoad, EveryOperationUsesTheOwnedAccessObject) {
    TempDir bench;
    auto run = RunWithLog(
        [] {
            CHubClassVirtual& hubs = *GetHubInstance();
            const uint8_t i = FindHub(hubs);
            HubRecord& r = *hubs.GetHubRecord(i);
            // The controller is not on the bus: the WinUSB road cannot open it.
            EXPECT_FALSE(hubs.TlvnUsbOpen(i));
            LeaveAsEnabled(r);
            ASSERT_EQ(r.ChipType(), 5);
            sim::HubDevice& hub = Hub();

            // XDATA both ways; the register road of the filter carries the exact bytes.
            size_t mark = TranscriptMark();
            std::vector<uint8_t> got(16, 0xEE);
            uint32_t count = 0;
            ASSERT_TRUE(hubs.XDataRead(i, 0x3000, got.data(), 16, &count));
            EXPECT_EQ(count, 16u);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), hub.Xdata().begin() + 0x3000));
            EXPECT_EQ(got[2], 0x61);
            ASSERT_EQ(Lines("vsm", mark).size(), 1u);
            EXPECT_EQ(Lines("vsm", mark)[0].rfind("C0 01 00 00 00 30 10 00", 0), 0u) << Lines("vsm", mark)[0];

            const auto bytes = Pattern(5, 0x40);
            mark = TranscriptMark();
            ASSERT_TRUE(hubs.XDataWrite(i, 0x3100, bytes.data(), 5, &count));
            EXPECT_EQ(count, 5u);
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), hub.Xdata().begin() + 0x3100));
            EXPECT_EQ(Lines("vsm", mark),
                      std::vector<std::string>{"40 02 00 00 00 31 06 00 | 03 40 47 4E 55 5C -> ok 6"});

            // OTP: reads in chunks of 64, writes in chunks of 255, both with the exact bytes.
            const auto block = Pattern(300, 0x11);
            mark = TranscriptMark();
            ASSERT_EQ(hubs.OtpWrite(i, 0x100, block.data(), 300, &count), HUB_SUCCESS);
            EXPECT_EQ(count, 300u);
            EXPECT_TRUE(std::equal(block.begin(), block.end(), hub.Otp().begin() + 0x100));
            auto w = Lines("vsm", mark);
            ASSERT_EQ(w.size(), 2u);
            EXPECT_EQ(w[0].rfind("40 02 00 00 00 01 00 01 | 04 11", 0), 0u) << w[0];  // 1 + 255 bytes at 0x100
            EXPECT_EQ(w[1].rfind("40 02 00 00 FF 01 2E 00 | 04", 0), 0u) << w[1];     // 1 + 45 bytes at 0x1FF

            std::vector<uint8_t> back(300, 0);
            mark = TranscriptMark();
            ASSERT_EQ(hubs.OtpRead(i, 0x100, back.data(), 300, &count), HUB_SUCCESS);
            EXPECT_EQ(back, block);
            auto rd = Lines("vsm", mark);
            ASSERT_EQ(rd.size(), 5u);
            EXPECT_EQ(rd[0].rfind("C0 03 02 00 00 01 40 00", 0), 0u) << rd[0];
            EXPECT_EQ(rd[4].rfind("C0 03 02 00 00 02 2C 00", 0), 0u) << rd[4];  // the last 44 bytes at 0x200

            // The part name comes from register 0x4130 through the filter.
            std::string part;
            mark = TranscriptMark();
            r.bSpiSupported = 7;
            ASSERT_TRUE(hubs.GetSkuName(i, part));
            EXPECT_EQ(part, "QHB3261");
            EXPECT_EQ(r.bSpiSupported, 0);
            EXPECT_EQ(Lines("vsm", mark).size(), 1u);

            // Operations of the WinUSB road alone answer without any transfer; the hub information
            // they cannot read is no success.
            mark = TranscriptMark();
            uint8_t buf[8] = {};
            r.dwLastError = HUB_SUCCESS;
            EXPECT_FALSE(hubs.GetHubInfo(&r, nullptr));
            EXPECT_EQ(r.dwLastError, HUB_ERR_UNSUPPORTED);
            EXPECT_EQ(hubs.Device_Read_Code_Memory(i, 0, buf, 8, nullptr), HUB_ERR_UNSUPPORTED);
            EXPECT_EQ(hubs.InternalMemoryRead(&r, 0, buf, 8, nullptr), HUB_ERR_UNSUPPORTED);
            EXPECT_EQ(SelectMemorySpace(&r, kSpaceXdata), HUB_ERR_UNSUPPORTED);
            EXPECT_EQ(hubs.BridgeTransfer(i, 1, 0x50, buf, 2, nullptr), HUB_SUCCESS);
            EXPECT_EQ(TranscriptMark(), mark);

            // Only the QHB32XX family takes the filter road for XDATA and OTP.
            r.dwFamily = HUB_FAMILY_QHB3391;
            r.dwLastError = HUB_SUCCESS;
            EXPECT_FALSE(hubs.XDataRead(i, 0x3000, buf, 4, nullptr));
            EXPECT_EQ(r.dwLastError, HUB_ERR_UNSUPPORTED);
            // An OTP area no road reaches is not read as success.
            EXPECT_EQ(hubs.OtpRead(i, 0, buf, 8, nullptr), HUB_ERR_UNSUPPORTED);
            EXPECT_EQ(TranscriptMark(), mark);
            r.dwFamily = HUB_FAMILY_QHB32XX;

            // The reset is the restart word at RAM offset 0; the hub leaves the bus and comes back
            // still without its controller.
            const int resets = hub.Resets();
            mark = TranscriptMark();
            EXPECT_EQ(hubs.ResetHub(i), HUB_SUCCESS);
            EXPECT_EQ(Lines("vsm", mark), std::vector<std::string>{"40 02 00 00 00 00 02 00 | 01 02 -> ok 2"});
            EXPECT_TRUE(Lines("ctl", mark).empty());
            EXPECT_EQ(hub.Resets(), resets + 1);
            Sleep(hub.Config().resetDelayMs + 100);
            EXPECT_TRUE(hub.OnBus());
            EXPECT_FALSE(hub.ControllerPresent());

            // Closing the hub releases the object and touches no WinUSB handle.
            hubs.TlvnUsbClose(i);
            EXPECT_EQ(r.pVsmAccess, nullptr);
            EXPECT_EQ(r.hWinUsb, nullptr);
        },
        [&](sim::Machine& m) { FilterRoadBench(bench.path(), m, false); });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// A transfer the filter fails is a failure of the operation, with the system's error kept.
TEST(VendorFilterRoad, AFailedFilterTransferFailsTheOperation) {
    TempDir bench;
    auto run = RunWithLog(
        [] {
            CHubClassVirtual& hubs = *GetHubInstance();
            const uint8_t i = FindHub(hubs);
            HubRecord& r = *hubs.GetHubRecord(i);
            LeaveAsEnabled(r);
            uint8_t buf[64] = {};
            const std::vector<uint8_t> otpBefore(Hub().Otp().begin(), Hub().Otp().end());

            sim::Current().faults.Add(sim::FailCall("vsm:ioctl", 31));
            EXPECT_FALSE(hubs.XDataRead(i, 0x3000, buf, 4, nullptr));
            EXPECT_EQ(hubs.m_dwLastOsError, 31u);
            sim::Current().faults.Add(sim::FailCall("vsm:ioctl", 31));
            EXPECT_FALSE(hubs.XDataWrite(i, 0x3100, buf, 4, nullptr));
            sim::Current().faults.Add(sim::FailCall("vsm:ioctl", 31, 2));
            EXPECT_EQ(hubs.OtpWrite(i, 0, buf, 64, nullptr), HUB_SUCCESS) << "the first chunk went through";
            std::vector<uint8_t> big(300, 0x5A);
            EXPECT_EQ(hubs.OtpWrite(i, 0x400, big.data(), 300, nullptr), HUB_ERR_OS);
            sim::Current().faults.Add(sim::FailCall("vsm:ioctl", 31));
            EXPECT_EQ(hubs.OtpRead(i, 0, buf, 64, nullptr), HUB_ERR_OS);

            // Without its access object the record reaches nothing, and says so.
            r.pVsmAccess->Close();
            delete r.pVsmAccess;
            r.pVsmAccess = nullptr;
            EXPECT_FALSE(hubs.XDataRead(i, 0x3000, buf, 4, nullptr));
            EXPECT_EQ(hubs.OtpRead(i, 0, buf, 4, nullptr), HUB_ERR_DEVICE_NOT_OPEN);
        },
        [&](sim::Machine& m) { FilterRoadBench(bench.path(), m, false); });
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "XDataRead : no filter-driver access for hub")) << run.log;
}

// One hub answering both doors: what one road writes, the other reads back byte for byte.
struct CrossCase {
    const char* name;
    bool otp;
    uint32_t writeKind, readKind;
    uint16_t at;
    uint16_t length;
};
void PrintTo(const CrossCase& c, std::ostream* os) { *os << c.name; }
class CrossRoad : public ::testing::TestWithParam<CrossCase> {};

TEST_P(CrossRoad, ABlockWrittenThroughOneRoadReadsBackThroughTheOther) {
    const CrossCase c = GetParam();
    TempDir bench;
    auto run = RunWithLog(
        [&] {
            CHubClassVirtual& hubs = *GetHubInstance();
            const uint8_t i = FindHub(hubs);
            HubRecord& r = *hubs.GetHubRecord(i);
            ASSERT_TRUE(hubs.TlvnUsbOpen(i));
            ASSERT_NE(r.hWinUsb, nullptr);
            LeaveAsEnabled(r);  // the record now holds both roads; its kind picks one

            const auto block = Pattern(c.length, static_cast<uint8_t>(c.at));
            r.dwConnectionKind = c.writeKind;
            size_t mark = TranscriptMark();
            if (c.otp)
                ASSERT_EQ(hubs.OtpWrite(i, c.at, block.data(), c.length, nullptr), HUB_SUCCESS);
            else
                ASSERT_TRUE(hubs.XDataWrite(i, c.at, block.data(), c.length, nullptr));
            const char* wrote = c.writeKind == HUB_CONNECTION_FILTER ? "vsm" : "ctl";
            const char* other = c.writeKind == HUB_CONNECTION_FILTER ? "ctl" : "vsm";
            EXPECT_FALSE(Lines(wrote, mark).empty());
            EXPECT_TRUE(Lines(other, mark).empty()) << Lines(other, mark)[0];

            std::vector<uint8_t> back(c.length, 0xEE);
            r.dwConnectionKind = c.readKind;
            mark = TranscriptMark();
            if (c.otp)
                ASSERT_EQ(hubs.OtpRead(i, c.at, back.data(), c.length, nullptr), HUB_SUCCESS);
            else
                ASSERT_TRUE(hubs.XDataRead(i, c.at, back.data(), c.length, nullptr));
            EXPECT_FALSE(Lines(other, mark).empty());
            EXPECT_TRUE(Lines(wrote, mark).empty()) << Lines(wrote, mark)[0];
            EXPECT_EQ(back, block);

            r.dwConnectionKind = HUB_CONNECTION_FILTER;
            hubs.TlvnUsbClose(i);
            EXPECT_EQ(r.pVsmAccess, nullptr);
        },
        [&](sim::Machine& m) { FilterRoadBench(bench.path(), m, true); });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

INSTANTIATE_TEST_SUITE_P(VendorFilterRoad, CrossRoad,
                         ::testing::Values(CrossCase{.name = "XdataFilterToWinUsb",
                                                     .otp = false,
                                                     .writeKind = HUB_CONNECTION_FILTER,
                                                     .readKind = HUB_CONNECTION_WINUSB,
                                                     .at = 0x3200,
                                                     .length = 40},
                                           CrossCase{.name = "XdataWinUsbToFilter",
                                                     .otp = false,
                                                     .writeKind = HUB_CONNECTION_WINUSB,
                                                     .readKind = HUB_CONNECTION_FILTER,
                                                     .at = 0x3300,
                                                     .length = 40},
                                           CrossCase{.name = "OtpFilterToWinUsb",
                                                     .otp = true,
                                                     .writeKind = HUB_CONNECTION_FILTER,
                                                     .readKind = HUB_CONNECTION_WINUSB,
                                                     .at = 0x0800,
                                                     .length = 600},
                                           CrossCase{.name = "OtpWinUsbToFilter",
                                                     .otp = true,
                                                     .writeKind = HUB_CONNECTION_WINUSB,
                                                     .readKind = HUB_CONNECTION_FILTER,
                                                     .at = 0x1000,
                                                     .length = 1500}),
                         hf2test::CaseName());

}  // namespace
