// Bulk-in transfers as any device could send them, through the driver's whole receive path: the
// completion (its corrupt pre-check and reordering), the single- and multi-frame paths, the
// acceptance filter and the indication to the stack, which returns every list it is lent.
//
// Input: 5 bytes of receive settings (the controller's revision, the receive keywords, the packet
// filter), then transfers, each a little-endian u16 length and that many bytes (cut short where
// the input ends).
#include <string>

#include "tests/driver/DataPathRun.h"
#include "tests/fuzz/DriverFuzz.h"
#include "tests/fuzz/FuzzReach.h"

namespace {

// Enough transfers an input to wrap the reorder table of the largest pool drawn here (8 RCBs).
constexpr size_t kMaxTransfers = 12;

const uint32_t kRevisions[] = {27, 26, 1, 0, 40};
const uint32_t kJumbo[] = {1514, 4088, 9014, 9230};
const uint32_t kBurst[] = {16384, 2048, 4096, 1024, 600, 9216, 65536, 0};
const uint32_t kCorruptLimit[] = {0xFFFFFFFF, 0, 1, 3};
const ULONG kFilters[] = {
    NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_MULTICAST | NDIS_PACKET_TYPE_BROADCAST,
    NDIS_PACKET_TYPE_PROMISCUOUS,
    NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_ALL_MULTICAST,
    NDIS_PACKET_TYPE_BROADCAST,
    0,
};

sim::QenConfig Settings(driverfuzz::Input& in, ULONG& filter) {
    sim::QenConfig c = drivertest::DefaultQen();
    c.revision = in.Pick(kRevisions);
    const uint8_t flags = in.Byte();
    const char* const switches[] = {"RxOnePktperRcb",
                                    "RxBadPkts",
                                    "RxIndFromCompletion",
                                    "SingleNblPerRxIndicate",
                                    "PreProcessRcbCorruptCheck",
                                    "NoVLANStrippingOnRx",
                                    "RxWatchdogTruncation"};
    for (int i = 0; i < 7; ++i) c.keywords[switches[i]] = sim::RegValue::Dword((flags >> i) & 1);
    const uint8_t pools = in.Byte();
    c.keywords["MaxRCBs"] = sim::RegValue::Dword((pools & 7) + 1);
    c.keywords["LowWatermarkRCBs"] = sim::RegValue::Dword((pools >> 3) & 3);
    c.keywords["MaxRxPkts"] = sim::RegValue::Dword(pools >> 5);
    const uint8_t sizes = in.Byte();
    c.keywords["*JumboPacket"] = sim::RegValue::Dword(kJumbo[sizes & 3]);
    c.keywords["RxBurstMax"] = sim::RegValue::Dword(kBurst[(sizes >> 2) & 7]);
    c.keywords["ResetOnCorruptedRx"] = sim::RegValue::Dword(kCorruptLimit[sizes >> 6]);
    filter = in.Pick(kFilters);
    return c;
}

// How many bulk-in transfers the controller has handed over so far.
size_t Delivered(const drivertest::DataPathRun& run) {
    size_t n = 0;
    for (const auto& line : run.machine.transcript.lines)
        if (line.find(" qen:bulk-in ") != std::string::npos) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    driverfuzz::Input in{data, size};
    ULONG filter = 0;
    drivertest::DataPathRun run(Settings(in, filter));
    run.Run(
        [&](AdapterContext* a) {
            size_t queued = 0;
            for (; queued < kMaxTransfers && in.size > 0; ++queued) {
                const std::string t = in.Bytes(in.Le(2));
                run.QueueIn(drivertest::Bytes(t.begin(), t.end()));
            }
            // Until the controller has nothing left to send and the driver nothing left to indicate;
            // the stack gives back what it holds meanwhile.
            run.WaitFor(
                [&] {
                    run.ReturnHeld(a);
                    return Delivered(run) >= queued && ReadNoFence(&a->completedRcbCount) == 0 &&
                           ReadNoFence(&a->rxIndicateQueued) == 0;
                },
                200);
            run.ReturnHeld(a);
        },
        [&](AdapterContext* a) { a->packetFilter = filter; });
    if (!run.started) driverfuzz::Finding("the receive path did not start");
    hf2fuzz::ReadBackIf(!run.Indicated().empty());
    driverfuzz::CheckClean(run);
    return 0;
}
