// The driver's data path on the simulated kernel, for scripts/dpbench: frames of one size sent
// (or received) through the driver, the controller model and the wire, with the wall time per
// frame. Usage: dpbench tx|rx 64|512|1518|lso [FRAMES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/wire/Pcap.h"
#include "tests/driver/DataPathRun.h"

namespace {

using drivertest::Bytes;
using drivertest::TestList;

// The unsegmented IPv4 frame of the large-send capture and its TCP header offset.
Bytes LargeSendFrame(ULONG* tcpOffset) {
    const auto f = sim::wire::ReadPcap(std::string(HF2_PCAP_DIR) + "/gso-ipv4.pcap");
    *tcpOffset = 14 + (f.records.at(0).bytes[14] & 0xF) * 4;
    return f.records.at(0).bytes;
}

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
    long wireFrames = 0;
    double seconds = 0;
    run.Run([&](AdapterContext* a) {
        const auto begin = std::chrono::steady_clock::now();
        if (dir == "tx") {
            ULONG offset = 0;
            // The one frame every list carries, made once: the stack's side costs what a stack's would.
            const std::vector<Bytes> frame{lso ? LargeSendFrame(&offset) : drivertest::PlainFrame(length)};
            constexpr long kChain = 32;
            for (long sent = 0; sent < frames; sent += kChain) {
                std::deque<TestList> lists;
                std::vector<TestList*> chain;
                for (long i = sent; i < std::min(frames, sent + kChain); ++i) {
                    TestList& l = lists.emplace_back(frame);
                    if (lso) l.Info(TcpLargeSendNetBufferListInfo, 1448 | offset << LSO_OFFSET_SHIFT);
                    chain.push_back(&l);
                }
                run.Send(a, chain);
                run.WaitFor([a] { return ReadNoFence(&a->txQueueLength) == 0; }, 100000);
            }
            run.TxIdle(a);
            wireFrames = static_cast<long>(run.far.frames.size());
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
