// The adapter's whole life with every context on a thread of its own, for ThreadSanitizer: started
// as NDIS starts it, OID sets (multicast list, packet filter, offloads) and control-device commands
// while frames go both ways with the interrupt pipe and the watchdog running, then a reset, pause
// and restart, a cable pulled until the PHY sleeps and put back until traffic flows again, and
// halt.
#include <atomic>
#include <cstring>

#include "tests/driver/HandlerRun.h"

namespace {

using drivertest::Bytes;
using drivertest::HandlerRun;
using drivertest::PlainFrame;
using drivertest::TestList;
using sim::kernel::ContextKind;
using sim::kernel::Irql;

struct OffloadParameters {
    NDIS_OBJECT_HEADER Header{NDIS_OBJECT_TYPE_DEFAULT, 1, 20};
    UCHAR checksums[5] = {4, 4, 4, 4, 4};
    UCHAR lsoV1 = 2, ipsecV1 = 0, lsoV2Ipv4 = 2, lsoV2Ipv6 = 2, connection[2] = {0, 0};
    ULONG Flags = 0;
};
static_assert(sizeof(OffloadParameters) == 20);

const Bytes kGroup = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x07};

// The media state NDIS heard last, read as the stand-in records it: under the scheduler's lock.
ULONG LastMedia(HandlerRun& run) {
    std::lock_guard lk(run.kernel.Sched().Lock());
    ULONG state = MediaConnectStateUnknown;
    for (const auto& r : run.Record().indications) {
        if (r.indication.StatusCode != NDIS_STATUS_LINK_STATE || r.buffer.size() != sizeof(NDIS_LINK_STATE)) continue;
        NDIS_LINK_STATE s{};
        std::memcpy(&s, r.buffer.data(), sizeof s);
        state = s.MediaConnectState;
    }
    return state;
}

class AdapterLifeStress : public ::testing::TestWithParam<uint64_t> {};

