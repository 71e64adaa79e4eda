#pragma once
// Benches for the hub commands: the default bench cut down to chosen hubs, hubs swapped in at the
// batch prompts, input files beside the program and the hubs' memories after a run.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/E2eBench.h"

namespace hf2test {

using Bytes = std::vector<uint8_t>;

// Sets vid (XDATA 0x3000, little-endian) of any family: one write run and the end byte.
inline Bytes VidBlock(uint16_t vid) {
    return {0x80, 0x30, 0x00, 0x02, static_cast<uint8_t>(vid & 0xFF), static_cast<uint8_t>(vid >> 8), 0xFF};
}

class HubCommandBench : public E2eBench {
public:
    nlohmann::json& RootHub() { return json["usb"]["controllers"][1]["rootHub"]; }
    // The root hub's device whose model is model.
    nlohmann::json& HubNode(const std::string& model) {
        for (auto& d : RootHub()["devices"])
            if (d.value("model", "") == model) return d;
        return RootHub()["devices"][0];
    }
    // Only the root-hub devices of these models stay attached to the bench.
    void KeepOnly(const std::vector<std::string>& models) {
        nlohmann::json kept = nlohmann::json::array();
        for (auto& d : RootHub()["devices"])
            for (const auto& m : models)
                if (d.value("model", "") == m) kept.push_back(d);
        RootHub()["devices"] = kept;
    }
    // Another hub like the one of model from: its own model (so its own memories) and instance ID,
    // on port, attached or waiting to be plugged in.
    void AddCopy(const std::string& from, const std::string& model, uint8_t port, bool present) {
        AddCopyOn(RootHub(), from, model, port, present);
    }
    // The same on another root hub (of a controller the test added).
    void AddCopyOn(nlohmann::json& rootHub, const std::string& from, const std::string& model, uint8_t port,
                   bool present) {
        json["hubs"][model] = json["hubs"][from];
        nlohmann::json node = HubNode(from);
        node["port"] = port;
        node["model"] = model;
        node["instanceId"] = InstanceId(model);
        node["present"] = present;
        for (auto& child : node["devices"]) {
            if (child.value("model", "") == from) child["model"] = model;
            child.erase("driverKey");
            if (child.contains("functions"))
                for (auto& f : child["functions"])
                    if (f.value("model", "") == from) f["model"] = model;
        }
        rootHub["devices"].push_back(node);
    }
    static std::string InstanceId(const std::string& model) { return "USB\\VID_1D5C&PID_6398\\" + model; }
    // A key pressed at a batch prompt after the hub out is taken off and the hub in plugged in.
    void Press(const std::string& out, const std::string& in) {
        nlohmann::json p = {{"key", " "}};
        if (!out.empty()) p["unplug"] = {InstanceId(out)};
        if (!in.empty()) p["plug"] = {InstanceId(in)};
        json["console"]["presses"].push_back(p);
    }

    // A production line of QHB6390 hubs with memories of their own, the first attached: at each prompt
    // the hub is swapped for the next one and, with emptyAtEnd, the last taken away without another.
    void MakeLine(const std::vector<std::string>& hubs, bool emptyAtEnd) {
        for (size_t i = 0; i < hubs.size(); ++i) AddCopy("qhb6398", hubs[i], static_cast<uint8_t>(8 + i), i == 0);
        KeepOnly(hubs);
        for (size_t i = 0; i + 1 < hubs.size(); ++i) Press(hubs[i], hubs[i + 1]);
        if (emptyAtEnd) Press(hubs.back(), "");
        AddBytes("v.cfg", VidBlock(0x1234));
    }

    void AddBytes(const std::string& rel, const Bytes& bytes) {
        std::ofstream(File("bin/" + rel), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Bytes Memory(const std::string& name) const {
        std::ifstream in(File("bench/" + name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    Bytes Otp(const std::string& model) const { return Memory(model + ".otp.bin"); }
    void SetOtp(const std::string& model, const Bytes& bytes) {
        std::ofstream(File("bench/" + model + ".otp.bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

// No byte of a one-time memory burnt; a memory never written has no file, and is blank too.
inline bool Unburnt(const Bytes& memory) {
    return std::all_of(memory.begin(), memory.end(), [](uint8_t b) { return b == 0; });
}

// The bytes of a block as programmed at the start of an empty OTP area.
inline bool StartsWith(const Bytes& area, const Bytes& block) {
    return area.size() >= block.size() && std::equal(block.begin(), block.end(), area.begin());
}

}  // namespace hf2test
