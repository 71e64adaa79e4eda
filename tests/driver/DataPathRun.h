#pragma once
// The driver's transmit and receive paths on a started adapter: the pools built, both paths
// open, the controller's frame path joined to a wire, and the protocol's side of NDIS (lists to
// send, completions and indications recorded) for the tests to drive.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ethernet/qen1200/windows/ndis6/adapter/AdapterParameters.h"
#include "ethernet/qen1200/windows/ndis6/adapter/Miniport.h"
#include "ethernet/qen1200/windows/ndis6/base/NetInfo.h"
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/rx/RxPath.h"
#include "ethernet/qen1200/windows/ndis6/tx/TxPath.h"
#include "ethernet/qen1200/windows/ndis6/usb/ControlBlocks.h"
#include "platform/wdk/netdata.h"
#include "sim/qen12xx/QenDataPath.h"
#include "sim/wire/Wire.h"
#include "tests/driver/QenAdapterRun.h"

namespace drivertest {

using Bytes = std::vector<uint8_t>;

// A list the protocol sends: its frames' bytes, each NET_BUFFER over one or two MDLs (a split
// MDL chain), none of them mapped yet.
struct TestList {
    struct Buffer {
        Bytes bytes;
        MDL mdls[2]{};
        NET_BUFFER nb{};
    };
    std::deque<Buffer> buffers;
    NET_BUFFER_LIST nbl{};

    explicit TestList(const std::vector<Bytes>& frames, size_t splitAt = 0) {
        for (const auto& f : frames) {
            Buffer& b = buffers.emplace_back();
            // A data offset of 4 into the first MDL: the copy must skip it.
            b.bytes.reserve(f.size() + 4);
            b.bytes.assign(4, 0xEE);
            b.bytes.insert(b.bytes.end(), f.begin(), f.end());
            const size_t first = splitAt && splitAt < f.size() ? splitAt + 4 : b.bytes.size();
            b.mdls[0].StartVa = b.mdls[0].MappedSystemVa = b.bytes.data();
            b.mdls[0].ByteCount = static_cast<ULONG>(first);
            if (first < b.bytes.size()) {
                b.mdls[1].StartVa = b.mdls[1].MappedSystemVa = b.bytes.data() + first;
                b.mdls[1].ByteCount = static_cast<ULONG>(b.bytes.size() - first);
                b.mdls[0].Next = &b.mdls[1];
            }
            b.nb.MdlChain = b.nb.CurrentMdl = &b.mdls[0];
            b.nb.DataOffset = b.nb.CurrentMdlOffset = 4;
            b.nb.DataLength = static_cast<ULONG>(f.size());
        }
        for (size_t i = 0; i + 1 < buffers.size(); ++i) buffers[i].nb.Next = &buffers[i + 1].nb;
        nbl.FirstNetBuffer = buffers.empty() ? nullptr : &buffers[0].nb;
    }
    TestList(const TestList&) = delete;
    TestList& operator=(const TestList&) = delete;

    void Info(NDIS_NET_BUFFER_LIST_INFO id, ULONG value) { SetInfoWord(&nbl, id, value); }
};

struct DataPathRun : QenAdapterRun {
    // bcdUSB: the connection the adapter reports (SuperSpeed unless said otherwise).
    explicit DataPathRun(sim::QenConfig config = DefaultQen(), uint64_t seed = 1,
                         sim::kernel::Mode mode = sim::kernel::Mode::Deterministic, uint16_t bcdUSB = 0x0300,
                         sim::QenMemories memories = {})
        : QenAdapterRun(std::move(config), bcdUSB, seed, std::move(memories), mode), wire(&machine.clock) {
        wdkstandin::ResetNet();
        path = std::make_unique<sim::QenDataPath>(*model);
        path->Connect(wire, sim::wire::Wire::End::A);
        wire.Attach(sim::wire::Wire::End::B, far.AsSink());
    }
    ~DataPathRun() { wdkstandin::ResetNet(); }

    // Starts the adapter's paths (tune runs between the parameters and the pools), runs body in a
    // handler context, stops the paths and frees everything; then nothing may be left.
    void Run(const std::function<void(AdapterContext*)>& body,
             const std::function<void(AdapterContext*)>& tune = nullptr) {
        kernel.RunHandler("test", [&] {
            AdapterContext* a = Bind();
            adapter = a;
            ReadMachineOverrides(a);
            ReadAdapterParameters(a);
            // What the offload OIDs turn on: every capability active.
            a->txOffloadDetail = a->txOffload;
            a->rxOffloadDetail = a->rxOffload;
            a->packetFilter = NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_MULTICAST | NDIS_PACKET_TYPE_BROADCAST;
            if (tune) tune(a);
            started = NT_SUCCESS(AllocateTcbPool(a)) && NT_SUCCESS(AllocateRcbPool(a)) &&
                      ReadRegister(a, REG_REVISION_WORD, &a->revisionWord) == 0;
            a->pauseState = PAUSE_STATE_RUNNING;
            started = started && StartTransmit(a) == 0 && StartReceive(a) == 0;
            EXPECT_TRUE(started);
            if (started) body(a);
            Stop(a);
            // As halt does: every queued or running work item (recovery too) ends before the pools go.
            WaitFor([a] { return ReadNoFence(&a->outstandingWork) == 1; }, 60000);
            FreeTcbPool(a);
            FreeRcbPool(a);
            Unbind(a);
            adapter = nullptr;
        });
        EXPECT_TRUE(kernel.LiveMemory().empty());
        EXPECT_TRUE(kernel.Violations().empty()) << Report();
    }