TEST_P(AdapterLifeStress, ThreadsAtOnce) {
    const uint64_t seed = GetParam();
    HandlerRun run(drivertest::QenWithKeywords({{"AlwaysSubmitInts", 1}, {"SleepPhyOnLinkDown", 1}}), seed, 0x0300,
                   sim::kernel::Mode::Threads);
    ASSERT_EQ(run.Initialize(), NDIS_STATUS_SUCCESS) << run.Report();
    run.Advance(3000);  // the link comes up; the watchdog runs each second from here on
    AdapterContext* a = run.Adapter();
    const Bytes own(a->currentAddress, a->currentAddress + 6);

    std::atomic<bool> trafficDone{false};
    std::atomic<int> busy{2};
    run.kernel.Sched().Spawn("oid sets", ContextKind::Handler, Irql::Passive, [&] {
        for (int round = 0; round < 4; ++round) {
            Bytes list = kGroup;
            list.insert(list.end(), {0x01, 0x00, 0x5E, 0x00, 0x01, static_cast<UCHAR>(round)});
            run.SetOidWaited(a, OID_802_3_MULTICAST_LIST, list.data(), static_cast<UINT>(list.size()));
            ULONG filter = NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_BROADCAST |
                           (round % 2 ? NDIS_PACKET_TYPE_MULTICAST : NDIS_PACKET_TYPE_ALL_MULTICAST);
            run.SetOidWaited(a, OID_GEN_CURRENT_PACKET_FILTER, &filter, sizeof filter);
            OffloadParameters p;
            if (round % 2) p.lsoV1 = 1, p.checksums[1] = 1;
            run.SetOidWaited(a, OID_TCP_OFFLOAD_PARAMETERS, &p, sizeof p);
        }
        --busy;
    });
    run.kernel.Sched().Spawn("control", ContextKind::ControlRequest, Irql::Passive, [&] {
        for (int round = 0; round < 6 && !trafficDone; ++round) {
            HandlerRun::Command(a, LAN_CMD_REG_READ, 0x070);
            HandlerRun::Command(a, LAN_CMD_STATISTICS, 0);
            HandlerRun::Command(a, LAN_CMD_PHY_READ, 1);
            NdisMSleep(100000);
        }
        --busy;
    });
    run.Handler([&](AdapterContext*) {
        for (uint8_t round = 0; round < 6; ++round) {
            TestList out({PlainFrame(60, round), PlainFrame(1514, uint8_t(round + 1))});
            run.Send(a, {&out});
            run.FromWire(PlainFrame(200, uint8_t(0x40 + round), own));
            Bytes group = PlainFrame(90, uint8_t(0x60 + round), kGroup);
            run.FromWire(group);
            EXPECT_TRUE(run.TxIdle(a));
            run.WaitFor([&] { return false; }, 50);
            run.ReturnHeld(a);
        }
        trafficDone = true;
        EXPECT_TRUE(run.WaitFor([&] { return busy == 0; }, 60000));
        run.ReturnHeld(a);
    });

    // A reset in the middle of the adapter's life; it completes once the link is back.
    run.Handler([&](AdapterContext*) {
        BOOLEAN addressing = FALSE;
        const NDIS_STATUS st = wdkstandin::IssueReset(0, MiniportReset, a, &addressing);
        EXPECT_TRUE(st == NDIS_STATUS_PENDING || st == NDIS_STATUS_SUCCESS) << std::hex << st;
        EXPECT_TRUE(run.WaitFor(
            [&] {
                std::lock_guard lk(run.kernel.Sched().Lock());
                return run.Record().resetsPending == 0;
            },
            20000));
    });
    run.Advance(2000);
    run.Handler([&](AdapterContext*) {
        run.ReturnHeld(a);
        EXPECT_EQ(MiniportPause(a, nullptr), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(MiniportRestart(a, nullptr), NDIS_STATUS_SUCCESS);
        TestList after({PlainFrame(100, 0x77)});
        run.Send(a, {&after});
        EXPECT_TRUE(run.TxIdle(a));
        run.ReturnHeld(a);
    });

    // The cable pulled: NDIS hears the link go, the watchdog puts the PHY to sleep; put back, the
    // PHY wakes for the partner, the link returns and frames pass both ways again.
    const auto phyAsleep = [&] { return run.WithModel([](sim::QenDevice& m) { return m.MainPhy().Asleep(); }); };
    run.Handler([&](AdapterContext*) {
        run.WithModel([](sim::QenDevice& m) { m.CableOut(); });
        EXPECT_TRUE(run.WaitFor([&] { return LastMedia(run) == MediaConnectStateDisconnected; }, 5000))
            << "NDIS never heard the link go";
        EXPECT_TRUE(run.WaitFor(phyAsleep, 10000)) << "the PHY never slept without a cable";
        run.WithModel([](sim::QenDevice& m) { m.CableIn(); });
        EXPECT_TRUE(run.WaitFor([&] { return LastMedia(run) == MediaConnectStateConnected; }, 10000))
            << "the link never came back";
        EXPECT_FALSE(phyAsleep());
        const auto onWire = [&] { return run.WithModel([&](sim::QenDevice&) { return run.far.frames; }); };
        const Bytes out = PlainFrame(300, 0x55), in = PlainFrame(200, 0x56, own);
        const size_t sent = onWire().size(), received = run.Indicated().size();
        TestList back({out});
        run.Send(a, {&back});
        run.FromWire(in);
        EXPECT_TRUE(run.TxIdle(a));
        const auto completions = run.Completions();
        ASSERT_FALSE(completions.empty());
        EXPECT_EQ(completions.back().nbl, &back.nbl);
        EXPECT_EQ(completions.back().status, NDIS_STATUS_SUCCESS) << "the send after the cable's return";
        EXPECT_TRUE(run.WaitFor([&] { return onWire().size() > sent; }, 2000)) << "nothing reached the wire";
        EXPECT_EQ(onWire().back(), out);
        ASSERT_TRUE(run.WaitFor([&] { return run.Indicated().size() > received; }, 2000)) << "nothing received";
        EXPECT_EQ(run.Indicated().back().bytes, in);
        run.ReturnHeld(a);
    });
    EXPECT_EQ(run.PauseReturningHeld(), NDIS_STATUS_SUCCESS);
    run.Halt();
}

INSTANTIATE_TEST_SUITE_P(Seeds, AdapterLifeStress, ::testing::Range<uint64_t>(1, 3));

}  // namespace
