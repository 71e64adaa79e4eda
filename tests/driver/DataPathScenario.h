#pragma once
// A mixed run of the data path for seed sweeps and stress runs: chains of lists sent and some of
// them cancelled, transfers of several frames received, lists returned late, transfers that fail
// or time out, and the paths restarted after a failure as recovery would; then the invariants.
#include <random>

#include "tests/driver/DataPathRun.h"

namespace drivertest {

struct ScenarioResult {
    size_t listsSent = 0;
    size_t framesQueued = 0;  // below 256: a frame's index is its pattern byte
    std::deque<TestList> lists;
};

inline sim::QenConfig ScenarioConfig(uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto c = DefaultQen();
    c.revision = rng() % 2 ? 5 : 27;
    const auto set = [&](const char* k, uint32_t v) { c.keywords[k] = sim::RegValue::Dword(v); };
    set("MaxTCBs", 1 + rng() % 3);
    set("MaxRCBs", 1 + rng() % 4);
    set("MaxRxPkts", 4 + rng() % 8);
    set("SkipBufCountChecks", 1);
    set("SingleNblPerTxComplete", rng() % 2);
    set("SingleNblPerRxIndicate", rng() % 2);
    set("RxIndFromCompletion", rng() % 2);
    set("TxOnePktperTcb", rng() % 4 == 0);
    return c;
}

inline void ScenarioFaults(DataPathRun& run, uint64_t seed) {
    std::mt19937_64 rng(seed * 7919);
    const int kinds = rng() % 4;
    if (kinds & 1) {
        auto f = sim::FailCall("qen:bulk-out", 31, 1 + rng() % 6);
        if (rng() % 2) f.action = "timeout";
        run.machine.faults.Add(f);
    }
    if (kinds & 2) run.machine.faults.Add(sim::FailCall("qen:bulk-in", 31, 1 + rng() % 6));
}

// What USB recovery does for a path a failed transfer stopped: stop it, fail what waits, restart.
inline void Recover(DataPathRun& run, AdapterContext* a) {
    if (!TestFlags(a, FLAG_TX_READY)) {
        ResetTxFifo(a);
        AbortQueuedSends(a);
        StartTransmit(a);
    }
    if (TestFlags(a, FLAG_RX_STOPPED)) {
        StopAndResetReceive(a);
        run.ReturnHeld(a);
        StartReceive(a);
    }
}

inline ScenarioResult RunScenario(DataPathRun& run, AdapterContext* a, uint64_t seed, int rounds) {
    std::mt19937_64 rng(seed * 104729);
    ScenarioResult result;
    // The scenario restarts the paths itself (Recover): the driver's own recovery stands back, as
    // it does behind a pending OID request.
    SetFlags(a, FLAG_OID_PENDING);
    auto& lists = result.lists;
    int cancelMark = 0;
    uint8_t tag = 0;
    const bool countsC = (a->revisionWord & 0xFF) >= 1 && (a->revisionWord & 0xFF) <= 26;
    for (int round = 0; round < rounds; ++round) {
        Recover(run, a);
        std::vector<TestList*> chain;
        const int n = 1 + rng() % 3;
        for (int i = 0; i < n; ++i) {
            std::vector<Bytes> frames;
            for (int k = 1 + rng() % 2; k > 0; --k) frames.push_back(PlainFrame(60 + rng() % 1455, ++tag));
            TestList& l = lists.emplace_back(frames, rng() % 2 ? frames[0].size() / 2 : 0);
            if (rng() % 4 == 0) NDIS_SET_NET_BUFFER_LIST_CANCEL_ID(&l.nbl, &cancelMark);
            chain.push_back(&l);
        }
        run.Send(a, chain);
        result.listsSent += chain.size();
        if (rng() % 3 == 0) MiniportCancelSend(a, &cancelMark);

        Bytes t;
        for (int k = 1 + rng() % 3; k > 0; --k) {
            const Bytes f = PlainFrame(60 + rng() % 600, uint8_t(result.framesQueued));
            t.resize((t.size() + 3) & ~size_t(3), 0);
            const uint32_t l = uint32_t(f.size() + 4 + (countsC ? 2 : 0));
            for (int i = 0; i < 4; ++i) t.push_back(uint8_t(l >> (8 * i)));
            t.insert(t.end(), 6, 0);
            t.insert(t.end(), f.begin(), f.end());
            t.insert(t.end(), 4, 0);
            ++result.framesQueued;
        }
        run.QueueIn(t);
        if (rng() % 2) run.ReturnHeld(a);
        NdisMSleep(static_cast<ULONG>(rng() % 3000));
    }
    run.WaitFor(
        [&] {
            run.ReturnHeld(a);
            Recover(run, a);
            return ReadNoFence(&a->txQueueLength) == 0 && ReadNoFence(&a->inFlightTcbCount) == 0 &&
                   ReadNoFence(&a->completedRcbCount) == 0;
        },
        60000);
    ClearFlags(a, FLAG_OID_PENDING | FLAG_USB_RECOVERY_DEFERRED);
    return result;
}

// Every list came back exactly once (the recorder flags a second completion), the queue length
// balanced, and the frames indicated are frames that were received, in the order received.
inline void CheckScenario(DataPathRun& run, const ScenarioResult& r, AdapterContext* a) {
    EXPECT_EQ(run.Completions().size(), r.listsSent);
    EXPECT_EQ(ReadNoFence(&a->txQueueLength), 0);
    int last = -1;
    for (const auto& f : run.Indicated()) {
        ASSERT_GE(f.bytes.size(), 60u);
        const int index = uint8_t(f.bytes[14] - 14 * 7);
        EXPECT_EQ(f.bytes, PlainFrame(f.bytes.size(), uint8_t(index)));
        EXPECT_GT(index, last) << "out of order";
        last = index;
    }
}

}  // namespace drivertest
