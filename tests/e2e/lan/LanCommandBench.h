#pragma once
// Benches for the Ethernet commands: the default bench with its hubs taken away and Ethernet
// adapters of its own (each its own model, so its own EEPROM and OTP), adapters swapped in at the
// batch prompts, input files beside the program and the adapters' memories after a run.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/E2eBench.h"

namespace hf2test {

using Bytes = std::vector<uint8_t>;

// A blank EEPROM: never written, or written back as it was by the size probe.
inline bool BlankEeprom(const Bytes& eeprom) {
    return std::all_of(eeprom.begin(), eeprom.end(), [](uint8_t b) { return b == 0xFF; });
}

// The console's colours as the program writes them.
inline const std::string kRed = "\x1b[0;91m", kReset = "\x1b[0m";

class LanCommandBench : public E2eBench {
public:
    // No adapter and no hub: a test adds the adapters it needs.
    LanCommandBench() {
        json["ethernet"] = nlohmann::json::object();
        RootHub()["devices"] = nlohmann::json::array();
    }
    nlohmann::json& RootHub() { return json["usb"]["controllers"][1]["rootHub"]; }

    // An adapter of chip 0x1200 on the next free root port, with an EEPROM of eeprom bytes (0: none)
    // and the driver's command mode; attached now, or waiting to be plugged in at a prompt.
    nlohmann::json& AddAdapter(const std::string& model, int eeprom = 512, int drvCmdMode = 2, bool present = true) {
        json["ethernet"][model] = {{"chipId", "0x1200"},
                                   {"eeprom", eeprom},
                                   {"speed", "auto"},
                                   {"phy", {{"identifier", "0x3B5C"}, {"model", 19}, {"revision", 0}, {"address", 1}}},
                                   {"partner", {{"present", true}, {"abilities", "0x1F"}, {"negotiationMs", 1500}}},
                                   {"keywords", {{"DrvCmdMode", std::to_string(drvCmdMode)}}}};
        const size_t n = RootHub()["devices"].size();
        char key[64];
        std::snprintf(key, sizeof key, "{4D36E972-E325-11CE-BFC1-08002BE10318}\\%04zu", n);
        RootHub()["devices"].push_back({{"port", 1 + n},
                                        {"vid", "0x1D5C"},
                                        {"pid", "0x1200"},
                                        {"bcdUSB", "0x0300"},
                                        {"class", 255},
                                        {"description", "QEN12XX USB 3.0 Gigabit Ethernet Adapter"},
                                        {"driverKey", key},
                                        {"instanceId", InstanceId(model)},
                                        {"model", model},
                                        {"present", present}});
        return json["ethernet"][model];
    }
    static std::string InstanceId(const std::string& model) { return "USB\\VID_1D5C&PID_1200\\" + model; }

    // A key pressed at a batch prompt after the adapter out is taken off and the adapter in plugged in.
    void Press(const std::string& out, const std::string& in) {
        nlohmann::json p = {{"key", " "}};
        if (!out.empty()) p["unplug"] = {InstanceId(out)};
        if (!in.empty()) p["plug"] = {InstanceId(in)};
        json["console"]["presses"].push_back(p);
    }
    // A production line: the first adapter attached, each prompt swaps in the next, and the last
    // is taken away without another.
    void MakeLine(const std::vector<std::string>& models, int eeprom = 512) {
        for (size_t i = 0; i < models.size(); ++i) AddAdapter(models[i], eeprom, 2, i == 0);
        for (size_t i = 0; i + 1 < models.size(); ++i) Press(models[i], models[i + 1]);
        Press(models.back(), "");
    }

    void AddBytes(const std::string& rel, const Bytes& bytes) {
        std::ofstream(File("bin/" + rel), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void SetMemory(const std::string& name, const Bytes& bytes) {
        std::ofstream(File("bench/" + name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Bytes Memory(const std::string& name) const {
        std::ifstream in(File("bench/" + name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    Bytes Eeprom(const std::string& model) const { return Memory(model + ".eeprom.bin"); }
    Bytes Otp(const std::string& model) const { return Memory(model + ".otp.bin"); }
};

}  // namespace hf2test
