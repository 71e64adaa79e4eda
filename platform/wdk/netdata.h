#pragma once
// What NDIS, standing in for the protocol stack, keeps of the driver's data path: every send
// completion and every receive indication, with the frames' bytes and information slots copied
// as the indication found them, and the lists the stack still holds. Not for driver code.
#include <functional>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/wdk/wdk.h"
#include "sim/kernel/TsanHidden.h"
#include "sim/wire/ByteRecord.h"

namespace wdkstandin {

struct SendCompletion {
    PNET_BUFFER_LIST nbl = nullptr;
    NDIS_STATUS status = 0;
    ULONG flags = 0;
    KIRQL irql = PASSIVE_LEVEL;
    ULONG largeSendInfo = 0;  // as completed
    size_t call = 0;          // which completion call it came back in, from 1
};

struct IndicatedFrame {
    PNET_BUFFER_LIST nbl = nullptr;
    std::vector<UCHAR> bytes;  // the NET_BUFFER's data
    ULONG checksumInfo = 0;
    ULONG ieee8021qInfo = 0;
};

struct Indication {
    NDIS_HANDLE adapter = nullptr;
    ULONG count = 0;
    ULONG flags = 0;
    NDIS_PORT_NUMBER port = 0;
    KIRQL irql = PASSIVE_LEVEL;
    std::vector<IndicatedFrame> frames;
};

struct NetData {
    sim::tsan::HiddenMutex mu;  // orders no two driver contexts (HandToNdis is NDIS's hand-off)
    std::vector<SendCompletion> completions;
    size_t completionCalls = 0;
    // Every indication as recorded: the frames' bytes end to end in blocks that stay where they
    // are, so that recording a frame copies only that frame. Read them through Indications() and
    // Frames().
    struct FrameRecord {
        PNET_BUFFER_LIST nbl = nullptr;
        ULONG checksumInfo = 0, ieee8021qInfo = 0;
        sim::wire::ByteRecord::Run bytes;
    };
    struct IndicationRecord {
        NDIS_HANDLE adapter = nullptr;
        ULONG count = 0, flags = 0;
        NDIS_PORT_NUMBER port = 0;
        KIRQL irql = PASSIVE_LEVEL;
        size_t firstFrame = 0, frames = 0;
    };
    std::vector<IndicationRecord> indicationRecords;
    std::vector<FrameRecord> frameRecords;
    sim::wire::ByteRecord frameBytes;
    // With mu held: the indications recorded so far, one of them, and all their frames in order.
    std::vector<Indication> Indications() const;
    Indication IndicationAt(size_t i) const;
    std::vector<IndicatedFrame> Frames() const;
    std::vector<PNET_BUFFER_LIST> held;  // indicated without the resources flag, not yet returned
    // Handed to the driver, not yet completed: looked up by list, never walked.
    std::unordered_set<PNET_BUFFER_LIST> outstanding;
    // Nodes of completed lists, taken again by the next lists sent, so that a send allocates nothing.
    std::vector<std::unordered_set<PNET_BUFFER_LIST>::node_type> spareNodes;
    static constexpr size_t kSpareNodes = 256;
    // Off: completions and indications are checked as ever but not kept, for a run of any length
    // (ResetNet turns it on again).
    bool record = true;
    // Called (without mu held) after each indication is recorded.
    std::function<void(const Indication&)> onIndicate;
};

NetData& Net();
void ResetNet();
// The protocol hands a chain to the driver's send handler: each list becomes outstanding.
void NetSending(PNET_BUFFER_LIST chain);
// The lists handed to the driver and not yet completed.
size_t SendsOutstanding();
// The lists the stack holds, handed back to the caller to return.
std::vector<PNET_BUFFER_LIST> TakeHeld();
// Takes one list off those the stack holds; false when it holds no such list.
bool Unhold(PNET_BUFFER_LIST list);
// A NET_BUFFER's data copied to out (nullptr: only counted), which has room for it; how many
// bytes, fewer than its data length when the MDL chain is shorter.
ULONG CopyNetBuffer(PNET_BUFFER nb, UCHAR* out);

}  // namespace wdkstandin
