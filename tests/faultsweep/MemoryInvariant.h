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
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/Machine.h"
#include "sim/hub/ConfigArea.h"

namespace hf2test {

using MemoryBytes = std::vector<uint8_t>;
// Every memory of the machine's devices by "<model> otp", "<model> flash" (hubs), "<id> eeprom" or
// "<id> lan otp" (Ethernet adapters).
using Memories = std::map<std::string, MemoryBytes>;

inline Memories DeviceMemories() {
    Memories out;
    for (auto& [id, adapter] : sim::Current().ethernet.all) {
        const auto eeprom = adapter->EepromPart().Bytes();
        out[id + " eeprom"] = MemoryBytes(eeprom.begin(), eeprom.end());
        const auto otp = adapter->OtpPart().Bytes();
        out[id + " lan otp"] = MemoryBytes(otp.begin(), otp.end());
    }
    for (auto& [id, hub] : sim::Current().hubs.all) {
        const auto otp = hub->Otp();
        out[id + " otp"] = MemoryBytes(otp.begin(), otp.end());
        hub->Flash().FinishPending();
        const auto flash = hub->Flash().Memory();
        out[id + " flash"] = MemoryBytes(flash.begin(), flash.end());
    }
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
inline std::string SameBytes(const MemoryBytes& got, const MemoryBytes& want) {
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

inline MemoryBytes Part(const MemoryBytes& m, size_t offset, size_t length) {
    return MemoryBytes(m.begin() + static_cast<long>(offset), m.begin() + static_cast<long>(offset + length));
}

// An OTP area after a failed run. The blocks the hub reads (through its directory) are the ones it
// read before, in their places, and after them only new blocks that lay blank before, with entries
// in slots that were blank; with sameBlocks each new block is one the fault-free run added. Every
// other changed byte is a counter bit (no more bits than new blocks) or a byte the fault-free run
// wrote there too (a write cut short, which no entry lists).
// A write that reached the device garbled leaves a wrong byte no program can help: then only the
// hub's view is held (the old blocks, new ones only of the fault-free run's, and after a success
// every block that run added).
inline std::string OtpAfterFailure(const sim::ConfigAreaLayout& layout, const MemoryBytes& before,
                                   const MemoryBytes& after, const MemoryBytes& clean, bool sameBlocks,
                                   bool garbled = false, bool succeeded = false) {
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
inline std::string HubBurntOtpAfterRun(const MemoryBytes& before, const MemoryBytes& after, const MemoryBytes& clean,
                                       bool succeeded) {
    if (after == clean || (after == before && !succeeded)) return "";
    return succeeded ? "success, but " + SameBytes(after, clean) + " from the fault-free run's"
                     : SameBytes(after, before) + ", and not as the fault-free run leaves it";
}

// A flash after a failed run: as it was, whole as the fault-free run leaves it (a step after the
// image failed), or without the boot tag, so that the hub boots none of it.
inline constexpr uint32_t kBootTagAt = 0xFFFA;
inline std::string FlashAfterFailure(const MemoryBytes& before, const MemoryBytes& after, const MemoryBytes& clean) {
    if (after == before || after == clean || after.size() < kBootTagAt + 4) return "";
    if (std::string(after.begin() + kBootTagAt, after.begin() + kBootTagAt + 4) == "2DFU")
        return "changed, and the boot tag stands (" + SameBytes(after, before) + ")";
    return "";
}

// Every memory of the machine against the run's outcome: targets are the models the command names.
// garbled: the fault changed data on its way to the device.
inline std::vector<std::string> JudgeMemories(const Memories& before, const Memories& after, const Memories& clean,
                                              bool succeeded, const std::set<std::string>& targets, bool sameBlocks,
                                              bool garbled) {
    std::vector<std::string> wrong;
    for (const auto& [name, now] : after) {
        const std::string model = name.substr(0, name.find(' '));
        const bool flash = name.ends_with(" flash"), hubOtp = name == model + " otp";
        std::string why;
        const sim::HubDevice* hub = hubOtp ? sim::Current().hubs.Find(model) : nullptr;
        if (hub && targets.count(model) && BurntByTheHub(*hub)) {
            why = HubBurntOtpAfterRun(before.at(name), now, clean.at(name), succeeded);
        } else if (garbled && hubOtp && targets.count(model)) {
            why = OtpAfterFailure(sim::Current().hubs.Find(model)->OtpLayout(), before.at(name), now, clean.at(name),
                                  sameBlocks, true, succeeded);
        } else if (succeeded) {
            why = SameBytes(now, clean.at(name));
            if (!why.empty()) why = "success, but " + why + " from the fault-free run's";
        } else if (!targets.count(model) || (!flash && !hubOtp)) {
            why = SameBytes(now, before.at(name));
        } else if (flash) {
            why = FlashAfterFailure(before.at(name), now, clean.at(name));
        } else {
            why = OtpAfterFailure(sim::Current().hubs.Find(model)->OtpLayout(), before.at(name), now, clean.at(name),
                                  sameBlocks);
        }
        if (!why.empty()) wrong.push_back(name + ": " + why);
    }
    return wrong;
}

}  // namespace hf2test
