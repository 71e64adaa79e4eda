// Listing the hubs again after the bus changed: each hub keeps its open state (controller handles,
// filter access object, family, marks, last error) whatever index it gets; a hub that left takes
// its handles and access object along, freed once; a hub that arrives starts clean.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/standin.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "tests/hubaccess/VsmBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// An access object that counts its closes and deletions.
struct CountedVsm : CVsmAccessImpl {
    static inline int closes = 0;
    static inline int deleted = 0;
    ~CountedVsm() override { ++deleted; }
    int32_t Close() override {
        ++closes;
        return CVsmAccessImpl::Close();
    }
};

uint32_t List() {
    HubRecord* table = nullptr;
    return Hubs().EnumerateHubs(&table);
}

// The index of the bench hub whose model is id after the last listing; 255 when it is not listed.
uint8_t IndexOf(const std::string& id) {
    const std::string path = HubDevicePath(sim::Current(), id);
    for (uint8_t i = 0; i < Hubs().m_dwHubCount; ++i)
        if (path == Hubs().GetHubRecord(i)->szDevicePath) return i;
    return 255;
}

sim::usb::NodeId HubNode(const std::string& id) {
    const auto& t = sim::Current().usb;
    for (sim::usb::NodeId n = 1; n <= t.Size(); ++n)
        if (t.At(n).IsHub() && t.At(n).model == id) return n;
    ADD_FAILURE() << "no hub node " << id;
    return 0;
}

void Bench(sim::Machine& m) {
    TempDir d;
    LoadVsmBench(d.path(), m);
    m.benchDir.clear();
}

// What a hub's record holds beyond what a listing finds.
struct OpenState {
    WINUSB_INTERFACE_HANDLE hWinUsb;
    HANDLE hHceFile;
    IVsmAccess* pVsmAccess;
    uint32_t dwConnectionKind, dwFamily, dwState, dwLastError;
    uint8_t abHubInfo[6];
    uint8_t bOtpCounterMode, bFilterInstalled, bFirmwareInSpi, bSpiSupported;
    uint16_t wProductNumber;

    static OpenState Of(const HubRecord& r) {
        OpenState s{.hWinUsb = r.hWinUsb,
                    .hHceFile = r.hHceFile,
                    .pVsmAccess = r.pVsmAccess,
                    .dwConnectionKind = r.dwConnectionKind,
                    .dwFamily = r.dwFamily,
                    .dwState = r.dwState,
                    .dwLastError = r.dwLastError,
                    .abHubInfo = {},
                    .bOtpCounterMode = r.bOtpCounterMode,
                    .bFilterInstalled = r.bFilterInstalled,
                    .bFirmwareInSpi = r.bFirmwareInSpi,
                    .bSpiSupported = r.bSpiSupported,
                    .wProductNumber = r.wProductNumber};
        std::memcpy(s.abHubInfo, r.abHubInfo, sizeof s.abHubInfo);
        return s;
    }
    bool operator==(const OpenState&) const = default;
};

// A clean record of a listed hub: found, and nothing else.
void ExpectClean(const HubRecord& r, const char* what) {
    EXPECT_EQ(r.dwState, HUB_STATE_FOUND) << what;
    EXPECT_EQ(r.hWinUsb, nullptr) << what;
    EXPECT_EQ(r.hHceFile, nullptr) << what;
    EXPECT_EQ(r.pVsmAccess, nullptr) << what;
    EXPECT_EQ(r.dwConnectionKind, HUB_CONNECTION_NONE) << what;
    EXPECT_EQ(r.dwLastError, HUB_SUCCESS) << what;
    EXPECT_EQ(r.bFilterInstalled, 0) << what;
    EXPECT_NE(r.hHub, nullptr) << what;
}

// Opens two hubs over WinUSB and gives the QHB32XX hub the access object of its filter road, each
// with marks and a last error of its own.
const std::vector<std::string> kOpened = {"qhb3198", "qhb6396", "qhb3298"};

void OpenAndMark() {
    for (const char* id : {"qhb3198", "qhb6396"}) ASSERT_TRUE(Hubs().TlvnUsbOpen(IndexOf(id))) << id;
    HubRecord& f = *Hubs().GetHubRecord(IndexOf("qhb3298"));
    auto* vsm = new CountedVsm;
    ASSERT_EQ(vsm->Open(f.szDevicePath), 0);
    ASSERT_EQ(vsm->GetInfo(f.abHubInfo), 6);
    f.pVsmAccess = vsm;
    f.dwConnectionKind = HUB_CONNECTION_FILTER;
    f.dwFamily = HUB_FAMILY_QHB32XX;
    uint8_t mark = 1;
    for (const auto& id : kOpened) {
        HubRecord& r = *Hubs().GetHubRecord(IndexOf(id));
        r.dwState = HUB_STATE_OPENED;
        r.bOtpCounterMode = mark;
        r.bFilterInstalled = 1;
        r.bFirmwareInSpi = 1;
        r.dwLastError = 0x1000u + mark;
        ++mark;
    }
}

struct BusChange {
    const char* name;
    bool presentFirst;  // the QHB6398 listed first is on the bus at the first listing
};
void PrintTo(const BusChange& c, std::ostream* os) { *os << c.name; }
class Relisting : public ::testing::TestWithParam<BusChange> {};

