// A fault at each request and at an even sample of the transfers of the programming commands, one
// per run, in every way of the model: "/pl" with an ini file and
// with a dump, into a 512- and a 256-byte EEPROM and into either place of the OTP, and with the
// MAC address and serial number given on the command line. A run that exits 0 leaves the memories
// as the fault-free run does; a failed one leaves each unchanged, whole or unsigned.
#include <gtest/gtest.h>

#include "tests/QEN1200/lan/LanSweep.h"
#include "tests/QEN1200/user/GoldenImages.h"

using namespace lantest;

namespace {

const Identity kEarlier{0x1D5C, 0x7500, {0x00, 0x3B, 0x5C, 0x12, 0x00, 0x31}};

LanAdapter Adapter(uint32_t eeprom, Bytes eepromImage, Bytes otpImage = {}) {
    LanAdapter a{"qa"};
    a.chip = 0x1200;
    a.eeprom = eeprom;
    a.eepromImage = std::move(eepromImage);
    a.otpImage = std::move(otpImage);
    return a;
}

void WriteInputs() {
    hf2test::WriteText("golden.ini", hf2test::IniText::Golden().Text());
    const Bytes image = hf2test::Hex(hf2test::kGoldenUsb3Eeprom);
    hf2test::WriteText("L1.bin", std::string(image.begin(), image.end()));
}

// The sample: every 1024th transfer of a programming and the last, each meeting every kind of the
// model; every request, each meeting every other kind in turn. The parts keep each case under
// 30 s under the sanitizers; an OTP programming, which reads its snapshot twice, takes four times as many.
constexpr size_t kStride = 1024, kRequestTurns = 2, kParts = 3, kOtpParts = 4 * kParts;

std::vector<SweepCase> ProgramSweepCases() {
    const LanAdapter e512 = Adapter(512, EepromImage(512, kEarlier)), e256 = Adapter(256, EepromImage(256, kEarlier));
    const LanAdapter otpFirst = Adapter(0, {}), otpSecond = Adapter(0, {}, OtpFirstImage(kEarlier));
    const auto command = [](const LanAdapter& a, std::vector<std::string> args) {
        SweptCommand c{.adapters = {a}, .faulted = "qa", .args = std::move(args), .files = WriteInputs};
        c.stride = kStride;
        c.requestTurns = kRequestTurns;
        return c;
    };
    return {
        {"Ini512", command(e512, {"/pl", "golden.ini"}), kParts},
        {"Ini256", command(e256, {"/pl", "golden.ini"}), kParts},
        {"Bin512", command(e512, {"/pl", "L1.bin"}), kParts},
        {"Bin256", command(e256, {"/pl", "L1.bin"}), kParts},
        {"OtpFirstPlace", command(otpFirst, {"/pl", "golden.ini", "/o"}), kOtpParts},
        {"OtpSecondPlace", command(otpSecond, {"/pl", "golden.ini", "/o"}), kOtpParts},
        {"SerialAndMac", command(e512, {"/pl", "golden.ini", "/pser", "5678", "/pmac", "02:11:22:33:44:55"}), kParts},
    };
}

class LanProgramSweep : public ::testing::TestWithParam<SweepParam> {};

TEST_P(LanProgramSweep, MemoriesAsTheCleanRunsOrUnchangedWholeOrUnsigned) {
    const SweepParam& p = GetParam();
    SweepCommand(p.c.command, p.c.name, p.part, p.c.parts);
}

INSTANTIATE_TEST_SUITE_P(Lan, LanProgramSweep, ::testing::ValuesIn(SweepParams(ProgramSweepCases())),
                         [](const auto& info) { return SweepParamName(info.param); });

}  // namespace
