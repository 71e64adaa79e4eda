/*
 * Turns the controller's narrow, wrapping counters into running totals and answers statistics
 * queries from them. FetchStatistics reads one block and either takes it as the baseline or passes
 * it to AccumulateStatistics, which adds each counter's advance since the baseline to its
 * accumulator. The rule table decides which counters are collected and how they wrap. The query
 * functions read only adapter memory, so an answer is as fresh as the last fetch and costs no bus
 * request. Accumulators are atomic one by one, while the baseline is copied as a whole under
 * adapterLock.
 */
#include "ethernet/qen1200/windows/ndis6/device/Statistics.h"

#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"

namespace {

// The ThreadSanitizer build compiles this file once more with the baseline's copies unguarded, for
// the test that must see that race reported (tests/driver/stress/test_sees_driver_races.cpp).
#ifdef HF2_PLANTED_RACE_RAW_STATISTICS
constexpr bool kBaselineLocked = false;
#else
constexpr bool kBaselineLocked = true;
#endif

// Each pair is accumulator size, then counter width. The width in kNone is never used for a
// difference, as an accumulator of 0 skips the counter first.
constexpr StatisticsCounterRule kNone{0, 32}, kU32w20{32, 20}, kU32w32{32, 32}, kU64w20{64, 20}, kU64w32{64, 32};

// By index of EthernetStatisticsBlock.
constexpr StatisticsCounterRule kRules[ETHERNET_STATISTICS_COUNTERS] = {
    kU32w20, kU32w20, kU32w20, kU32w20, kU32w20, kNone,   kU32w20,                   // 0-6
    kU64w32, kU64w32, kU64w32, kU64w20, kU64w20, kU64w20,                            // 7-12
    kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,            // 13-20
    kU32w32, kU32w32, kNone,   kU32w20, kU32w20, kNone,                              // 21-26
    kU32w20, kU32w20, kU32w20, kU32w20,                                              // 27-30
    kU64w32, kU64w32, kU64w32, kU64w20, kU64w20, kU64w20, kU32w20,                   // 31-37
    kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kU32w32, kU32w32  // 38-46
};

// Reads the little-endian word by bytes, so the buffer needs no alignment. The index counts words:
// index 5 starts at byte 20.
ULONG Word(const UCHAR* bytes, ULONG index) {
    const UCHAR* p = bytes + 4 * index;
    return p[0] | ULONG{p[1]} << 8 | ULONG{p[2]} << 16 | ULONG{p[3]} << 24;
}

// The baseline is written by the watchdog and copied whole into the control device's raw answer:
// both under adapterLock, so that an answer never carries half of one block and half of the next.
void StoreBaseline(AdapterContext* a, const void* block) {
    if (kBaselineLocked) NdisAcquireSpinLock(&a->adapterLock);
    // The size is the destination's, so the source must be at least that long. One caller passes
    // raw device bytes and the other decoded words; Word reads both alike because Windows runs
    // little-endian.
    NdisMoveMemory(a->statisticsBaseline, block, sizeof a->statisticsBaseline);
    if (kBaselineLocked) NdisReleaseSpinLock(&a->adapterLock);
}

ULONG64 Sum(const AdapterContext* a, ULONG i, ULONG j, ULONG k) {
    return a->statistics[i].load() + a->statistics[j].load() + a->statistics[k].load();
}

// Every counter the answer carries has a u32 accumulator or counts frames.
bool InAnswer(ULONG index) {
    // Leaves out the uncollected counters and the six 32-bit wide ones with u64 accumulators (7-9
    // and 31-33). Index 10, 20 bits wide, is carried.
    const auto& r = kRules[index];
    return r.accumulator == 32 || (r.accumulator == 64 && r.width == 20);
}

ULONG64 ReceiveErrors(const AdapterContext* a) {
    // Receive overruns: nothing feeds them.
    return StatisticsValue(a, STAT_RX_RUNT_FRAME_ERRORS) + StatisticsValue(a, STAT_RX_DROPPED_FRAMES) +
           StatisticsValue(a, STAT_RX_ALIGNMENT_ERRORS) + StatisticsValue(a, STAT_RX_CRC_ERRORS);
}

// Adds the driver's own count of failed frames to the controller's error counters. The OID and the
// statistics structure both use this sum, so they agree on what an error is.
ULONG64 TransmitErrors(const AdapterContext* a) {
    // Transmit underruns: nothing feeds them.
    return static_cast<ULONG64>(ReadNoFence(&a->txFramesFailed)) +
           StatisticsValue(a, STAT_TX_EXCESSIVE_DEFERRAL_ERRORS) + StatisticsValue(a, STAT_TX_CARRIER_ERRORS) +
           StatisticsValue(a, STAT_TX_LATE_COLLISION_ERRORS) + StatisticsValue(a, STAT_TX_EXCESSIVE_COLLISION_ERRORS);
}

}  // namespace

