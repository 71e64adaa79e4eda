/*
 * Gives each device of a batch its serial number and MAC address and steps both afterwards.
 * TakeBatchCounters runs before programming and AdvanceBatchCounters after it, both on the same
 * LanCommandOptions; either ends the batch by clearing lanBatchMode. The MAC address is held
 * twice, as bytes in mac and as a number in macCounter. The maximum is compared with the number
 * alone, so the two must step together.
 */
#include "src/HF2/QEN1200/command/LanBatchCounters.h"

#include "src/HF2/QEN1200/user/IniValueForms.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/CommandPass.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "src/HF2/hubaccess/base/TextFormat.h"

namespace {}  // namespace

int IncrementMacAddress(uint32_t increment, MacAddress& mac) {
    if (increment > kMaxMacIncrement) {
        SayLine(StringPrintf("Mac address increment cannot exceed %d\n", kMaxMacIncrement), 255);
        return 0;
    }
    // With the increment at most 255 the sum stays below 0x200, so the carry is never more than 1:
    // 0xFE + 3 = 0x101 leaves 0x01 and carries one.
    const uint32_t low = mac[5] + increment;
    mac[5] = static_cast<uint8_t>(low);
    if (low < 0x100) return 0;
    // A byte that wraps to 0 passes the carry on; the first that does not ends it.
    for (int b = 4; b >= 0; --b)
        if (++mac[b] != 0) return 0;
    return 1;
}

bool TakeBatchCounters(LanCommandOptions& o, std::optional<std::string>& serial) {
    if (o.serialGiven) {
        // The maximum itself is still given out: from 10 to 12 in steps of 1, three devices are
        // served and 13 is refused.
        if (o.nextValue > o.maximum) {
            SayLine(StringPrintf("Reached max size of serial number,current end offset %lld",
                                 static_cast<long long>(o.nextValue)),
                    12);
            g_CmdFlags.lanBatchMode = 0;
            return false;
        }
        // The number gets no leading zeros, so the text grows from 9 to 10.
        serial = o.prefix + std::to_string(o.nextValue);
    }
    if (o.macGiven && o.macIncrement != 0) {
        if (o.macCounter > o.macMaximum) {
            SayLine(StringPrintf("Reached max size of mac address,current end offset 0x%02llx",
                                 static_cast<unsigned long long>(o.macCounter)),
                    12);
            g_CmdFlags.lanBatchMode = 0;
            return false;
        }
        SayLine(StringPrintf("Mac address to be programmed %02x:%02x:%02x:%02x:%02x:%02x", o.mac[0], o.mac[1], o.mac[2],
                             o.mac[3], o.mac[4], o.mac[5]),
                14);
    }
    if (o.serialGiven) SayLine("Serial Number to be programmed " + *serial, 14);
    return true;
}

void SayBatchValuesMayBeUsed(const LanCommandOptions& o, const std::optional<std::string>& serial) {
    // With an increment of 0 the address does not change between devices, so there is nothing to
    // report as used up.
    if (o.macGiven && o.macIncrement != 0)
        SayLine(
            StringPrintf("Mac address %02x:%02x:%02x:%02x:%02x:%02x may be on the failed device, it is not given again",
                         o.mac[0], o.mac[1], o.mac[2], o.mac[3], o.mac[4], o.mac[5]),
            12);
    if (o.serialGiven && serial)
        SayLine("Serial Number " + *serial + " may be on the failed device, it is not given again", 12);
}

void AdvanceBatchCounters(LanCommandOptions& o) {
    if (o.macGiven && o.macIncrement != 0) {
        // A carry into the first byte leaves the block: the wrapped address, or one that is no longer
        // a single station's, is never programmed.
        if (IncrementMacAddress(o.macIncrement, o.mac) != 0 || !is_valid_mac(o.mac)) {
            SayLine("Mac address overflow", 12);
            g_CmdFlags.lanBatchMode = 0;
            // Leaves macCounter and the serial unstepped.
            return;
        }
        o.macCounter += o.macIncrement;
    }
    if (o.serialGiven) o.nextValue += o.increment;
}
