// The arguments of "/rrl" and "/rwl": the first plain element after the command word is the
// address (even when it is also the value of "/len" or the first value), "/len" the count, "/val"
// opens the value list. Options of the command and their values are never taken for numbers.
#include "src/HF2/QEN1200/command/LanRegisterArguments.h"

#include "src/HF2/QEN1200/command/LanCommandOptions.h"
#include "src/HF2/QEN1200/command/LanNumberText.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/Console.h"

namespace {

const char kTooLong[] = "Invalid arguments, Maximum length can be 256 (256 * 32 Bits)";

void Say(const char* text) { ConsolePrint(text, g_CmdFlags.consoleSilent, 12); }

bool IsOptionWord(const std::string& arg) { return (!arg.empty() && arg[0] == '/') || arg.rfind("--", 0) == 0; }

struct Scan {
    bool readSeen = false;
    bool writeSeen = false;
    bool addressAwaited = false;
    bool valuesOpen = false;
    bool countAwaited = false;
    bool hasAddress = false;
    bool tooLongShown = false;
    size_t valueCount = 0;
};

}  // namespace

bool ParseRegisterArguments(const std::vector<std::string>& args, LanRegisterRequest& request) {
    Scan s;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "/rrl" || a == "/rwl") {
            (a == "/rrl" ? s.readSeen : s.writeSeen) = true;
            s.addressAwaited = true;
            continue;
        }
        if (a == "/val") {
            s.valuesOpen = true;
            continue;
        }
        if (a == "/len") {
            s.countAwaited = true;
            continue;
        }
        if (a == "/phy") {
            request.phy = true;
            continue;
        }
        if (IsOptionWord(a)) {
            // Another option ends the value list; its value (if it takes one) is its own.
            s.valuesOpen = false;
            if (LanOptionTakesValue(a)) ++i;
            continue;
        }
        if (s.countAwaited) {
            int64_t count = 0;
            if (!ReadWholeDecimal(a, 0, UINT32_MAX, count)) {
                Say("Invalid arguments");
                return false;
            }
            request.count = static_cast<uint32_t>(count);
            s.countAwaited = false;
            s.valuesOpen = false;
        } else if (s.valuesOpen) {
            uint64_t value = 0;
            if (!ReadWholeHex(a, UINT32_MAX, value)) {
                Say("Invalid arguments");
                return false;
            }
            if (request.values.size() < kMaxRegisterCount) request.values.push_back(static_cast<uint32_t>(value));
            ++s.valueCount;
        }
        if (s.addressAwaited) {
            uint64_t address = 0;
            if (!ReadWholeHex(a, UINT32_MAX, address)) {
                Say("Invalid arguments");
                return false;
            }
            request.address = static_cast<uint32_t>(address);
            s.addressAwaited = false;
            if (s.readSeen) s.hasAddress = true;
        } else if (request.count > kMaxRegisterCount) {
            Say(kTooLong);
            s.tooLongShown = true;
            break;
        }
    }
    if (request.address > (request.phy ? kMaxPhyRegister : kMaxRegisterAddress)) {
        Say("Invalid Address");
        return false;
    }
    if (s.writeSeen && s.valueCount != request.count) {
        Say("Invalid arguments, Length and given number of values are not matching");
        return false;
    }
    if (request.count > kMaxRegisterCount) {
        if (!s.tooLongShown) Say(kTooLong);
        return false;
    }
    // Nothing to read or write is no request: the services would fail it without a reason.
    if (request.count == 0) {
        Say("Invalid arguments");
        return false;
    }
    // The range's last register is checked as its first: controller registers lie 4 bytes apart and
    // end at 0x1FFF; the driver keeps a PHY register number's low five bits, so one past the last
    // PHY register would be register 0 again.
    const uint64_t last = request.phy ? uint64_t{request.address} + request.count - 1
                                      : uint64_t{request.address} + uint64_t{4} * (request.count - 1);
    if (last > (request.phy ? kMaxPhyRegister : kMaxRegisterAddress)) {
        Say("Invalid Address");
        return false;
    }
    if (request.phy)
        for (uint32_t v : request.values)
            if (v > 0xFFFF) {
                Say("Invalid arguments");
                return false;
            }
    return s.writeSeen || s.hasAddress;
}
