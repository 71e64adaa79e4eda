#pragma once
// Which call of a kind a fault rule names: found in the transcript of a fault-free run, so that a
// case says what it faults ("the first read of 0x3013") instead of a number that moves with the
// reads around it.
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

namespace hf2test {

// The number, from 1, of the first WinUSB request `request` (two upper-case hex digits, as in
// "ctl:04") to the hub whose transcript line holds text, counted as the bench counts "ctl:<request>"
// calls to that hub; 0 when no line holds it.
inline int NthRequest(const std::string& transcript, const std::string& model, const std::string& request,
                      const std::string& text) {
    std::istringstream lines(transcript);
    const std::string prefix = "ctl " + model + " ";
    int n = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) != 0 || line.compare(prefix.size() + 3, 2, request) != 0) continue;
        ++n;
        if (line.find(text) != std::string::npos) return n;
    }
    return 0;
}

// The number, from 1, of the filter transfer to the hub whose transcript line is the occurrence-th
// to hold text, counted as the bench counts "vsm:ioctl" calls; 0 when there is none.
inline int NthFilterTransfer(const std::string& transcript, const std::string& model, const std::string& text,
                             int occurrence = 1) {
    std::istringstream lines(transcript);
    const std::string prefix = "vsm " + model + " ";
    int n = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        ++n;
        if (line.find(text) != std::string::npos && --occurrence == 0) return n;
    }
    return 0;
}

// The number, from 1, of the first I/O control whose transcript line holds text, counted as the
// bench counts "DeviceIoControl" calls; 0 when there is none.
inline int NthIoctl(const std::string& transcript, const std::string& text) {
    std::istringstream lines(transcript);
    int n = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("ioctl ", 0) != 0) continue;
        ++n;
        if (line.find(text) != std::string::npos) return n;
    }
    return 0;
}

// The setup text of an XDATA read of the hub controller at address, as the transcript shows it.
inline std::string XdataRead(uint16_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "C1 04 %02X %02X", address & 0xFF, address >> 8);
    return text;
}

}  // namespace hf2test
