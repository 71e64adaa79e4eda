#pragma once
// What the Ethernet commands print for one adapter, and the golden configuration beside the program.
#include <algorithm>
#include <string>

#include "tests/QEN1200/user/IniFixture.h"
#include "tests/e2e/lan/LanCommandBench.h"

namespace hf2test {

// The lines a pass prints up to its operation, for the adapter line's fields after the index.
inline std::string Detected(const std::string& fields) {
    return "Waiting for device arrival...\nDevice detected - " + fields + "\n";
}
// The fields of an adapter programmed with the golden file.
inline const std::string kGoldenFields = "\"VID\":\"1D5C\",\"PID\":\"1200\",\"Mac\":\"00:3B:5C:12:00:07\"";

inline void AddGolden(LanCommandBench& b, const std::string& name = "golden.ini") {
    b.AddFile("bin/" + name, IniText::Golden().Text());
}

// One adapter, qen_a, with the golden file programmed into its EEPROM: the state most commands
// start from.
inline bool AddGoldenAdapter(LanCommandBench& b) {
    b.AddAdapter("qen_a");
    AddGolden(b);
    return b.Run({"/pl", "golden.ini"}).exitCode == 0;
}

// The MAC address an EEPROM image holds at offset 1; empty for a shorter file.
inline Bytes MacOf(const Bytes& eeprom) {
    return eeprom.size() < 7 ? Bytes{} : Bytes(eeprom.begin() + 1, eeprom.begin() + 7);
}

inline const std::string kBatchPrompt =
    "Remove the device and Press any key to continue after inserting new device...\n";

// A batch pass from its programming to the prompt, for a device that gets both counters: mac as
// printed ("00:11:22:33:44:55"), serial the generated text.
inline std::string CountedPass(const std::string& mac, const std::string& serial) {
    return "Programming in progress...\nMac address to be programmed " + mac + "\nSerial Number to be programmed " +
           serial + "\nEEPROM Block programmed successfully\n" + kBatchPrompt;
}

// A text as the string descriptors hold it: UTF-16LE.
inline bool HoldsUtf16(const Bytes& memory, const std::string& text) {
    Bytes wide;
    for (char c : text) wide.insert(wide.end(), {static_cast<uint8_t>(c), 0});
    return std::search(memory.begin(), memory.end(), wide.begin(), wide.end()) != memory.end();
}

inline size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
    return n;
}

// A run's output from its "Device detected - " line on; the fields of a blank adapter are the
// model's business.
inline std::string AfterDetected(const std::string& out) {
    const size_t at = out.find("Device detected - ");
    if (at == std::string::npos) return out;
    return out.substr(out.find('\n', at) + 1);
}

}  // namespace hf2test
