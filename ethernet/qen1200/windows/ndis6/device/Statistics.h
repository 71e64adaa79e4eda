#pragma once
// The controller's statistics folded into the adapter's software counters.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"
#include "protocol/qen1200/LanIoctl.h"

// How a counter of the block is collected: not at all, into a u32 or a u64 accumulator; and
// whether it is 20 bits wide (a smaller new value passed 2^20).
struct StatisticsCounterRule {
    UCHAR accumulator;  // 0 none, 32, 64
    UCHAR width;        // 20 or 32
};
const StatisticsCounterRule& StatisticsRule(ULONG index);

// Folds one block into the accumulators against the baseline, then takes it as the new baseline.
VOID AccumulateStatistics(AdapterContext* adapter, const EthernetStatisticsBlock& block);
// One fetch of the block over the vendor request; the first block after a controller reset or a
// return to full power only becomes the baseline. 0 or the read's failure (counters unchanged).
ULONG FetchStatistics(AdapterContext* adapter);
// A counter's accumulated value (0 for one that is not collected).
ULONG64 StatisticsValue(const AdapterContext* adapter, ULONG index);
// The control device's statistics answer: the raw baseline with UseRawStats 1, else the low 32
// bits of the 23 collected counters with u32 accumulators or frame counts, 0 elsewhere.
VOID BuildStatisticsAnswer(AdapterContext* adapter, EthernetStatisticsBlock* answer);
// A statistics OID's value; NDIS_STATUS_NOT_SUPPORTED for an OID that is none.
NDIS_STATUS StatisticsOid(const AdapterContext* adapter, NDIS_OID oid, ULONG64* value);
// OID_GEN_STATISTICS.
VOID FillStatisticsInfo(const AdapterContext* adapter, NDIS_STATISTICS_INFO* info);
