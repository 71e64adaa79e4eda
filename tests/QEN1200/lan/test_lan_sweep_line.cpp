// A fault at each step of a production line of three adapters, struck on the second before and
// after its image went in: no MAC address or serial number on two adapters, each adapter as it
// was, whole or unsigned, and a line that ends as a finished one does (18, no adapter found)
// leaves every memory as the fault-free line does. Then the erase and those that only read, on a
// programmed adapter: the erase leaves the EEPROM as it was, blank or unsigned; a listing, a dump,
// a verify or a register write changes no byte, whatever fails.
#include <gtest/gtest.h>

#include "tests/QEN1200/lan/LanSweep.h"
#include "tests/QEN1200/user/GoldenImages.h"

using namespace lantest;

namespace {

LanAdapter Adapter(const std::string& id, Bytes eepromImage = {}) {
    LanAdapter a{id};
    a.chip = 0x1200;
    a.eepromImage = std::move(eepromImage);
    return a;
}

std::string InstanceId(const std::string& id) { return "USB\\VID_1D5C&PID_1200\\" + id; }

void WriteIni() { hf2test::WriteText("golden.ini", hf2test::IniText::Golden().Text()); }

// The first adapter attached, each prompt swaps in the next, the last taken away without another.
void MakeLine(nlohmann::json& j) {
    auto& devices = j["usb"]["controllers"][0]["rootHub"]["devices"];
    for (size_t i = 0; i < devices.size(); ++i) {
        devices[i]["instanceId"] = InstanceId(devices[i]["model"]);
        devices[i]["present"] = i == 0;
    }
    j["console"] = {{"mode", "pipe"}, {"keysFromStdin", false}, {"presses", nlohmann::json::array()}};
    for (size_t i = 0; i < devices.size(); ++i) {
        nlohmann::json p = {{"key", " "}, {"unplug", {devices[i]["instanceId"]}}};
        if (i + 1 < devices.size()) p["plug"] = nlohmann::json::array({devices[i + 1]["instanceId"]});
        j["console"]["presses"].push_back(p);
    }
}

// The sample, with the cost of each command in mind (a line's run costs three programmings):
// the line faults every 512th transfer of its second adapter and the last, each meeting every
// other kind of the model in turn, and every request, each meeting every third kind; the verify
// faults every transfer, each meeting every tenth kind in turn; the dump every 16th, every other
// kind; the erase, which reads the whole part back, every 8th transfer, every kind; the listings (also of a 256-byte
// part whose image has a zero tail: the size probe's window) and the register write every transfer and request, every
// kind. The parts keep each case under 30 s under the sanitizers.
struct Sample {
    size_t stride, transferTurns, requestTurns, parts;
};
constexpr Sample kLine{.stride = 512, .transferTurns = 2, .requestTurns = 3, .parts = 16},
    kErase{.stride = 8, .transferTurns = 1, .requestTurns = 1, .parts = 8},
    kList{.stride = 1, .transferTurns = 1, .requestTurns = 1, .parts = 4},
    kDump{.stride = 16, .transferTurns = 2, .requestTurns = 1, .parts = 4},
    kVerify{.stride = 1, .transferTurns = 10, .requestTurns = 1, .parts = 10},
    kRegister{.stride = 1, .transferTurns = 1, .requestTurns = 1, .parts = 4},
    kZeroTail{.stride = 1, .transferTurns = 1, .requestTurns = 1, .parts = 8};

SweptCommand Sampled(SweptCommand c, const Sample& s) {
    c.stride = s.stride;
    c.transferTurns = s.transferTurns;
    c.requestTurns = s.requestTurns;
    return c;
}

SweptCommand Line() {
    SweptCommand c{.adapters = {Adapter("qa"), Adapter("qb"), Adapter("qc")},
                   .faulted = "qb",
                   .args = {"/bpl", "golden.ini", "/pmac", "00:3B:5C:12:00:55", "/inc_mac", "2", "/max_mac", "0x5B",
                            "/pser", "/alpha_prefix", "S", "/start_val", "1", "/inc_val", "1", "/max_val", "9"},
                   .files = WriteIni,
                   .bench = MakeLine};
    c.serials = {"S1", "S2", "S3", "S4"};
    c.cleanCode = 18;
    return c;
}

// The golden image in a 512-byte EEPROM, as "/pl golden.ini" leaves a blank one.
Bytes Programmed() {
    Bytes image = hf2test::Hex(hf2test::kGoldenUsb3Eeprom);
    image.resize(512, 0xFF);
    return image;
}

// The golden image in a 256-byte EEPROM with every byte after its configuration (which ends at
// 212) zeroed: a size probe finds no blank byte after it, and the image holds 0xFF bytes.
Bytes ZeroTailed() {
    Bytes image = hf2test::Hex(hf2test::kGoldenUsb3Eeprom);
    image.resize(256, 0x00);
    return image;
}

SweptCommand OnProgrammed(std::vector<std::string> args, bool readOnly, Bytes image = Programmed()) {
    LanAdapter a = Adapter("qa", std::move(image));
    a.eeprom = static_cast<uint32_t>(a.eepromImage.size());
    SweptCommand c{.adapters = {a}, .faulted = "qa", .args = std::move(args), .files = nullptr};
    c.readOnly = readOnly;
    return c;
}

std::vector<SweepCase> LineSweepCases() {
    const auto programmed = [](std::vector<std::string> args, bool readOnly, const Sample& s,
                               Bytes image = Programmed()) {
        return Sampled(OnProgrammed(std::move(args), readOnly, std::move(image)), s);
    };
    return {
        {"Line", Sampled(Line(), kLine), kLine.parts},
        {"Erase", programmed({"/eel"}, false, kErase), kErase.parts},
        {"List", programmed({"/le"}, true, kList), kList.parts},
        {"Dump", programmed({"/rl"}, true, kDump), kDump.parts},
        {"Verify", programmed({"/cvl", "\"usb2vid:0x1D5C\",\"usb2pid:0x1200\""}, true, kVerify), kVerify.parts},
        // The size probe's window: no byte of the image may change, whatever fails.
        {"ListZeroTail256", programmed({"/le"}, true, kZeroTail, ZeroTailed()), kZeroTail.parts},
        // A register is no permanent memory: no byte of a memory may change.
        {"RegisterWrite", programmed({"/rwl", "0x118", "/val", "0x0700"}, true, kRegister), kRegister.parts},
    };
}

class LanLineSweep : public ::testing::TestWithParam<SweepParam> {};

TEST_P(LanLineSweep, NoValueTwiceAndNoByteChangedByAReading) {
    const SweepParam& p = GetParam();
    SweepCommand(p.c.command, p.c.name, p.part, p.c.parts);
}

INSTANTIATE_TEST_SUITE_P(Lan, LanLineSweep, ::testing::ValuesIn(SweepParams(LineSweepCases())),
                         [](const auto& info) { return SweepParamName(info.param); });

}  // namespace