    void Stop(AdapterContext* a) {
        // A recovery a failed transfer started runs to its end first.
        WaitFor([a] { return a->usbRecoveryQueued == 0; });
        a->pauseState = PAUSE_STATE_PAUSED;
        StopTransmit(a);
        AbortQueuedSends(a);
        // The stack gives back what it holds while the receive side drains.
        ReturnHeld(a);
        StopReceive(a);
        ReturnHeld(a);
    }

    // Sleeps in steps of 1 ms (other contexts run) until done holds; false after ms.
    // What it then reads, it reads as NDIS, after what the driver handed it.
    bool WaitFor(const std::function<bool()>& done, uint32_t ms = 5000) {
        for (uint32_t i = 0; i < ms; ++i) {
            if (done()) return wdkstandin::NdisTakes(), true;
            NdisMSleep(1000);
        }
        const bool held = done();
        wdkstandin::NdisTakes();
        return held;
    }
    // Until the transmit side is idle: every list completed, no TCB out.
    bool TxIdle(AdapterContext* a) {
        return WaitFor([a] {
            return ReadNoFence(&a->txQueueLength) == 0 && ReadNoFence(&a->inFlightTcbCount) == 0 &&
                   ReadNoFence(&a->partialTcbCount) == 0;
        });
    }

    // The device's side, reached as the stand-in reaches it: under the model lock.
    void QueueIn(Bytes transfer) {
        WithModel([&](sim::QenDevice& m) { m.QueueBulkIn(std::move(transfer)); });
    }
    void FromWire(const Bytes& frame) {
        WithModel([&](sim::QenDevice&) { wire.Send(sim::wire::Wire::End::B, frame); });
    }

    void Send(AdapterContext* a, std::vector<TestList*> lists, ULONG flags = 0) {
        for (size_t i = 0; i + 1 < lists.size(); ++i) lists[i]->nbl.Next = &lists[i + 1]->nbl;
        if (lists.empty()) return;
        lists.back()->nbl.Next = nullptr;
        wdkstandin::NetSending(&lists[0]->nbl);
        MiniportSendNetBufferLists(a, &lists[0]->nbl, 0, flags);
    }
    void ReturnHeld(AdapterContext* a) {
        for (PNET_BUFFER_LIST l : wdkstandin::TakeHeld()) {
            l->Next = nullptr;
            MiniportReturnNetBufferLists(a, l, 0);
        }
    }
    // The frames indicated so far, in order.
    std::vector<wdkstandin::IndicatedFrame> Indicated() {
        auto& n = wdkstandin::Net();
        std::lock_guard lk(n.mu);
        wdkstandin::NdisTakes();
        return n.Frames();
    }
    std::vector<wdkstandin::Indication> Indications() {
        auto& n = wdkstandin::Net();
        std::lock_guard lk(n.mu);
        wdkstandin::NdisTakes();
        return n.Indications();
    }
    std::vector<wdkstandin::SendCompletion> Completions() {
        auto& n = wdkstandin::Net();
        std::lock_guard lk(n.mu);
        wdkstandin::NdisTakes();
        return n.completions;
    }

    sim::wire::Wire wire;
    sim::wire::FrameCollector far;  // what reached the wire's far end
    std::unique_ptr<sim::QenDataPath> path;
    AdapterContext* adapter = nullptr;
    bool started = false;
};

// A plain frame of n bytes to the given destination (unicast to the adapter's default address
// unless said otherwise), an unknown EtherType, numbered payload.
inline Bytes PlainFrame(size_t n, uint8_t seed = 0, const Bytes& destination = {0x00, 0x3B, 0x5C, 0x11, 0x70, 0x00}) {
    Bytes f(n);
    for (size_t i = 0; i < n; ++i) f[i] = static_cast<uint8_t>(i * 7 + seed);
    for (size_t i = 0; i < 6 && i < n; ++i) f[i] = destination[i];
    if (n >= 14) f[12] = 0x88, f[13] = 0xB5;
    return f;
}

// A test name from a capture's file name.
inline std::string CaptureTestName(const ::testing::TestParamInfo<const char*>& info) {
    std::string n = info.param;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

}  // namespace drivertest
