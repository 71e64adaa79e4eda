#pragma once
// The judge's rules for the Ethernet adapters' memories, "<id> eeprom" and "<id> lan otp": after a
// success the fault-free run's bytes; after a failure each memory of an adapter the command names
// is as it was, whole as the fault-free run leaves one of its adapters' memories of that kind, or
// such that the controller loads nothing new from it (an EEPROM without its signature; an OTP
// whose first byte still selects the configuration it selected, unchanged; any OTP after a write
// that reached it garbled). Over all of them: no MAC address and no serial number on two adapters
// the run changed.
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/faultsweep/MemoryInvariant.h"

namespace hf2test {

inline constexpr uint8_t kEepromSignature = 0xA5;

// Whether the controller still loads from an OTP area what it loaded before: byte 0 selects the
// configuration (0xF3 the one at 0, 0xF7 the one at 256), and that one is as it was.
inline bool OtpLoadsAsBefore(const Memory& before, const Memory& after) {
    if (after.size() != before.size() || after.empty() || after[0] != before[0]) return false;
    const size_t from = before[0] == 0xF3 ? 0 : before[0] == 0xF7 ? 256 : after.size();
    const size_t to = std::min(after.size(), from + 256);
    return std::equal(after.begin() + std::min(from, to), after.begin() + to, before.begin() + std::min(from, to));
}

inline bool HoldsUtf16(const Memory& memory, const std::string& text) {
    MemoryBytes wide;
    for (char ch : text) wide.insert(wide.end(), {static_cast<uint8_t>(ch), 0});
    return std::search(memory.begin(), memory.end(), wide.begin(), wide.end()) != memory.end();
}

struct EthernetJudge {
    std::vector<std::string> serials;  // texts no two adapters may hold
    // Whether the run's own account excuses a changed memory of a failed run (the size probe's
    // test byte that the log names with the value that restores it, even under a command that
    // only reads); none when unset.
    std::function<bool(const std::string& name, const Memory& before, const Memory& after)> excused;

    std::vector<std::string> operator()(const Memories& before, const Memories& given, const Memories& clean,
                                        const JudgedRun& run) const {
        // An excused memory counts as it was, on any adapter, named by the command or not.
        Memories after = given;
        if (excused && !run.succeeded)
            for (auto& [name, now] : after)
                if (now != before.at(name) && excused(name, before.at(name), now)) now = before.at(name);
        // Whole as one of the fault-free run's memories of this kind, of any adapter: a line's
        // adapter may take the image the fault-free run gave its neighbour.
        auto wholeAs = [&](const std::string& kind, const Memory& m) {
            for (const auto& [name, bytes] : clean)
                if (name.ends_with(" " + kind) && bytes == m) return true;
            return false;
        };
        auto rule = [&](const std::string& kind) -> MemoryRule {
            return [kind, wholeAs](const std::string&, const Memory& was, const Memory& now, const Memory& cleanBytes,
                                   const JudgedRun& r) {
                return SuccessOr(now, cleanBytes, r.succeeded, [&]() -> std::string {
                    if (now == was || wholeAs(kind, now)) return "";
                    if (kind == "eeprom" && (now.empty() || now[0] != kEepromSignature)) return "";
                    if (kind == "lan otp" && OtpLoadsAsBefore(was, now)) return "";
                    // A write that reached the OTP garbled may burn a wrong bit no program can
                    // take back; the failure says so. An EEPROM is put back.
                    if (kind == "lan otp" && r.garbled) return "";
                    return "a new configuration the controller loads, not whole (" + SameBytes(now, was) +
                           " from before)";
                });
            };
        };
        MemoryJudge j;
        j.rules["eeprom"] = rule("eeprom");
        j.rules["lan otp"] = rule("lan otp");
        std::vector<std::string> wrong = j(before, after, clean, run);
        // What was written on an adapter is used, signed or not yet: a MAC address (bytes 1-6 of
        // an EEPROM, unless blank) or a serial number on two adapters is given twice.
        std::map<MemoryBytes, std::string> macs;
        for (const auto& [name, now] : after) {
            if (!name.ends_with(" eeprom") || now == before.at(name) || now.size() < 7) continue;
            const MemoryBytes mac(now.begin() + 1, now.begin() + 7);
            if (mac == MemoryBytes(6, 0xFF)) continue;
            const auto [at, fresh] = macs.emplace(mac, name);
            if (!fresh) wrong.push_back("the MAC address of " + name + " is on " + at->second + " too");
        }
        for (const std::string& serial : serials) {
            std::string holders;
            int n = 0;
            for (const auto& [name, now] : after)
                if (name.ends_with(" eeprom") && now != before.at(name) && HoldsUtf16(now, serial)) {
                    holders += (n++ ? ", " : "") + name;
                }
            if (n > 1) wrong.push_back("serial " + serial + " on " + holders);
        }
        return wrong;
    }
};

}  // namespace hf2test