// The index goes straight into the table and must be below ETHERNET_STATISTICS_COUNTERS.
const StatisticsCounterRule& StatisticsRule(ULONG index) { return kRules[index]; }

VOID AccumulateStatistics(AdapterContext* a, const EthernetStatisticsBlock& block) {
    for (ULONG i = 0; i < ETHERNET_STATISTICS_COUNTERS; ++i) {
        const auto& rule = kRules[i];
        if (!rule.accumulator) continue;
        const ULONG now = block.counter[i], before = Word(a->statisticsBaseline, i);
        // The 32-bit subtraction handles a wrap by itself: from 0xFFFFFFF0 to 0x10 gives 0x20.
        ULONG64 delta = ULONG{now - before};
        // A 20-bit counter needs the wrap added back: from 0xFFFFE to 3 gives 0x100003 - 0xFFFFE =
        // 5. Only one wrap can be seen, so a counter must advance by less than 2^20 between two
        // blocks.
        if (rule.width == 20) delta = (ULONG64{now} + (now < before ? 1u << 20 : 0) - before) & 0xFFFFF;
        if (rule.accumulator == 64) {
            a->statistics[i].fetch_add(delta);
        } else {
            // A u32 accumulator wraps at 32 bits.
            ULONG64 seen = a->statistics[i].load();
            // A plain atomic add would carry into bit 32, so sum and mask are exchanged together.
            // A failed exchange reloads the seen value and the sum is formed again.
            while (!a->statistics[i].compare_exchange_weak(seen, (seen + delta) & 0xFFFFFFFFu)) {
            }
        }
    }
    // The totals are formed after the loop, so that they include this block's advance for all
    // three kinds of frame.
    a->rxGoodFrames = Sum(a, STAT_RX_GOOD_UNICAST_FRAMES, STAT_RX_GOOD_BROADCAST_FRAMES, STAT_RX_GOOD_MULTICAST_FRAMES);
    a->rxBytes = Sum(a, STAT_RX_GOOD_UNICAST_BYTES, STAT_RX_GOOD_BROADCAST_BYTES, STAT_RX_GOOD_MULTICAST_BYTES);
    a->txGoodFrames = Sum(a, STAT_TX_GOOD_UNICAST_FRAMES, STAT_TX_GOOD_BROADCAST_FRAMES, STAT_TX_GOOD_MULTICAST_FRAMES);
    a->txBytes = Sum(a, STAT_TX_GOOD_UNICAST_BYTES, STAT_TX_GOOD_BROADCAST_BYTES, STAT_TX_GOOD_MULTICAST_BYTES);
    // Must come last: a baseline stored before the loop would make every difference 0.
    StoreBaseline(a, block.counter);
}

ULONG FetchStatistics(AdapterContext* a) {
    EthernetStatisticsBlock block{};
    UCHAR raw[sizeof block];
    // A failed read returns before statisticsBaselineNext is cleared, so the next good block still
    // becomes the baseline.
    if (ULONG st = ReadVendorBlock(a, VendorRequestGetStatistics, raw, sizeof raw); st) return st;
    for (ULONG i = 0; i < ETHERNET_STATISTICS_COUNTERS; ++i) block.counter[i] = Word(raw, i);
    // After a reset the counters may restart below the old baseline, which would look like a wrap:
    // a 20-bit counter going from 1000 to 10 would add 1047586 events. Storing the block without
    // folding it avoids that and leaves the accumulated values as they are.
    if (a->statisticsBaselineNext) {
        a->statisticsBaselineNext = 0;
        StoreBaseline(a, raw);
    } else {
        AccumulateStatistics(a, block);
    }
    return 0;
}

