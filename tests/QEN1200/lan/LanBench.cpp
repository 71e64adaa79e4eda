/*
 * Turns a list of adapters into a bench directory, a bench.json with optional memory images beside
 * it, and runs test code on the machine loaded from it. The image builders supply configured
 * memories for the adapters. After or during a run, the transcript is parsed back into
 * control-device requests, and the memories are read from the current machine. Edit rewrites the
 * stored JSON, so a change reaches the runs started after it.
 */
#include "tests/QEN1200/lan/LanBench.h"

#include <nlohmann/json.hpp>

#include "sim/bench/Bench.h"
#include "sim/kernel/ProcessKernel.h"

namespace lantest {

namespace {

// The MAC and the pointer byte are placed relative to base, but the pointer counts 2-byte words
// from the start of the image: 0x40 puts the descriptor at byte 0x80, 0xC0 at 0x180. Nothing is
// bounds-checked, so the image must reach past the descriptor's IDs, 0x8C bytes for pointer 0x40.
void PutIdentity(Bytes& image, size_t base, uint8_t pointer, const Identity& id) {
    for (int i = 0; i < 6; ++i) image[base + 1 + i] = id.mac[i];
    image[base + 0x36] = pointer;
    const size_t descriptor = 2u * pointer;
    // A USB device descriptor opens with its length, 18, and its type, 1; the vendor and product
    // IDs follow at offsets 8 and 10, low byte first.
    image[descriptor] = 18;
    image[descriptor + 1] = 1;
    image[descriptor + 8] = static_cast<uint8_t>(id.vid);
    image[descriptor + 9] = static_cast<uint8_t>(id.vid >> 8);
    image[descriptor + 10] = static_cast<uint8_t>(id.pid);
    image[descriptor + 11] = static_cast<uint8_t>(id.pid >> 8);
}

// Gives 0 when fewer than four bytes remain, so short requests parse without a special case. The
// top byte is widened before its shift to keep it out of an int's sign bit.
uint32_t Le32(const Bytes& b, size_t at) {
    if (b.size() < at + 4) return 0;
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// An odd last digit is ignored; a pair that does not start as a number makes std::stoul throw.
Bytes FromHex(const std::string& hex) {
    Bytes b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return b;
}

// Returns the text from the first occurrence of key up to the next space. At the end of the line
// find gives npos, and substr then takes all that is left.
std::string Field(const std::string& line, const std::string& key) {
    const size_t at = line.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    return line.substr(start, line.find(' ', start) - start);
}

}  // namespace

Bytes EepromImage(uint32_t size, const Identity& id) {
    Bytes image(size, 0x00);
    image[0] = 0xA5;
    PutIdentity(image, 0, 0x40, id);
    if (size > 256) image[256] = 0x33;  // differs from byte 0, as it usually does
    return image;
}

Bytes OtpFirstImage(const Identity& id) {
    Bytes image(512, 0x00);
    image[0] = 0xF3;
    PutIdentity(image, 0, 0x40, id);
    return image;
}

Bytes OtpSecondImage(const Identity& first, const Identity& second) {
    Bytes image = OtpFirstImage(first);
    image[0] = 0xF7;
    // Base 0x100 puts this MAC at 0x101 and the pointer at 0x136; the first configuration below
    // stays intact.
    PutIdentity(image, 0x100, 0xC0, second);  // pointers of the second configuration count from 0
    return image;
}

// Passing an earlier TranscriptSize as from limits the result to requests recorded since then.
std::vector<LanIoctl> LanIoctls(const sim::Machine& m, size_t from) {
    std::vector<LanIoctl> out;
    for (size_t i = from; i < m.transcript.lines.size(); ++i) {
        const std::string& line = m.transcript.lines[i];
        if (line.rfind("ioctl 0x00122400 ", 0) != 0) continue;
        LanIoctl r;
        r.line = line;
        const std::string in = Field(line, "in=");
        r.in = in == "-" ? Bytes{} : FromHex(in);
        r.inLength = r.in.size();
        r.command = Le32(r.in, 4);
        r.index = Le32(r.in, 8);
        r.param = Le32(r.in, 12);
        r.ok = line.find("-> ok") != std::string::npos;
        // A failed request keeps status 0, so ok has to be looked at before status.
        if (r.ok) r.status = Le32(FromHex(Field(line, "out=")), 8);
        out.push_back(std::move(r));
    }
    return out;
}

size_t TranscriptSize(const sim::Machine& m) { return m.transcript.lines.size(); }

LanBench::LanBench(std::vector<LanAdapter> adapters) {
    nlohmann::json j;
    j["clock"]["start"] = "2025-02-03 14:05:09";
    // Set explicitly so that an empty adapter list is written as {} and not as null.
    j["ethernet"] = nlohmann::json::object();
    nlohmann::json devices = nlohmann::json::array();
    int port = 1;
    for (const auto& a : adapters) {
        nlohmann::json e;
        char chip[8];
        std::snprintf(chip, sizeof chip, "0x%04X", a.chip);
        e["chipId"] = chip;
        e["eeprom"] = a.eeprom;
        if (!a.drvCmdMode.empty()) e["keywords"]["DrvCmdMode"] = a.drvCmdMode;
        for (const auto& [name, value] : a.dwordKeywords) e["keywords"][name] = value;
        // The id ties three things together: this entry, the USB device's model and the image file
        // names. It must be unique, or a later adapter replaces the earlier entry.
        j["ethernet"][a.id] = e;
        devices.push_back({{"port", port++},
                           {"vid", "0x1D5C"},
                           {"pid", chip},
                           {"bcdUSB", "0x0300"},
                           {"class", 255},
                           {"description", "QEN12XX USB 3.0 Gigabit Ethernet Adapter"},
                           {"model", a.id}});
        // No file is written for an empty image, which stands for a blank memory.
        if (!a.eepromImage.empty())
            hf2test::WriteText(dir_.File(a.id + ".eeprom.bin"),
                               std::string(a.eepromImage.begin(), a.eepromImage.end()));
        if (!a.otpImage.empty())
            hf2test::WriteText(dir_.File(a.id + ".otp.bin"), std::string(a.otpImage.begin(), a.otpImage.end()));
    }
    j["usb"]["controllers"] =
        nlohmann::json::array({{{"description", "USB xHCI Compliant Host Controller"},
                                {"rootHub", {{"bcdUSB", "0x0300"}, {"ports", 31}, {"devices", devices}}}}});
    hf2test::WriteText(dir_.File("bench.json"), j.dump(2));
}

LanBench::LanBench(const std::string& benchJson) { hf2test::WriteText(dir_.File("bench.json"), benchJson); }

hf2test::LogRun LanBench::Run(const std::function<void()>& body, const std::function<void(sim::Machine&)>& setup) {
    const std::string dir = dir_.path();
    return hf2test::RunWithLog(
        [&] {
            // Has to precede body, whose first opening of the control device loads the driver.
            sim::kernel::SetDriverImage(QEN_DRIVER_PATH);
            body();
        },
        [&](sim::Machine& m) {
            sim::LoadBench(dir, m);
            // Runs after the bench is loaded, so its changes are not overwritten; calling an empty
            // std::function would throw.
            if (setup) setup(m);
        });
}

void LanBench::Edit(const std::function<void(nlohmann::json&)>& change) {
    nlohmann::json j = nlohmann::json::parse(hf2test::ReadText(dir_.File("bench.json")));
    change(j);
    hf2test::WriteText(dir_.File("bench.json"), j.dump(2));
}

// Reads the current machine, so call it within a run and with the id of an adapter on the bench;
// the result of Find is used unchecked.
Bytes EepromOf(const std::string& id) {
    const auto bytes = sim::Current().ethernet.Find(id)->EepromPart().Bytes();
    return Bytes(bytes.begin(), bytes.end());
}

Bytes OtpOf(const std::string& id) {
    const auto bytes = sim::Current().ethernet.Find(id)->OtpPart().Bytes();
    return Bytes(bytes.begin(), bytes.end());
}

Bytes FileBytes(const std::string& path) {
    const std::string s = hf2test::ReadText(path);
    return Bytes(s.begin(), s.end());
}

}  // namespace lantest
