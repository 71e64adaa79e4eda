#pragma once
// What the Ethernet commands print for one adapter, and the golden configuration beside the program.
#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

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

// Control-device requests by the start of their input: the EEPROM block write, the signature 0xA5
// written at EEPROM byte 0, the OTP write.
inline const std::string kEepromBlockWrite = "0100020004000000";
inline const std::string kSignatureWrite = "01000200020000000000000000000100a5";
inline const std::string kOtpWrite = "0100020018000000";

// The control-device requests of a run, counted as the faults count them: the number of the
// occurrence-th one whose input begins with in (hexadecimal as the transcript shows it), of the
// last with occurrence 0; 0 when there is none.
inline int RequestNumber(const std::string& transcript, const std::string& in, int occurrence) {
    int n = 0, last = 0, seen = 0;
    std::istringstream lines(transcript);
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("ioctl ", 0) != 0) continue;
        ++n;
        if (l.find(" in=" + in) == std::string::npos) continue;
        last = n;
        if (++seen == occurrence) return n;
    }
    return occurrence == 0 ? last : 0;
}
inline int LastRequest(const std::string& transcript, const std::string& in) {
    return RequestNumber(transcript, in, 0);
}

// The control transfers of an adapter as its faults count them, up to the request whose input
// begins with in for the occurrence-th time: the number of the transfer that follows it (a
// request's transfers come before its line), 0 when there is none.
inline int TransferAfter(const std::string& transcript, const std::string& model, const std::string& in,
                         int occurrence) {
    const std::regex transfer("^qen " + model + " ([0-9A-F]{2} ){7}[0-9A-F]{2}.*");
    std::istringstream lines(transcript);
    int transfers = 0, seen = 0;
    for (std::string l; std::getline(lines, l);) {
        if (std::regex_match(l, transfer)) ++transfers;
        if (l.rfind("ioctl ", 0) == 0 && l.find(" in=" + in) != std::string::npos && ++seen == occurrence)
            return transfers + 1;
    }
    return 0;
}

// The control transfers of an adapter that the occurrence-th request whose input begins with in
// made, as [first, last] in the faults' count; {0, 0} when there is none or it made none.
inline std::pair<int, int> TransfersOf(const std::string& transcript, const std::string& model, const std::string& in,
                                       int occurrence) {
    const std::regex transfer("^qen " + model + " ([0-9A-F]{2} ){7}[0-9A-F]{2}.*");
    std::istringstream lines(transcript);
    int transfers = 0, before = 0, seen = 0;
    for (std::string l; std::getline(lines, l);) {
        if (std::regex_match(l, transfer)) ++transfers;
        if (l.rfind("ioctl ", 0) != 0) continue;
        if (l.find(" in=" + in) != std::string::npos && ++seen == occurrence)
            return transfers > before ? std::pair(before + 1, transfers) : std::pair(0, 0);
        before = transfers;
    }
    return {0, 0};
}

}  // namespace hf2test
