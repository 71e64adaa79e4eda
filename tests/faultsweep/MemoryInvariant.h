#pragma once
// The invariant a fault sweep holds over device memories, for any command that writes permanent
// memory: after a success every memory equals the fault-free run's, byte for byte; after a failure
// each memory is as it was, or (for the devices the command names) as it was plus whole new blocks
// with their entries and counter bits (OTP) or with no boot tag (SPI flash); no other device changes.
// Each judge answers "" when the memory keeps it, else what is wrong.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/Machine.h"
#include "sim/hub/ConfigArea.h"
#include "tests/faultsweep/Memory.h"

namespace hf2test {

// Every memory of the machine's devices by "<model> otp", "<model> flash" (hubs), "<id> eeprom" or
// "<id> lan otp" (Ethernet adapters).
using Memories = std::map<std::string, Memory>;

// Views of the machine's memories as they are now (see Memory): for a run that ends before they
// change, or copies of them made at once.
inline Memories LiveMemories() {
    Memories out;
    for (auto& [id, adapter] : sim::Current().ethernet.all) {
        out[id + " eeprom"] = Memory::ViewOf(adapter->EepromPart().Bytes());
        out[id + " lan otp"] = Memory::ViewOf(adapter->OtpPart().Bytes());
    }
    for (auto& [id, hub] : sim::Current().hubs.all) {
        out[id + " otp"] = Memory::ViewOf(hub->Otp());
        hub->Flash().FinishPending();
        out[id + " flash"] = Memory::ViewOf(hub->Flash().Memory());
    }
    return out;
}

// The machine's memories as they are now, kept whatever the devices do next.
inline Memories DeviceMemories() {
    Memories out;
    for (const auto& [name, live] : LiveMemories()) out[name] = MemoryBytes(live.begin(), live.end());
    return out;
}

// Memories handed from one forked run to another through a file of the working folder.
inline void SaveMemories(const std::string& file, const Memories& m) {
    std::ofstream out(file, std::ios::binary);
    for (const auto& [name, bytes] : m) {
        out << name << '\n' << bytes.size() << '\n';
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}
inline Memories LoadMemories(const std::string& file) {
    Memories m;
    std::ifstream in(file, std::ios::binary);
    std::string name;
    size_t n = 0;
    while (std::getline(in, name) && in >> n && in.get() == '\n') {
        MemoryBytes bytes(n);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
        m[name] = std::move(bytes);
    }
    return m;
}

inline std::string Hex2(uint8_t b) {
    char t[4];
    std::snprintf(t, sizeof t, "%02X", b);
    return t;
}
inline std::string At(size_t offset) {
    char t[24];
    std::snprintf(t, sizeof t, "0x%zX", offset);
    return t;
}

// Byte for byte, with the first difference named.
inline std::string SameBytes(const Memory& got, const Memory& want) {
    if (got.size() != want.size()) return "size " + std::to_string(got.size()) + ", not " + std::to_string(want.size());
    // Most memories of a run are whole flash chips that nothing touched: one comparison of the
    // whole, and the byte walk only to name a difference.
    if (got == want) return "";
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) {
            size_t n = 0;
            for (size_t k = i; k < got.size(); ++k) n += got[k] != want[k];
            return "differs at " + At(i) + " (" + Hex2(got[i]) + ", not " + Hex2(want[i]) + "; " + std::to_string(n) +
                   " bytes in all)";
        }
    return "";
}

inline MemoryBytes Part(const Memory& m, size_t offset, size_t length) {
    return MemoryBytes(m.begin() + offset, m.begin() + offset + length);
}

// An OTP area after a failed run. The blocks the hub reads (through its directory) are the ones it
// read before, in their places, and after them only new blocks that lay blank before, with entries
// in slots that were blank; with sameBlocks each new block is one the fault-free run added. Every
// other changed byte is a counter bit (no more bits than new blocks) or a byte the fault-free run
// wrote there too (a write cut short, which no entry lists).
// A write that reached the device garbled leaves a wrong byte no program can help: then only the
// hub's view is held (the old blocks, new ones only of the fault-free run's, and after a success
// every block that run added).
inline std::string OtpAfterFailure(const sim::ConfigAreaLayout& layout, const Memory& before, const Memory& after,
                                   const Memory& clean, bool sameBlocks, bool garbled = false, bool succeeded = false) {
    if (after == before && !succeeded) return "";
    const auto was = sim::ListConfigBlocks(before, layout);
    const auto now = sim::ListConfigBlocks(after, layout);
    const auto cleanNow = sim::ListConfigBlocks(clean, layout);
    if (now.size() < was.size())
        return "an old block is no longer listed (" + std::to_string(was.size()) + " before, " +
               std::to_string(now.size()) + " after)";
    for (size_t i = 0; i < was.size(); ++i)
        if (now[i].offset != was[i].offset || now[i].length != was[i].length || now[i].entry != was[i].entry ||
            Part(after, now[i].offset, now[i].length) != Part(before, was[i].offset, was[i].length))
            return "old block " + std::to_string(i) + " changed";
    std::set<MemoryBytes> cleanBlocks;
    for (size_t i = was.size(); i < cleanNow.size(); ++i)
        cleanBlocks.insert(Part(clean, cleanNow[i].offset, cleanNow[i].length));
    const size_t entrySize = layout.directory == sim::ConfigAreaLayout::Directory::Indexed ? 8 : 5;
    std::vector<bool> covered(after.size(), false);
    auto blankBefore = [&](size_t at, size_t n) {
        for (size_t k = at; k < at + n; ++k)
            if (before[k] != 0) return false;
        return true;
    };
    std::set<MemoryBytes> added;
    for (size_t i = was.size(); i < now.size(); ++i) {
        const auto& b = now[i];
        added.insert(Part(after, b.offset, b.length));
        const std::string name = "new block at " + At(b.offset);
        if (!blankBefore(b.offset, b.length) || !blankBefore(b.entry, entrySize))
            return name + " over bytes that were not blank";
        if (sameBlocks && !cleanBlocks.count(Part(after, b.offset, b.length)))
            return name + " is none the fault-free run burnt";
        for (size_t k = 0; k < b.length; ++k) covered[b.offset + k] = true;
        for (size_t k = 0; k < entrySize; ++k) covered[b.entry + k] = true;
    }
    if (garbled) {
        if (!succeeded) return "";
        for (const MemoryBytes& b : cleanBlocks)
            if (!added.count(b)) return "success, but a block of the fault-free run is not listed";
        // The counter must say no more than the entry slots the run used (from the top down).
        size_t slots = 0;
        for (size_t at = after.size(); at >= layout.dataStart + entrySize; at -= entrySize) {
            const size_t slot = at - entrySize;
            bool blankNow = true;
            for (size_t k = slot; k < at; ++k) blankNow = blankNow && after[k] == 0;
            if (blankNow) break;
            slots += blankBefore(slot, entrySize);
        }
        int bits = 0;
        for (size_t k = 0; k < layout.dataStart; ++k)
            bits += std::popcount(static_cast<unsigned>(after[k] & ~before[k]));
        if (bits > static_cast<int>(slots))
            return "success, but " + std::to_string(bits) + " counter bits for " + std::to_string(slots) +
                   " entries written";
        return "";
    }
    int counterBits = 0;
    for (size_t k = 0; k < after.size(); ++k) {
        if (after[k] == before[k] || covered[k]) continue;
        if (k < layout.dataStart) {
            counterBits += std::popcount(static_cast<unsigned>(after[k] & ~before[k]));
            continue;
        }
        if (after[k] != clean[k])
            return "byte " + At(k) + " burnt to " + Hex2(after[k]) + " (was " + Hex2(before[k]) +
                   ", the fault-free run leaves " + Hex2(clean[k]) + ")";
    }
    if (counterBits > static_cast<int>(now.size() - was.size()))
        return std::to_string(counterBits) + " counter bits for " + std::to_string(now.size() - was.size()) +
               " new blocks";
    return "";
}

// An OTP area that the hub burns itself (the QHB3391's on the filter road): the program command
// burns the block whole behind the last programmed byte, with no directory or counter the program
// writes, so any run leaves the area as it was or as the fault-free run leaves it, byte for byte.
inline bool BurntByTheHub(const sim::HubDevice& hub) {
    return hub.Config().road == sim::HubRoad::Filter && hub.Config().info.chipType == 2;
}
inline std::string HubBurntOtpAfterRun(const Memory& before, const Memory& after, const Memory& clean, bool succeeded) {
    if (after == clean || (after == before && !succeeded)) return "";
    return succeeded ? "success, but " + SameBytes(after, clean) + " from the fault-free run's"
                     : SameBytes(after, before) + ", and not as the fault-free run leaves it";
}

// A flash after a failed run: as it was, whole as the fault-free run leaves it (a step after the
// image failed), or without the boot tag, so that the hub boots none of it.
inline constexpr uint32_t kBootTagAt = 0xFFFA;
inline std::string FlashAfterFailure(const Memory& before, const Memory& after, const Memory& clean) {
    if (after == before || after == clean || after.size() < kBootTagAt + 4) return "";
    if (std::string(after.begin() + kBootTagAt, after.begin() + kBootTagAt + 4) == "2DFU")
        return "changed, and the boot tag stands (" + SameBytes(after, before) + ")";
    return "";
}

// The run a judge looks at.
struct JudgedRun {
    bool succeeded = false;         // it claims what the fault-free run claims
    std::set<std::string> targets;  // the devices the command names (a memory's name starts with its device's)
    bool sameBlocks = true;         // new blocks only of the fault-free run's (a batch gives other serials)
    bool garbled = false;           // the fault changed data on its way to a device
};

// How a memory of one kind of a device the command names may look after a run: "" when it may.
using MemoryRule = std::function<std::string(const std::string& device, const Memory& before, const Memory& after,
                                             const Memory& clean, const JudgedRun&)>;

// The judge of every sweep, over memories by name ("<device> <kind>"): a memory of a device the
// command names is held to the rule of its kind; every other memory, and one of a kind without a
// rule, to the plain invariant: after a success the fault-free run's, byte for byte, else as it was.
struct MemoryJudge {
    std::map<std::string, MemoryRule> rules;  // by kind: "otp", "flash", "eeprom", "lan otp", ...