ULONG64 StatisticsValue(const AdapterContext* a, ULONG index) {
    return kRules[index].accumulator ? a->statistics[index].load() : 0;
}

VOID BuildStatisticsAnswer(AdapterContext* a, EthernetStatisticsBlock* answer) {
    // The raw answer also carries counters that are not collected, and shows the device's values
    // rather than running totals. The lock covers only the copy; decoding works on the local
    // bytes.
    if (a->UseRawStats == 1) {
        UCHAR raw[sizeof a->statisticsBaseline];
        if (kBaselineLocked) NdisAcquireSpinLock(&a->adapterLock);
        NdisMoveMemory(raw, a->statisticsBaseline, sizeof raw);
        if (kBaselineLocked) NdisReleaseSpinLock(&a->adapterLock);
        for (ULONG i = 0; i < ETHERNET_STATISTICS_COUNTERS; ++i) answer->counter[i] = Word(raw, i);
        return;
    }
    for (ULONG i = 0; i < ETHERNET_STATISTICS_COUNTERS; ++i)
        answer->counter[i] = InAnswer(i) ? static_cast<ULONG>(a->statistics[i].load()) : 0;
}

// Answers from the totals and accumulators of the last fold. The value is left unwritten when the
// OID is not supported.
NDIS_STATUS StatisticsOid(const AdapterContext* a, NDIS_OID oid, ULONG64* value) {
    const auto v = [a](ULONG index) { return StatisticsValue(a, index); };
    switch (oid) {
        case OID_GEN_XMIT_OK:
            *value = a->txGoodFrames;
            break;
        case OID_GEN_RCV_OK:
            *value = a->rxGoodFrames;
            break;
        case OID_GEN_XMIT_ERROR:
            *value = TransmitErrors(a);
            break;
        case OID_GEN_RCV_ERROR:
            *value = ReceiveErrors(a);
            break;
        // Both OIDs report the same counter, which ReceiveErrors includes as well.
        case OID_GEN_RCV_NO_BUFFER:
        case OID_GEN_RCV_DISCARDS:
            *value = v(STAT_RX_DROPPED_FRAMES);
            break;
        case OID_GEN_DIRECTED_BYTES_XMIT:
            *value = v(STAT_TX_GOOD_UNICAST_BYTES);
            break;
        case OID_GEN_DIRECTED_FRAMES_XMIT:
            *value = v(STAT_TX_GOOD_UNICAST_FRAMES);
            break;
        case OID_GEN_MULTICAST_BYTES_XMIT:
            *value = v(STAT_TX_GOOD_MULTICAST_BYTES);
            break;
        case OID_GEN_MULTICAST_FRAMES_XMIT:
            *value = v(STAT_TX_GOOD_MULTICAST_FRAMES);
            break;
        case OID_GEN_BROADCAST_BYTES_XMIT:
            *value = v(STAT_TX_GOOD_BROADCAST_BYTES);
            break;
        case OID_GEN_BROADCAST_FRAMES_XMIT:
            *value = v(STAT_TX_GOOD_BROADCAST_FRAMES);
            break;
        case OID_GEN_DIRECTED_BYTES_RCV:
            *value = v(STAT_RX_GOOD_UNICAST_BYTES);
            break;
        case OID_GEN_DIRECTED_FRAMES_RCV:
            *value = v(STAT_RX_GOOD_UNICAST_FRAMES);
            break;
        case OID_GEN_MULTICAST_BYTES_RCV:
            *value = v(STAT_RX_GOOD_MULTICAST_BYTES);
            break;
        case OID_GEN_MULTICAST_FRAMES_RCV:
            *value = v(STAT_RX_GOOD_MULTICAST_FRAMES);
            break;
        case OID_GEN_BROADCAST_BYTES_RCV:
            *value = v(STAT_RX_GOOD_BROADCAST_BYTES);
            break;
        case OID_GEN_BROADCAST_FRAMES_RCV:
            *value = v(STAT_RX_GOOD_BROADCAST_FRAMES);
            break;
        case OID_GEN_RCV_CRC_ERROR:
            *value = v(STAT_RX_CRC_ERRORS);
            break;
        case OID_GEN_TRANSMIT_QUEUE_LENGTH:
            *value = static_cast<ULONG64>(ReadNoFence(&a->txQueueLength));
            break;
        case OID_GEN_BYTES_RCV:
            *value = a->rxBytes;
            break;
        case OID_GEN_BYTES_XMIT:
            *value = a->txBytes;
            break;
        case OID_GEN_XMIT_DISCARDS:
            *value = static_cast<ULONG64>(ReadNoFence(&a->txFramesFailed));
            break;
        case OID_802_3_RCV_ERROR_ALIGNMENT:
            *value = v(STAT_RX_ALIGNMENT_ERRORS);
            break;
        case OID_802_3_XMIT_ONE_COLLISION:
            *value = v(STAT_TX_SINGLE_COLLISIONS);
            break;
        case OID_802_3_XMIT_MORE_COLLISIONS:
            *value = v(STAT_TX_MULTIPLE_COLLISIONS);
            break;
        // These succeed with a constant 0, so the caller does not see them as unsupported.
        case OID_802_3_XMIT_DEFERRED:
        case OID_802_3_RCV_OVERRUN:
        case OID_802_3_XMIT_UNDERRUN:
            *value = 0;
            break;
        case OID_802_3_XMIT_MAX_COLLISIONS:
            *value = v(STAT_TX_EXCESSIVE_COLLISION_ERRORS);
            break;
        // Both OIDs are answered from the one carrier error counter.
        case OID_802_3_XMIT_HEARTBEAT_FAILURE:
        case OID_802_3_XMIT_TIMES_CRS_LOST:
            *value = v(STAT_TX_CARRIER_ERRORS);
            break;
        case OID_802_3_XMIT_LATE_COLLISIONS:
            *value = v(STAT_TX_LATE_COLLISION_ERRORS);
            break;
        default:
            return NDIS_STATUS_NOT_SUPPORTED;
    }
    return NDIS_STATUS_SUCCESS;
}

