// The default bench's QHB32XX hub, behind the class filter driver or enabled through it, configured
// from a ".json" file with every widget of the family that has a register and all three string
// groups: one OTP block is added, and after the reset the widgets read back as the file gave them.
#include <gtest/gtest.h>

#include <algorithm>

#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubmodel/HubFamilyTables.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/otp/OtpArea.h"
#include "tests/hubaccess/DriverInstallProbe.h"
#include "tests/hubservices/strings/StringBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

struct WidgetValue {
    std::string name;
    std::string value;     // as the file gives it (numbers in hexadecimal)
    std::string readBack;  // as the reader reports it (numbers in decimal); "-": not compared
};

// The widgets whose own rule writes nothing, or writes what another widget's reading reports.
constexpr const char* kNotCompared = "-";

std::string Decimal(const std::string& hex) { return std::to_string(std::stoul(hex, nullptr, 16)); }

// A value for every widget of the family that has a register row, and the strings.
std::vector<WidgetValue> FileValues(bool controllerSwitch) {
    std::vector<WidgetValue> out;
    auto number = [&](const std::string& name, const std::string& hex) { out.push_back({name, hex, Decimal(hex)}); };
    auto same = [&](const std::string& name, const std::string& text) { out.push_back({name, text, text}); };
    auto unread = [&](const std::string& name, const std::string& text) { out.push_back({name, text, kNotCompared}); };
    for (const char* s : {"manufacturer", "product", "serial"}) same(s, std::string("Hub ") + s);
    // The family builds hub-controller strings only while one of the three is empty: no serial.
    same("hce_manufacturer", "Ctl maker");
    same("hce_product", "Ctl hub");
    for (const char* s : {"usb3manufacturer", "usb3product", "usb3serial"}) same(s, std::string("SS ") + s);
    number("vid", "1D5C");
    number("pid", "3298");
    number("did", "0123");
    number("usbvcd", "0210");
    number("languageid", "0409");
    for (const char* s : {"manufacturerlen", "productlen", "seriallen"}) unread(s, "0");
    same("hsdisable", "1");
    same("compound", "1");
    // A part without the switch for its controller gets nothing written and reads as off.
    out.push_back({"hceenable", "0", controllerSwitch ? "0" : kNotCompared});
    same("swapupstreamdpdm", "1");
    for (int p = 1; p <= 7; ++p) same("swapport" + std::to_string(p) + "dpdm", p % 2 ? "1" : "0");
    for (int p = 7; p >= 1; --p) same("nrdeviceport" + std::to_string(p), p % 3 == 1 ? "1" : "0");
    same("flexconnect", "1");
    same("hubpower", "1");
    number("maxpowerself", "32");
    number("hubcmaxpowerself", "30");
    number("maxpowerbus", "64");
    number("hubcmaxpowerbus", "60");
    number("hub3maxpowerselfbus", "10");
    number("PHYBOOST", "5");
    number("SQUELCH", "3");
    for (int p = 1; p <= 7; ++p) {
        number("PHYBOOSTdownstreamport" + std::to_string(p), std::to_string(p % 8));
        number("SQUELCHdownstreamport" + std::to_string(p), std::to_string((p + 3) % 8));
    }
    number("upstreamHsRiseFall", "2");
    for (int p = 1; p <= 7; ++p) number("downstreamport" + std::to_string(p) + "HsRiseFall", std::to_string(p % 4));
    for (int p = 1; p <= 7; ++p) same("downstreamBCsettingport" + std::to_string(p), std::to_string(p % 3));
    number("hce_vid", "1D5C");
    number("hce_pid", "6280");
    number("hce_did", "0200");
    number("hce_languageid", "0409");
    for (int p = 1; p <= 7; ++p) unread("enableport" + std::to_string(p), "1");
    for (int p = 1; p <= 7; ++p) number("port" + std::to_string(p) + "mapping", std::to_string(8 - p));
    for (int p = 1; p <= 7; ++p) number("usb3port" + std::to_string(p) + "mapping", std::to_string(p));
    for (int p = 1; p <= 6; ++p) unread("usb3enableport" + std::to_string(p), "1");
    for (int p = 7; p >= 1; --p) same("usb3nrdeviceport" + std::to_string(p), p % 2 ? "0" : "1");
    for (int p = 1; p <= 7; ++p) same("port" + std::to_string(p) + "splitting", p % 3 == 0 ? "1" : "0");
    for (int p = 1; p <= 7; ++p) number("prtpwr" + std::to_string(p) + "usb3split", std::to_string(10 + p));
    same("LoadFlxCfgArea", "1");
    number("pstimeout", "5");
    number("usb3vid", "1D5C");
    number("usb3pid", "3298");
    number("usb3did", "0300");
    number("usb3vcd", "0320");
    same("usb3uuid", "00112233445566778899aabbccddeeff");
    number("usb3languageid", "0409");
    return out;
}

std::string JsonFile(const std::vector<WidgetValue>& values) {
    std::string text = "{\r\n";
    for (size_t i = 0; i < values.size(); ++i)
        text += "\"" + values[i].name + "\": \"" + values[i].value + "\"" + (i + 1 < values.size() ? ",\r\n" : "\r\n");
    return text + "}\r\n";
}