TEST_P(Relisting, AHubThatStaysKeepsItsOpenStateUnderItsNewIndex) {
    const BusChange c = GetParam();
    auto r = RunInChild(
        [&] {
            auto& usb = sim::Current().usb;
            const sim::usb::NodeId first = HubNode("qhb6398");
            if (!c.presentFirst) usb.Unplug(first);
            const uint32_t count = List();
            OpenAndMark();

            const int closes = CountedVsm::closes;
            std::vector<uint8_t> before;
            std::vector<OpenState> states;
            std::vector<HANDLE> hubHandles;
            for (const auto& id : kOpened) {
                before.push_back(IndexOf(id));
                states.push_back(OpenState::Of(*Hubs().GetHubRecord(before.back())));
                hubHandles.push_back(Hubs().GetHubRecord(before.back())->hHub);
            }

            if (c.presentFirst)
                usb.Unplug(first);
            else
                usb.Plug(first);
            ASSERT_EQ(List(), c.presentFirst ? count - 1 : count + 1);

            std::vector<bool> opened(Hubs().m_dwHubCount, false);
            for (size_t k = 0; k < kOpened.size(); ++k) {
                const uint8_t now = IndexOf(kOpened[k]);
                ASSERT_NE(now, 255);
                EXPECT_NE(now, before[k]) << kOpened[k] << " moved";
                opened[now] = true;
                const HubRecord& rec = *Hubs().GetHubRecord(now);
                EXPECT_TRUE(OpenState::Of(rec) == states[k]) << kOpened[k];
                EXPECT_EQ(rec.bIndex, now);
                // The listing opened the hub afresh and closed the earlier hub handle.
                EXPECT_NE(rec.hHub, hubHandles[k]);
                EXPECT_NE(standin::Lookup(rec.hHub), nullptr);
                EXPECT_EQ(standin::Lookup(hubHandles[k]), nullptr) << kOpened[k];
            }
            for (uint8_t i = 0; i < Hubs().m_dwHubCount; ++i)
                if (!opened[i]) ExpectClean(*Hubs().GetHubRecord(i), Hubs().GetHubRecord(i)->szPortChain);
            for (int i = static_cast<int>(Hubs().m_dwHubCount); i < kMaxHubs; ++i)
                EXPECT_EQ(Hubs().GetHubRecord(static_cast<uint8_t>(i))->dwState, HUB_STATE_EMPTY);

            // XDATA of each index reaches the hub listed there, on its own road.
            uint8_t b[2] = {};
            const size_t mark = TranscriptMark();
            ASSERT_TRUE(Hubs().XDataRead(IndexOf("qhb3198"), 0x3000, b, 2, nullptr));
            ASSERT_TRUE(Hubs().XDataRead(IndexOf("qhb3298"), 0x3000, b, 2, nullptr));
            const auto& lines = sim::Current().transcript.lines;
            ASSERT_GE(lines.size(), mark + 3);
            EXPECT_EQ(lines[mark].rfind("ctl qhb3198 ", 0), 0u) << lines[mark];
            EXPECT_EQ(lines[mark + 2].rfind("vsm qhb3298 ", 0), 0u) << lines[mark + 2];
            EXPECT_EQ(CountedVsm::closes, closes);
            EXPECT_EQ(CountedVsm::deleted, 0);

            // Closed at their new indexes, each handle and the access object go once.
            for (const auto& id : kOpened) Hubs().TlvnUsbClose(IndexOf(id));
            EXPECT_EQ(standin::Lookup(states[0].hWinUsb), nullptr);
            EXPECT_EQ(CountedVsm::deleted, 1);
        },
        "", Bench);
    HF2_EXPECT_CHILD_PASSES(r);
}

INSTANTIATE_TEST_SUITE_P(RelistHubs, Relisting,
                         ::testing::Values(BusChange{"AHubBeforeItLeaves", true},
                                           BusChange{"AHubBeforeItArrives", false}),
                         hf2test::CaseName());

TEST(RelistHubs, AHubThatLeavesTakesItsStateAlongAndComesBackClean) {
    auto r = RunInChild(
        [] {
            List();
            OpenAndMark();
            ASSERT_TRUE(Hubs().TlvnUsbOpen(IndexOf("qhb6398")));
            const HubRecord& winUsb = *Hubs().GetHubRecord(IndexOf("qhb6398"));
            const std::vector<HANDLE> handles = {winUsb.hWinUsb, winUsb.hHceFile, winUsb.hHub};
            const IVsmAccess* vsm = Hubs().GetHubRecord(IndexOf("qhb3298"))->pVsmAccess;
            for (HANDLE h : handles) ASSERT_NE(standin::Lookup(h), nullptr);
            const int closes = CountedVsm::closes;

            auto& usb = sim::Current().usb;
            for (const char* id : {"qhb6398", "qhb3298"}) usb.Unplug(HubNode(id));
            const uint32_t fewer = List();
            for (HANDLE h : handles) EXPECT_EQ(standin::Lookup(h), nullptr) << "freed";
            EXPECT_EQ(CountedVsm::closes, closes + 1);
            EXPECT_EQ(CountedVsm::deleted, 1);
            for (int i = 0; i < kMaxHubs; ++i) {
                const HubRecord& rec = *Hubs().GetHubRecord(static_cast<uint8_t>(i));
                for (HANDLE h : handles) EXPECT_TRUE(rec.hWinUsb != h && rec.hHceFile != h && rec.hHub != h) << i;
                EXPECT_NE(rec.pVsmAccess, vsm) << i;
            }
            // Listing again without them changes nothing and frees nothing twice.
            EXPECT_EQ(List(), fewer);
            EXPECT_EQ(CountedVsm::deleted, 1);

            for (const char* id : {"qhb6398", "qhb3298"}) usb.Plug(HubNode(id));
            List();
            for (const char* id : {"qhb6398", "qhb3298"}) ExpectClean(*Hubs().GetHubRecord(IndexOf(id)), id);
            EXPECT_TRUE(Hubs().TlvnUsbOpen(IndexOf("qhb6398")));
            EXPECT_EQ(CountedVsm::deleted, 1);
        },
        "", Bench);
    HF2_EXPECT_CHILD_PASSES(r);
}

}  // namespace