VOID FillStatisticsInfo(const AdapterContext* a, NDIS_STATISTICS_INFO* s) {
    const auto v = [a](ULONG index) { return StatisticsValue(a, index); };
    *s = NDIS_STATISTICS_INFO{};
    s->Header = {NDIS_OBJECT_TYPE_DEFAULT, 1, sizeof(NDIS_STATISTICS_INFO)};
    // Tells NDIS which members hold valid counts, so filling another member or dropping one means
    // changing this mask too.
    s->SupportedStatistics = 0x3F87FF;
    s->ifInDiscards = v(STAT_RX_DROPPED_FRAMES);
    s->ifInErrors = ReceiveErrors(a);
    s->ifHCInOctets = a->rxBytes;
    s->ifHCInUcastPkts = v(STAT_RX_GOOD_UNICAST_FRAMES);
    s->ifHCInMulticastPkts = v(STAT_RX_GOOD_MULTICAST_FRAMES);
    s->ifHCInBroadcastPkts = v(STAT_RX_GOOD_BROADCAST_FRAMES);
    s->ifHCOutOctets = a->txBytes;
    s->ifHCOutUcastPkts = v(STAT_TX_GOOD_UNICAST_FRAMES);
    s->ifHCOutMulticastPkts = v(STAT_TX_GOOD_MULTICAST_FRAMES);
    s->ifHCOutBroadcastPkts = v(STAT_TX_GOOD_BROADCAST_FRAMES);
    s->ifOutErrors = TransmitErrors(a);
    // Failed frames count here and again within ifOutErrors, just as dropped frames appear in both
    // ifInDiscards and ifInErrors.
    s->ifOutDiscards = static_cast<ULONG64>(ReadNoFence(&a->txFramesFailed));
    // The octets by kind of frame come straight from the accumulators, while ifHCInOctets and
    // ifHCOutOctets are the sums stored by the last fold.
    s->ifHCInUcastOctets = v(STAT_RX_GOOD_UNICAST_BYTES);
    s->ifHCInMulticastOctets = v(STAT_RX_GOOD_MULTICAST_BYTES);
    s->ifHCInBroadcastOctets = v(STAT_RX_GOOD_BROADCAST_BYTES);
    s->ifHCOutUcastOctets = v(STAT_TX_GOOD_UNICAST_BYTES);
    s->ifHCOutMulticastOctets = v(STAT_TX_GOOD_MULTICAST_BYTES);
    s->ifHCOutBroadcastOctets = v(STAT_TX_GOOD_BROADCAST_BYTES);
}
