/*
 * Prints the adapter's two counter blocks as tables of name and hex value. Both printers hand a
 * name table and a flat array of 32-bit values to one shared formatter, which pairs them by
 * position. A label is therefore right only while its place in the table matches the counter's
 * place in the block. The finished table goes out in a single console call.
 */
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "src/HF2/QEN1200/command/LanPrinters.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "src/HF2/hubaccess/base/TextFormat.h"

namespace {

const char* const kEthernetNames[] = {
    "RxCrcErrors",
    "RxAlignmentErrors",
    "RxFragmentErrors",
    "RxJabberErrors",
    "RxRuntFrameErrors",
    "RxFrameTooLongErrors",
    "RxDroppedFrames",
    "RxGoodUnicastBytes",
    "RxGoodBroadcastBytes",
    "RxGoodMulticastBytes",
    "RxGoodUnicastFrames",
    "RxGoodBroadcastFrames",
    "RxGoodMulticastFrames",
    "RxPauseFrames",
    "RxGood64ByteFrames",
    "RxGood65To127ByteFrames",
    "RxGood128To255ByteFrames",
    "RxGood256To511ByteFrames",
    "RxGood512To1023ByteFrames",
    "RxGood1024To1518ByteFrames",
    "RxGoodGreater1518ByteFrames",
    "EeeRxLpiTransitions",
    "EeeRxLpiTime",
    "TxCrcErrors",
    "TxExcessiveDeferralErrors",
    "TxCarrierErrors",
    "TxBadBytes",
    "TxSingleCollisions",
    "TxMultipleCollisions",
    "TxExcessiveCollisionErrors",
    "TxLateCollisionErrors",
    "TxGoodUnicastBytes",
    "TxGoodBroadcastBytes",
    "TxGoodMulticastBytes",
    "TxGoodUnicastFrames",
    "TxGoodBroadcastFrames",
    "TxGoodMulticastFrames",
    "TxPauseFrames",
    "TxGood64ByteFrames",
    "TxGood65To127ByteFrames",
    "TxGood128To255ByteFrames",
    "TxGood256To511ByteFrames",
    "TxGood512To1023ByteFrames",
    "TxGood1024To1518ByteFrames",
    "TxGoodGreater1518ByteFrames",
    "EeeTxLpiTransitions",
    "EeeTxLpiTime",
};
// Checks the number only: two swapped names still compile and would label each other's counters.
static_assert(std::size(kEthernetNames) == ETHERNET_STATISTICS_COUNTERS, "one name per counter");

const char* const kUsbPhyNames[] = {
    "LtssmU0U1Count",        "LtssmU0U2Count",        "LtssmU0U3Count",        "LtssmWResetCount",
    "LtssmHResetCount",      "LtssmU0RecovFailCount", "LtssmU1RecovFailCount", "LtssmU2RecovFailCount",
    "LtssmU3RecovFailCount", "LtssmPollFailCount",    "LtssmU0RecovOkCount",   "RxValidZeroCount",
    "RxStatus4Count",        "RxStatus5Count",        "RxStatus6Count",        "RxStatus7Count",
};
// Compares bytes: 16 names of 4 bytes each need a block of exactly 64.
static_assert(sizeof(UsbPhyStatisticsBlock) == std::size(kUsbPhyNames) * sizeof(uint32_t), "one name per counter");

void PrintCounters(const char* heading, const char* closing, const char* const* names, const uint32_t* values,
                   size_t count, int nameWidth) {
    std::string text = heading;
    // The star takes the column width from nameWidth, so the equals signs line up while no name is
    // longer than that.
    for (size_t i = 0; i < count; ++i)
        text += StringPrintf("   %-*s = 0x%08x\n", nameWidth, names[i], static_cast<unsigned>(values[i]));
    text += closing;
    DirectText(text.c_str());
}

}  // namespace

void PrintEthernetStatistics(const EthernetStatisticsBlock& block) {
    // 27 is the length of the longest name, RxGoodGreater1518ByteFrames; a longer one needs a
    // larger width.
    PrintCounters("********* ETHERNET RX & TX STATISTICS *********\n\n",
                  "\n***********************************************\n", kEthernetNames, block.counter,
                  ETHERNET_STATISTICS_COUNTERS, 27);
}

void PrintUsbPhyStatistics(const UsbPhyStatisticsBlock& block) {
    uint32_t values[std::size(kUsbPhyNames)];
    // Copied into an array so that the formatter can index it; the size assertion above keeps the
    // copy within both.
    std::memcpy(values, &block, sizeof values);
    PrintCounters("*********** USB PHY STATISTICS ***********\n\n", "\n******************************************\n",
                  kUsbPhyNames, values, std::size(kUsbPhyNames), 21);
}