uint32_t OpenQhb3298() {
    L3Services& s = GetL3Services();
    std::vector<std::string> hubs;
    s.get_usb_hubs(hubs);
    for (uint32_t i = 0; i < s.hubCount; ++i)
        if (GetHubInstance()->GetHubRecord(static_cast<uint8_t>(i))->wProductId == 0x3298)
            return s.TlvnUsbOpen(i, true, 0) ? i : kNoHubIndex;
    return kNoHubIndex;
}

// The part as the bench has it, behind the filter driver; or one that can switch its controller on
// (0x4130 bit 0), which comes back over WinUSB once enabled.
struct Part {
    const char* name;
    uint8_t sku;
    uint32_t road;
};
void PrintTo(const Part& p, std::ostream* os) { *os << p.name; }
const Part kParts[] = {{"BehindTheFilter", 0xE0, HUB_CONNECTION_FILTER},
                       {"EnabledOverWinUsb", 0xE1, HUB_CONNECTION_WINUSB}};

class Qhb32xxRoundTrip : public ::testing::TestWithParam<Part> {};

TEST_P(Qhb32xxRoundTrip, EveryWidgetProgrammedAndReadBack) {
    const Part part = GetParam();
    const std::vector<WidgetValue> values = FileValues(part.sku & 0x01);
    Installation inst;
    auto r = RunInInstallation(
        inst,
        [&] {
            WriteText("all.json", JsonFile(values));
            L3Services& s = GetL3Services();
            uint32_t index = OpenQhb3298();
            ASSERT_NE(index, kNoHubIndex);
            ASSERT_EQ(GetHubInstance()->GetHubRecord(static_cast<uint8_t>(index))->dwConnectionKind, part.road);
            // The file holds every name of the family's list that has a register.
            for (std::string_view name : ListUpToEnd(qhb32xx_widgets)) {
                if (!FindWidgetRegister(GetL3Services(), "QHB32XX_" + std::string(name))) continue;
                bool found = false;
                for (const WidgetValue& v : values) found = found || v.name == name;
                EXPECT_TRUE(found) << name;
            }
            const uint16_t blocksBefore = GetOtpBlockCount(static_cast<uint8_t>(index));
            ASSERT_TRUE(s.program_json_file("all.json", index)) << s.GetTlvnUsbLastErr(index);
            EXPECT_EQ(s.m_pBinWriter, nullptr);
            const std::string block = ReadText("bConfig.cfg");
            ASSERT_FALSE(block.empty());

            if (part.road == HUB_CONNECTION_FILTER) {
                EXPECT_NE(GetHubInstance()->GetHubRecord(static_cast<uint8_t>(index))->pVsmAccess, nullptr);
            }
            s.TlvnUsbClose(index);
            // Closed on either road: the filter's access object goes, and so do WinUSB handles.
            const HubRecord* closed = GetHubInstance()->GetHubRecord(static_cast<uint8_t>(index));
            EXPECT_EQ(closed->dwState, HUB_STATE_CLOSED);
            EXPECT_EQ(closed->pVsmAccess, nullptr);
            EXPECT_EQ(closed->hWinUsb, nullptr);
            Sleep(20000);
            index = OpenQhb3298();
            ASSERT_NE(index, kNoHubIndex);
            EXPECT_EQ(GetOtpBlockCount(static_cast<uint8_t>(index)), blocksBefore + 1);
            const auto otp = HubModel(kQhb3298).Otp();
            const Bytes blockBytes(block.begin(), block.end());
            EXPECT_NE(std::search(otp.begin(), otp.end(), blockBytes.begin(), blockBytes.end()), otp.end());

            std::vector<std::string> names;
            for (const WidgetValue& v : values) names.push_back(v.name);
            std::vector<std::string> read;
            EXPECT_TRUE(s.get_widgets_values(read, names, index));
            ASSERT_EQ(read.size(), values.size());
            for (size_t i = 0; i < values.size(); ++i) {
                if (values[i].readBack == kNotCompared) continue;
                EXPECT_EQ(read[i], values[i].readBack) << values[i].name;
            }
            s.release_all_hubs();
        },
        PatchedDefaultBench([&](nlohmann::json& j) {
            // What the hub's firmware lays out: the hub controller's language descriptor, and the USB 3
            // strings "Maker", "Hub", "0001" from 0x4500 with their table.
            PresetRegisters(j, "qhb3298",
                            {{0x4130, {part.sku}},
                             {0x4194, Hex("04 03")},
                             {0x4414, Hex("0C 00 00 01 08 00 0C 01 0A 00 14 01")},
                             {0x444E, {1, 2, 3}},
                             {0x4500, Desc("Maker")},
                             {0x450C, Desc("Hub")},
                             {0x4514, Desc("0001")}});
        }));
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
}

INSTANTIATE_TEST_SUITE_P(Parts, Qhb32xxRoundTrip, ::testing::ValuesIn(kParts), hf2test::CaseName());

}  // namespace
