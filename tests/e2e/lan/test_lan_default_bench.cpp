// The Ethernet side rehearsed on the default bench, as a new user would: the adapter listed,
// programmed from the golden ini with a serial number, verified, dumped and its statistics shown;
// then a production line of three adapters swapped at the prompts, each with its own counters.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>

#include "tests/e2e/lan/LanFlow.h"
#include "tests/sim/SpareAdapters.h"

using namespace hf2test;

namespace {

const char kFirst[] = "USB\\VID_1D5C&PID_1200\\DEFAULT0";
const std::string kBlankFields = "\"VID\":\"1D5C\",\"PID\":\"1200\",\"Mac\":\"00:3B:5C:11:70:00\"";

// The default bench, with the adapter named so that a press can pull it and, when asked, spares
// of its make on the free root ports, plugged in one at a time at the prompts.
class DefaultLanBench : public E2eBench {
public:
    DefaultLanBench() { benchkit::AddSpareAdapters(json, kFirst, {}); }
    // Spares plugged in one at a time at the prompts, each in the place of the one before; the
    // last press pulls the last spare and inserts none.
    void AddSpares(const std::vector<std::string>& models) {
        std::vector<benchkit::Spare> spares;
        for (const auto& m : models) spares.push_back({m, ""});
        benchkit::AddSpareAdapters(json, kFirst, spares);
        std::string out = kFirst;
        for (const auto& m : models) {
            json["console"]["presses"].push_back(
                {{"key", " "}, {"unplug", {out}}, {"plug", {benchkit::SpareInstanceId(m)}}});
            out = benchkit::SpareInstanceId(m);
        }
        json["console"]["presses"].push_back({{"key", " "}, {"unplug", {out}}});
    }
    Bytes Eeprom(const std::string& model) const {
        std::ifstream in(File("bench/" + model + ".eeprom.bin"), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

Bytes Mac(uint8_t last) { return {0x00, 0x3B, 0x5C, 0x12, 0x00, last}; }

TEST(LanDefaultBench, ListProgramVerifyDumpStatisticsThenALineOfThree) {
    DefaultLanBench b;
    b.AddFile("bin/golden.ini", IniText::Golden().Text());

    auto list = b.Run({"/le"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out,
              "\nList of Connected QEN12XX Ethernet Bridging Devices\n\n|->\"Index\":\"0\"," + kBlankFields + "\n")
        << list.out;

    auto program = b.Run({"/pl", "golden.ini", "/pser", "SN0001"});
    EXPECT_EQ(program.exitCode, 0) << program.err;
    EXPECT_EQ(program.out,
              Detected(kBlankFields) + "Programming in progress...\nEEPROM Block programmed successfully\n");
    EXPECT_TRUE(HoldsUtf16(b.Eeprom("qen1200"), "SN0001"));

    auto verify = b.Run({"/cvl", "\"usb2vid:0x1D5C\",\"usb2pid:0x1200\",\"serial:SN0001\""});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_EQ(verify.out, Detected(kGoldenFields) +
                              "Verification in progress...\n"
                              "Passed,Configuration Item:usb2vid,Expected:0x1d5c,Actual:0x1d5c\n"
                              "Passed,Configuration Item:usb2pid,Expected:0x1200,Actual:0x1200\n"
                              "Passed,Configuration Item:serial,Expected:SN0001,Actual:SN0001\n");

    auto dump = b.Run({"/rl"});
    EXPECT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_NE(dump.out.find("Created File :\""), std::string::npos) << dump.out;
    EXPECT_TRUE(dump.out.ends_with("EEPROM Memory Read successfully\n")) << dump.out;
    std::ifstream dumped(b.File("bin/Read_EEPROM_01_02_2024_03_04_05.bin"), std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(dumped), std::istreambuf_iterator<char>()), b.Eeprom("qen1200"));

    auto stats = b.Run({"/gl", "/e"});
    EXPECT_EQ(stats.exitCode, 0) << stats.err;
    EXPECT_EQ(stats.out.rfind(Detected(kGoldenFields), 0), 0u) << stats.out;
    EXPECT_NE(stats.out.find("\n   RxCrcErrors                 = 0x"), std::string::npos) << stats.out;

    b.AddSpares({"qen_b", "qen_c"});
    auto line = b.Run({"/bpl", "golden.ini", "/pser", "/alpha_prefix", "SN", "/start_val", "2", "/inc_val", "1",
                       "/max_val", "9", "/pmac", "00:3B:5C:12:00:10", "/inc_mac", "1", "/max_mac", "0xFF"});
    EXPECT_EQ(line.exitCode, 18) << line.out << line.err;  // the last pass finds no adapter
    std::string want;
    const char* models[] = {"qen1200", "qen_b", "qen_c"};
    for (int i = 0; i < 3; ++i) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "00:3b:5c:12:00:%02x", 0x10 + i);
        want += Detected(i == 0 ? kGoldenFields : kBlankFields) + CountedPass(mac, "SN" + std::to_string(2 + i));
        const Bytes eeprom = b.Eeprom(models[i]);
        EXPECT_EQ(MacOf(eeprom), Mac(static_cast<uint8_t>(0x10 + i))) << models[i];
        EXPECT_TRUE(HoldsUtf16(eeprom, "SN" + std::to_string(2 + i))) << models[i];
    }
    // The operator pulls the last adapter and inserts none: the line ends with 18.
    want +=
        "Waiting for device arrival...\n\nNo QEN12XX Ethernet Bridging Devices Found\n\n"
        "CreateFile failed!  Device Not Found\n\n";
    EXPECT_EQ(line.out, want);

    // The bench's own adapter, plugged in again, is listed with the address the line gave it.
    b.json["console"].erase("presses");
    auto after = b.Run({"/le"});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_NE(after.out.find("\"Mac\":\"00:3B:5C:12:00:10\""), std::string::npos) << after.out;
}

}  // namespace