    std::vector<std::string> operator()(const Memories& before, const Memories& after, const Memories& clean,
                                        const JudgedRun& run) const {
        std::vector<std::string> wrong;
        for (const auto& [name, now] : after) {
            const size_t space = name.find(' ');
            const std::string device = name.substr(0, space), kind = space == name.npos ? "" : name.substr(space + 1);
            const auto rule = rules.find(kind);
            std::string why;
            if (run.targets.count(device) && rule != rules.end()) {
                why = rule->second(device, before.at(name), now, clean.at(name), run);
            } else if (run.succeeded) {
                why = SameBytes(now, clean.at(name));
                if (!why.empty()) why = "success, but " + why + " from the fault-free run's";
            } else {
                why = SameBytes(now, before.at(name));
            }
            if (!why.empty()) wrong.push_back(name + ": " + why);
        }
        return wrong;
    }
};

// A success leaves the fault-free run's bytes; otherwise the rule of a failure holds.
inline std::string SuccessOr(const Memory& after, const Memory& clean, bool succeeded,
                             const std::function<std::string()>& failure) {
    if (!succeeded) return failure();
    const std::string why = SameBytes(after, clean);
    return why.empty() ? "" : "success, but " + why + " from the fault-free run's";
}

// The hubs' memories: the OTP area (as the program or the hub itself burns it) and the flash.
inline MemoryJudge HubJudge() {
    MemoryJudge j;
    j.rules["otp"] = [](const std::string& device, const Memory& before, const Memory& after, const Memory& clean,
                        const JudgedRun& run) -> std::string {
        const sim::HubDevice* hub = sim::Current().hubs.Find(device);
        if (!hub) return SuccessOr(after, clean, run.succeeded, [&] { return SameBytes(after, before); });
        if (BurntByTheHub(*hub)) return HubBurntOtpAfterRun(before, after, clean, run.succeeded);
        if (run.garbled)
            return OtpAfterFailure(hub->OtpLayout(), before, after, clean, run.sameBlocks, true, run.succeeded);
        return SuccessOr(after, clean, run.succeeded,
                         [&] { return OtpAfterFailure(hub->OtpLayout(), before, after, clean, run.sameBlocks); });
    };
    j.rules["flash"] = [](const std::string&, const Memory& before, const Memory& after, const Memory& clean,
                          const JudgedRun& run) {
        return SuccessOr(after, clean, run.succeeded, [&] { return FlashAfterFailure(before, after, clean); });
    };
    return j;
}

// Every memory of the machine against the run's outcome: targets are the models the command names.
// garbled: the fault changed data on its way to the device.
inline std::vector<std::string> JudgeMemories(const Memories& before, const Memories& after, const Memories& clean,
                                              bool succeeded, const std::set<std::string>& targets, bool sameBlocks,
                                              bool garbled) {
    return HubJudge()(
        before, after, clean,
        JudgedRun{.succeeded = succeeded, .targets = targets, .sameBlocks = sameBlocks, .garbled = garbled});
}

}  // namespace hf2test
