// The driver's data path on the simulated kernel, for scripts/dpbench: frames of one size sent
// (or received) through the driver, the controller model and the wire, with the wall time per
// frame. Usage: dpbench tx|rx 64|512|1518|lso [FRAMES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/wire/Pcap.h"
#include "tests/driver/DataPathRun.h"

namespace {

using drivertest::Bytes;

// The unsegmented IPv4 frame of the large-send capture and its TCP header offset.
Bytes LargeSendFrame(ULONG* tcpOffset) {
    const auto f = sim::wire::ReadPcap(std::string(HF2_PCAP_DIR) + "/gso-ipv4.pcap");
    *tcpOffset = 14 + (f.records.at(0).bytes[14] & 0xF) * 4;
    return f.records.at(0).bytes;
}

// A list the stack sends, kept in a ring and sent again once completed, as a stack's pool of
// lists would be: one NET_BUFFER over one MDL, the frame after a data offset of 4, as a TestList
// lays it out; every header is made fresh for each send.
struct BenchList {
    Bytes bytes;
    MDL mdl{};
    NET_BUFFER nb{};
    NET_BUFFER_LIST nbl{};

    void Make(const Bytes& frame) {
        if (bytes.size() != 4 + frame.size()) bytes.resize(4 + frame.size());
        std::fill_n(bytes.begin(), 4, 0xEE);
        std::copy(frame.begin(), frame.end(), bytes.begin() + 4);
        mdl = MDL{};
        mdl.StartVa = mdl.MappedSystemVa = bytes.data();
        mdl.ByteCount = static_cast<ULONG>(bytes.size());
        nb = NET_BUFFER{};
        nb.MdlChain = nb.CurrentMdl = &mdl;
        nb.DataOffset = nb.CurrentMdlOffset = 4;
        nb.DataLength = static_cast<ULONG>(frame.size());
        nbl = NET_BUFFER_LIST{};
        nbl.FirstNetBuffer = &nb;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: dpbench tx|rx 64|512|1518|lso [FRAMES]\n");
        return 2;
    }
    const std::string dir = argv[1], size = argv[2];
    const long frames = argc > 3 ? std::atol(argv[3]) : 20000;
    const bool lso = size == "lso";
    if ((dir != "tx" && dir != "rx") || (lso && dir == "rx") || frames <= 0) return 2;
    const size_t length = lso ? 0 : std::stoul(size) - 4;  // the frame without its check sequence

    auto config = drivertest::DefaultQen();
    if (lso) config.keywords["*LsoV1IPv4"] = sim::RegValue::Dword(1);
    drivertest::DataPathRun run(config);
    // Nothing is kept of the frames, the transfers or the completions, and of the transcript only
    // its latest lines: the run's memory does not grow with its length. The far end counts what
    // reaches it, as a peer that keeps no frame.
    run.wire.Record(false);
    run.model->RecordBulkOut(false);
    wdkstandin::Net().record = false;
    run.machine.transcript.KeepLatest(1024);
    long farFrames = 0;
    run.wire.Attach(sim::wire::Wire::End::B, [&farFrames](std::span<const uint8_t>) { ++farFrames; });
    long wireFrames = 0;
    double seconds = 0;
    run.Run([&](AdapterContext* a) {
        const auto begin = std::chrono::steady_clock::now();
        if (dir == "tx") {
            ULONG offset = 0;
            // The one frame every list carries, made once: the stack's side costs what a stack's would.
            const Bytes frame = lso ? LargeSendFrame(&offset) : drivertest::PlainFrame(length);
            constexpr long kChain = 32;
            constexpr size_t kRing = 1024;  // lists; all of them are completed before the ring turns
            std::vector<BenchList> ring(kRing);
            for (auto& l : ring) l.Make(frame);  // every buffer allocated before the first send
            size_t next = 0;
            std::vector<BenchList*> chain;
            for (long sent = 0; sent < frames; sent += kChain) {
                if (next + kChain > kRing) {
                    run.TxIdle(a);
                    next = 0;
                }
                chain.clear();
                for (long i = sent; i < std::min(frames, sent + kChain); ++i) {
                    BenchList& l = ring[next++];
                    l.Make(frame);
                    if (lso) SetInfoWord(&l.nbl, TcpLargeSendNetBufferListInfo, 1448 | offset << LSO_OFFSET_SHIFT);
                    if (!chain.empty()) chain.back()->nbl.Next = &l.nbl;
                    chain.push_back(&l);
                }
                wdkstandin::NetSending(&chain[0]->nbl);
                MiniportSendNetBufferLists(a, &chain[0]->nbl, 0, 0);
                run.WaitFor([a] { return ReadNoFence(&a->txQueueLength) == 0; }, 100000);
            }
            run.TxIdle(a);
            wireFrames = farFrames;
        } else {
            const Bytes f = drivertest::PlainFrame(length);
            for (long i = 0; i < frames; ++i) {
                run.FromWire(f);
                if (i % 64 == 63 || i + 1 == frames) {
                    run.WaitFor(
                        [&] {
                            run.ReturnHeld(a);
                            return ReadNoFence64(&a->rxFramesIndicated) >= i + 1;
                        },
                        100000);
                }
            }
            wireFrames = static_cast<long>(ReadNoFence64(&a->rxFramesIndicated));
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    });
    // One line for the script: direction, size, lists, frames on the wire, seconds.
    std::printf("%s %s %ld %ld %.6f\n", dir.c_str(), size.c_str(), frames, wireFrames, seconds);
    return wireFrames > 0 ? 0 : 1;
}
