// The TCB, RCB and ICB pools against the controller model: their sizes and tags from the keywords,
// every block bound to its pipe, a failure at each allocation undone so nothing leaks, and the
// events the failures write.
#include <algorithm>

#include "ethernet/qen1200/windows/ndis6/adapter/AdapterParameters.h"
#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "ethernet/qen1200/windows/ndis6/usb/ControlBlocks.h"
#include "tests/driver/QenAdapterRun.h"

namespace {

using drivertest::QenAdapterRun;

// A tag with no live memory yields an empty TagUse, so callers can expect 0 blocks and 0 bytes
// without a special case for a pool that was not built.
sim::kernel::Pool::TagUse Use(const QenAdapterRun& run, const std::string& tag) {
    const auto live = run.kernel.LiveMemory();
    auto it = live.find(tag);
    return it == live.end() ? sim::kernel::Pool::TagUse{} : it->second;
}

// Has to run before the pools are allocated, since their counts and sizes come from these
// parameters. The ASSERT leaves only this helper when it fails; the calling test goes on.
void ReadParameters(AdapterContext* a) {
    ReadMachineOverrides(a);
    ASSERT_EQ(ReadAdapterParameters(a), NDIS_STATUS_SUCCESS);
}

// Stops at the first failure and returns its status without undoing the pools built before it, so
// callers follow it with FreePools in either case. The order ICB, TCB, RCB matters to the fault
// cases below: their call numbers count through the pools in this order.
NTSTATUS AllocatePools(AdapterContext* a) {
    NTSTATUS s = AllocateIcbPool(a);
    if (NT_SUCCESS(s)) s = AllocateTcbPool(a);
    if (NT_SUCCESS(s)) s = AllocateRcbPool(a);
    return s;
}

// Called on complete pools, on pools that stopped half way and on pools already freed, so each of
// the three free operations has to cope with all of these states.
void FreePools(AdapterContext* a) {
    FreeTcbPool(a);
    FreeIcbPool(a);
    FreeRcbPool(a);
}

// Checks the state of a URB in a freshly built block, before any real transfer has set its length.
// The MDL is null because the transfer is described by a buffer address; that address is left to
// the caller, as it differs for each block.
void ExpectUrb(PURB urb, WDFUSBPIPE pipe, ULONG flags) {
    const auto& u = urb->UrbBulkOrInterruptTransfer;
    EXPECT_EQ(u.Hdr.Function, 9);
    EXPECT_EQ(u.Hdr.Length, 128);
    EXPECT_EQ(u.PipeHandle, WdfUsbTargetPipeWdmGetPipeHandle(pipe));
    EXPECT_EQ(u.TransferFlags, flags);
    EXPECT_EQ(u.TransferBufferLength, 1u);
    EXPECT_EQ(u.TransferBufferMDL, nullptr);
    EXPECT_EQ(u.UrbLink, nullptr);
}

// Walks the circular list until it is back at the head, which is not counted. An empty list points
// at itself and gives 0; the head must have been initialised, or the walk never gets back to it.
size_t ListLength(const LIST_ENTRY* head) {
    size_t n = 0;
    for (const LIST_ENTRY* e = head->Flink; e != head; e = e->Flink) ++n;
    return n;
}

// Defaults on SuperSpeed with multi-frame receive: 4 TCBs of 66560 bytes, 16 RCBs of 32 KiB with
// 128 packet entries of 2032 bytes, and no ICB pool.
TEST(DriverPools, DefaultPoolsHaveTheirSizesAndTags) {
    QenAdapterRun run;
    run.WithAdapter([&](AdapterContext* a) {
        ASSERT_EQ(run.bindStatus, STATUS_SUCCESS);
        ReadParameters(a);
        ASSERT_EQ(AllocatePools(a), STATUS_SUCCESS);
        // The interrupt flag is part of the mask so that the comparison also proves it clear: by
        // default no ICB pool may be marked ready.
        EXPECT_EQ(AdapterFlags(a) & (FLAG_TX_POOL_READY | FLAG_RX_POOL_READY | FLAG_INT_POOL_READY),
                  ULONG{FLAG_TX_POOL_READY | FLAG_RX_POOL_READY});
        // These are ASSERTs because the loops below index the arrays with the literal counts 4, 16
        // and 128.
        ASSERT_EQ(a->MaxTCBs, 4u);
        ASSERT_EQ(a->TxBurstMax, 66560u);
        ASSERT_EQ(a->MaxRCBs, 16u);
        ASSERT_EQ(a->RxBurstMax, 32768u);
        ASSERT_EQ(a->MaxRxPkts, 128u);
        struct Expect {
            const char* tag;
            size_t blocks, bytes;
        };
        // Each area is one allocation shared by its blocks, hence a block count of 1: the send
        // data is 4 * 66560 = 266240 bytes. RCBs and packet entries share one array of 16 + 128 =
        // 144 records.
        const Expect tags[] = {
            {"TcbS", 1, 4 * sizeof(TCB)},
            {"TcbD", 1, 4 * 66560},
            {"RcbS", 1, (16 + 128) * sizeof(RCB)},
            {"Bica", 1, 16 * sizeof(RCB*)},
            {"RcbD", 1, 16 * 32768},
            {"RpkD", 1, 128 * 2032},
            {"IcbS", 0, 0},
        };
        for (const auto& t : tags) {
            SCOPED_TRACE(t.tag);
            EXPECT_EQ(Use(run, t.tag).blocks, t.blocks);
            EXPECT_EQ(Use(run, t.tag).bytes, t.bytes);
        }
        // The buffer list pool with one list per RCB and packet entry; an MDL for each.
        EXPECT_EQ(Use(run, "Rnlp").blocks, 1u + 16 + 128);
        EXPECT_EQ(Use(run, "Mdl ").blocks, 16u + 128);

        EXPECT_EQ(ListLength(&a->freeTcbs), 4u);
        for (ULONG i = 0; i < 4; ++i) {
            const TCB& t = a->tcbArray[i];
            // Indexes start at 1, so the first TCB in the array carries 1 and the last one 4.
            EXPECT_EQ(t.index, static_cast<LONG>(i + 1));
            EXPECT_EQ(t.adapter, a);
            // Each TCB owns a fixed slice of the common area; the third one (i = 2) starts at byte
            // 133120.
            EXPECT_EQ(t.dataBuffer, a->tcbData + i * 66560);
            ExpectUrb(t.urb, a->bulkOutPipe, 0);
            EXPECT_EQ(t.urb->UrbBulkOrInterruptTransfer.TransferBuffer, t.dataBuffer);
        }
        EXPECT_EQ(a->txSendOptions.Size, 16u);
        EXPECT_EQ(a->txSendOptions.Flags, ULONG{WDF_REQUEST_SEND_OPTION_TIMEOUT});
        // A negative timeout is relative to now, in units of 100 ns: 300000000 * 100 ns is 30
        // seconds.
        EXPECT_EQ(a->txSendOptions.Timeout, -300000000LL);

        EXPECT_EQ(a->freeRcbCount, 16);
        EXPECT_EQ(ListLength(&a->freeRcbs), 16u);
        for (ULONG i = 0; i < 16; ++i) {
            const RCB& r = a->rcbArray[i];
            EXPECT_EQ(r.dataBuffer, a->rcbData + i * 32768);
            ExpectUrb(r.urb, a->bulkInPipe, 3);
            // The MDL starts 10 bytes into the buffer and is 10 bytes shorter, 32758 in all, so it
            // still ends exactly where the RCB's slice ends. Changing one of the two numbers alone
            // would make it overrun or fall short.
            EXPECT_EQ(r.mdl->MappedSystemVa, r.dataBuffer + 10);
            EXPECT_EQ(r.mdl->ByteCount, 32768u - 10);
            EXPECT_EQ(r.netBuffer, NET_BUFFER_LIST_FIRST_NB(r.netBufferList));
            EXPECT_EQ(NET_BUFFER_DATA_LENGTH(r.netBuffer), 32768u - 10);
            // The offset is 0 because the MDL has already skipped the 10 bytes; adding them here
            // too would skip them twice.
            EXPECT_EQ(NET_BUFFER_DATA_OFFSET(r.netBuffer), 0u);
            EXPECT_EQ(NET_BUFFER_FIRST_MDL(r.netBuffer), r.mdl);
            // NDIS needs the adapter's handle here to know which miniport a received list belongs
            // to.
            EXPECT_EQ(r.netBufferList->SourceHandle, run.Handle());
        }
        EXPECT_EQ(a->freePacketCount, 128);
        for (ULONG i = 0; i < 128; ++i) {
            // Packet entries follow the 16 RCBs in the same array, so entry i is record 16 + i.
            const RCB& p = a->rcbArray[16 + i];
            // A packet entry has neither URB nor request: it never runs a USB transfer of its own
            // and holds just a buffer, an MDL and a list.
            EXPECT_EQ(p.urb, nullptr);
            EXPECT_EQ(p.request, nullptr);
            EXPECT_EQ(p.dataBuffer, a->packetArea + i * 2032);
            // The MDL covers 2016 of the 2032 bytes in each slice, so 16 bytes separate its end
            // from the next entry.
            EXPECT_EQ(p.mdl->ByteCount, 1514u + 502);
            // The list points back to its entry, so the entry can be found again from the list
            // alone.
            EXPECT_EQ(NET_BUFFER_LIST_MINIPORT_RESERVED(p.netBufferList)[0], &p);
        }
        FreePools(a);
        EXPECT_FALSE(TestFlags(a, FLAG_TX_POOL_READY | FLAG_RX_POOL_READY | FLAG_INT_POOL_READY));
        FreePools(a);  // a second free does nothing
    });
}

// One set of keywords laid over the defaults, and the pools they should lead to. rcbRecords counts
// RCBs and packet entries together, since both live in one array; without a packet area it is the
// RCB count alone.
struct ShapeCase {
    const char* name;
    std::map<std::string, uint32_t> keywords;
    bool icbPool;
    size_t icbs;
    bool packetArea;
    size_t tcbs, rcbRecords;
};
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }
class PoolShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(PoolShapes, FollowTheKeywords) {
    const ShapeCase& c = GetParam();
    auto config = drivertest::DefaultQen();
    for (const auto& [k, v] : c.keywords) config.keywords[k] = sim::RegValue::Dword(v);
    QenAdapterRun run(config);
    run.WithAdapter([&](AdapterContext* a) {
        ReadParameters(a);
        ASSERT_EQ(AllocatePools(a), STATUS_SUCCESS);
        EXPECT_EQ(TestFlags(a, FLAG_INT_POOL_READY), c.icbPool);
        // This holds with and without the pool: zero expected ICBs match the empty use reported
        // for a tag that has no memory.
        EXPECT_EQ(Use(run, "IcbS").bytes, c.icbs * sizeof(ICB));
        if (c.icbPool) {
            EXPECT_EQ(ListLength(&a->freeIcbs), c.icbs);
            for (size_t i = 0; i < c.icbs; ++i) {
                const ICB& ib = a->icbArray[i];
                // The ICB receives into its own statusBuffer, so there is no separate data area to
                // look for among the tags.
                EXPECT_EQ(ib.data, ib.statusBuffer);
                ExpectUrb(ib.urb, a->interruptPipe, 3);
            }
        }
        EXPECT_EQ(Use(run, "RpkD").blocks, c.packetArea ? 1u : 0u);
        EXPECT_EQ(Use(run, "TcbS").bytes, c.tcbs * sizeof(TCB));
        // With multi-frame receive there are 8 packet entries for each RCB: 16 RCBs give 16 + 128
        // = 144 records, 1024 give 1024 + 8192 = 9216.
        EXPECT_EQ(Use(run, "RcbS").bytes, c.rcbRecords * sizeof(RCB));
        FreePools(a);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Driver, PoolShapes,
    ::testing::Values(
        ShapeCase{.name = "AlwaysSubmitInts",
                  .keywords = {{"AlwaysSubmitInts", 1}},
                  .icbPool = true,
                  .icbs = 4,
                  .packetArea = true,
                  .tcbs = 4,
                  .rcbRecords = 16 + 128},
        ShapeCase{.name = "OneFramePerRcb",
                  .keywords = {{"RxOnePktperRcb", 1}},
                  .icbPool = false,
                  .icbs = 0,
                  .packetArea = false,
                  .tcbs = 4,
                  .rcbRecords = 16},
        // Eight packet entries for each of the most RCBs, beyond the keyword's own maximum.
        ShapeCase{.name = "ManyRcbsEightPacketsEach",
                  .keywords = {{"MaxRCBs", 1024}},
                  .icbPool = false,
                  .icbs = 0,
                  .packetArea = true,
                  .tcbs = 4,
                  .rcbRecords = 1024 + 8192},
        // Zero stays 1 whatever the checks say: with none no transfer would ever run.
        ShapeCase{.name = "ZeroCountsUnchecked",
                  .keywords = {{"SkipBufCountChecks", 1}, {"MaxTCBs", 0}, {"MaxRCBs", 0}, {"RxOnePktperRcb", 1}},
                  .icbPool = false,
                  .icbs = 0,
                  .packetArea = false,
                  .tcbs = 1,
                  .rcbRecords = 1}));

// A machine with small pools, so that a sweep over every allocation stays short.
sim::QenConfig SmallPools() {
    auto config = drivertest::DefaultQen();
    // The defaults build no ICB pool; this keyword adds it, so the sweep reaches that pool's
    // allocations as well.
    config.keywords["AlwaysSubmitInts"] = sim::RegValue::Dword(1);
    config.keywords["SkipBufCountChecks"] = sim::RegValue::Dword(1);
    config.keywords["MaxTCBs"] = sim::RegValue::Dword(2);
    config.keywords["MaxRCBs"] = sim::RegValue::Dword(2);
    config.keywords["MaxICBs"] = sim::RegValue::Dword(2);
    return config;
}

// Whichever allocation fails, the pool ends with its event, its flag and what it built, and the
// free operations give back everything: the half-built block holds nothing.
TEST(DriverPools, AFailureAtEachAllocationLeavesNothingBehind) {
    int failures = 0;
    // Pass n fails the n-th allocation. The sweep ends at the first n that is beyond the last
    // allocation; 400 is only an upper bound in case that point is never reached.
    for (int n = 1; n < 400; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        // Each pass gets a new machine, so neither fault rules nor events carry over from the pass
        // before.
        QenAdapterRun run(SmallPools());
        NTSTATUS status = STATUS_SUCCESS;
        bool fired = false;
        run.WithAdapter([&](AdapterContext* a) {
            ReadParameters(a);
            // Added after the parameters are read, so that n counts the allocations of the pools
            // and not those made earlier.
            run.machine.faults.Add(sim::FailCall("allocation", 0, n));
            status = AllocatePools(a);
            // Compares the matching calls seen so far with n: if the pools make 30 allocations,
            // pass 31 sees only 30 and has not fired. It is read before FreePools, so nothing done
            // while freeing can affect it.
            fired = run.machine.faults.Rules().back().seen >= n;
            FreePools(a);
        });
        // With no fault fired this was an undisturbed run, which has to succeed; later passes
        // would only repeat it.
        if (!fired) {
            EXPECT_EQ(status, STATUS_SUCCESS);
            break;
        }
        ++failures;
        EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
        const auto events = run.kernel.Events();
        // Exactly one event for each failure: a second one would mean that the error was reported
        // again on its way out.
        ASSERT_EQ(events.size(), 1u);
        // Either id may turn up, as the sweep passes through work items and memory alike; the
        // fault cases below tie each id to its allocation.
        EXPECT_TRUE(events[0].id == 0xC0070003u || events[0].id == 0xC0070006u) << std::hex << events[0].id;
    }
    // Every work item, array, area, list, MDL, request and URB memory of the three pools.
    EXPECT_GE(failures, 28);
}

// Names one call to fail and the event it must write. nth counts calls of that function across all
// the pools in build order, and step is the event's single value, which tells apart failures that
// share an event id.
struct FaultCase {
    const char* name;
    const char* call;
    int nth;
    uint32_t event;
    uint32_t step;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
class PoolFaults : public ::testing::TestWithParam<FaultCase> {};

// Example: ThirdTcbRequest fails WdfRequestCreate number 4 + 3 = 7, because the 4 ICB requests
// come first and the third TCB's request is next but two. Likewise PacketMdl is number 16 + 1 =
// 17, after one MDL for each of the 16 RCBs. A change to a default count or to the build order
// shifts these numbers.
TEST_P(PoolFaults, WriteTheirEventAndStep) {
    const FaultCase& c = GetParam();
    auto config = drivertest::DefaultQen();
    // Brings in the ICB pool, whose 4 blocks are the leading 4 in many of the call numbers.
    config.keywords["AlwaysSubmitInts"] = sim::RegValue::Dword(1);
    QenAdapterRun run(config);
    NTSTATUS status = STATUS_SUCCESS;
    run.WithAdapter([&](AdapterContext* a) {
        ReadParameters(a);
        run.machine.faults.Add(sim::FailCall(c.call, 31, c.nth));
        status = AllocatePools(a);
        // Frees before the checks, because the pools built ahead of the failing one are still
        // held.
        FreePools(a);
    });
    EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
    const auto events = run.kernel.Events();
    ASSERT_FALSE(events.empty());
    // Looks at the last event only, whereas the sweep above insists on there being just one.
    EXPECT_EQ(events.back().id, c.event);
    // Comparing the whole vector also proves that the event carries no further values.
    EXPECT_EQ(events.back().values, std::vector<uint32_t>{c.step});
}

// Pools are built ICB, TCB, RCB: 2 ICB work items, then the send work item, then the 2 RCB ones.
INSTANTIATE_TEST_SUITE_P(
    Driver, PoolFaults,
    ::testing::Values(
        FaultCase{.name = "StatusWorkItem", .call = "NdisAllocateIoWorkItem", .nth = 1, .event = 0xC0070006, .step = 6},
        FaultCase{
            .name = "IcbSubmitWorkItem", .call = "NdisAllocateIoWorkItem", .nth = 2, .event = 0xC0070006, .step = 7},
        FaultCase{.name = "SendWorkItem", .call = "NdisAllocateIoWorkItem", .nth = 3, .event = 0xC0070006, .step = 10},
        FaultCase{
            .name = "RcbSubmitWorkItem", .call = "NdisAllocateIoWorkItem", .nth = 4, .event = 0xC0070006, .step = 8},
        FaultCase{
            .name = "IndicateWorkItem", .call = "NdisAllocateIoWorkItem", .nth = 5, .event = 0xC0070006, .step = 9},
        FaultCase{.name = "IcbArray",
                  .call = "NdisAllocateMemoryWithTagPriority:IcbS",
                  .nth = 1,
                  .event = 0xC0070003,
                  .step = 8},
        FaultCase{.name = "IcbUrbMemory", .call = "WdfMemoryCreate", .nth = 2, .event = 0xC0070003, .step = 9},
        FaultCase{.name = "IcbRequest", .call = "WdfRequestCreate", .nth = 1, .event = 0xC0070003, .step = 10},
        FaultCase{.name = "TcbArray",
                  .call = "NdisAllocateMemoryWithTagPriority:TcbS",
                  .nth = 1,
                  .event = 0xC0070003,
                  .step = 2},
        FaultCase{.name = "TcbData",
                  .call = "NdisAllocateMemoryWithTagPriority:TcbD",
                  .nth = 1,
                  .event = 0xC0070003,
                  .step = 3},
        FaultCase{.name = "ThirdTcbRequest", .call = "WdfRequestCreate", .nth = 4 + 3, .event = 0xC0070003, .step = 7},
        FaultCase{.name = "TcbUrbMemory", .call = "WdfMemoryCreate", .nth = 4 + 1, .event = 0xC0070003, .step = 6},
        FaultCase{.name = "RcbArray",
                  .call = "NdisAllocateMemoryWithTagPriority:RcbS",
                  .nth = 1,
                  .event = 0xC0070003,
                  .step = 11},
        FaultCase{.name = "ReorderTable",
                  .call = "NdisAllocateMemoryWithTagPriority:Bica",
                  .nth = 1,
                  .event = 0xC0070003,
                  .step = 12},
        FaultCase{.name = "RcbData",
                  .call = "NdisAllocateMemoryWithTagPriority:RcbD",
                  .nth = 1,
                  .event = 0xC0070003,
                  .step = 13},
        FaultCase{.name = "BufferListPool",
                  .call = "NdisAllocateNetBufferListPool",
                  .nth = 1,
                  .event = 0xC0070003,
                  .step = 14},
        FaultCase{.name = "RcbMdl", .call = "NdisAllocateMdl", .nth = 5, .event = 0xC0070003, .step = 15},
        FaultCase{.name = "RcbList",
                  .call = "NdisAllocateNetBufferAndNetBufferList",
                  .nth = 5,
                  .event = 0xC0070003,
                  .step = 16},
        FaultCase{.name = "RcbRequest", .call = "WdfRequestCreate", .nth = 4 + 4 + 2, .event = 0xC0070003, .step = 17},
        FaultCase{.name = "RcbUrbMemory", .call = "WdfMemoryCreate", .nth = 4 + 4 + 2, .event = 0xC0070003, .step = 18},
        FaultCase{.name = "RcbBinding",
                  .call = "WdfUsbTargetPipeFormatRequestForUrb",
                  .nth = 4 + 4 + 3,
                  .event = 0xC0070003,
                  .step = 19},
        FaultCase{.name = "TcbBinding",
                  .call = "WdfUsbTargetPipeFormatRequestForUrb",
                  .nth = 4 + 2,
                  .event = 0xC0070003,
                  .step = 33},
        FaultCase{.name = "IcbBinding",
                  .call = "WdfUsbTargetPipeFormatRequestForUrb",
                  .nth = 1,
                  .event = 0xC0070003,
                  .step = 34},
        FaultCase{.name = "PacketArea",
                  .call = "NdisAllocateMemoryWithTagPriority:RpkD",
                  .nth = 1,
                  .event = 0xC0070003,
                  .step = 22},
        FaultCase{.name = "PacketMdl", .call = "NdisAllocateMdl", .nth = 16 + 1, .event = 0xC0070003, .step = 23},
        FaultCase{.name = "PacketList",
                  .call = "NdisAllocateNetBufferAndNetBufferList",
                  .nth = 16 + 7,
                  .event = 0xC0070003,
                  .step = 24}));

// A failed binding keeps its block: the pool answers the failure and still frees every block.
TEST(DriverPools, AFailedBindingKeepsTheBlockOnTheFreeList) {
    QenAdapterRun run;
    run.WithAdapter([&](AdapterContext* a) {
        ReadParameters(a);
        // The TCB pool is allocated on its own here, so the second binding is that of the second
        // of the 4 TCBs.
        run.machine.faults.Add(sim::FailCall("WdfUsbTargetPipeFormatRequestForUrb", 31, 2));
        EXPECT_EQ(AllocateTcbPool(a), STATUS_INSUFFICIENT_RESOURCES);
        // All 4 blocks are listed although one binding failed, so building went on past the
        // failure and the status was kept for the end. A block left off the list would be missed
        // by anything that walks it.
        EXPECT_EQ(ListLength(&a->freeTcbs), 4u);
        FreeTcbPool(a);
    });
}

}  // namespace
