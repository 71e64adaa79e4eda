// ".json" configurations on the SPI and serial roads: programmed into OTP after the firmware on a
// QHB31XX, converted into its block and merged on a QHB6390, converted and given a serial number.
#include <gtest/gtest.h>

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubservices/spi/SpiProgramming.h"
#include "tests/hubservices/spi/SpiServiceBench.h"
#include "tests/hubservices/strings/StringBench.h"

using namespace hf2test;

namespace {

const char* kJson = "{\n\"product\" : \"Seven Port Hub\"\n}\n";

// Reads the named widgets in the order asked for. It uses EXPECT because a gtest ASSERT cannot
// return from a function with a value; after a failed read the caller still gets the list and its
// own comparison reports the difference.
std::vector<std::string> Read(uint8_t index, const std::vector<std::string>& names) {
    std::vector<std::string> values;
    EXPECT_TRUE(GetL3Services().get_widgets_values(values, names, index));
    return values;
}

TEST(SpiJson, Qhb3198GetsFirmwareOneMoreOtpBlockAndTheWidgets) {
    const Bytes fw = Firmware(0x10000);
    auto run = RunWithLog(
        [&] {
            WriteFile("fw.bin", fw);
            WriteText("w.json", kJson);
            uint8_t index = OpenBenchHub(kQhb3198);
            ASSERT_NE(index, 255);
            // Counted beforehand so that the check holds whatever the presets left in OTP: exactly
            // one entry more, not a fixed total.
            const size_t before = OtpEntries(kQhb3198);
            ASSERT_TRUE(GetL3Services().ProgramSpiWithCfg("fw.bin", "w.json", index, 15000, false));
            EXPECT_EQ(FlashBytes(kQhb3198, 0, fw.size()), fw);
            EXPECT_EQ(OtpEntries(kQhb3198), before + 1);
            // The reset takes the hub off the bus, so the old index must not be used on; the
            // reopened one replaces it, and 255 means no hub was opened.
            index = ReopenAfterReset(kQhb3198, index);
            ASSERT_NE(index, 255);
            EXPECT_TRUE(HubModel(kQhb3198).RunsFromSpi());
            // The widget file names only the product, so "Maker" has to come from what the hub
            // already held. This shows that the new block adds to the old strings without removing
            // them.
            EXPECT_EQ(Read(index, {"manufacturer", "product"}), (std::vector<std::string>{"Maker", "Seven Port Hub"}));
        },
        SpiBench(OldStringPresets(kQhb3198, kHubFamilyQhb31xx)));
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// On a QHB6390 the widget file is turned into its block, which is merged; nothing goes into OTP.
TEST(SpiJson, Qhb6398MergesTheConvertedBlock) {
    auto run = RunWithLog(
        [&] {
            WriteFile("fw.bin", Firmware(0x10000));
            WriteText("w.json", kJson);
            uint8_t index = OpenBenchHub(kQhb6398);
            ASSERT_NE(index, 255);
            ASSERT_TRUE(GetL3Services().ProgramSpiWithCfg("fw.bin", "w.json", index, 15000, false));
            EXPECT_EQ(g_CmdFlags.convertOnly, 0);
            EXPECT_TRUE(AreaBlank(kQhb6398));
            // The operation leaves the converted block in this file. It must not be empty, or the
            // comparison with the flash would compare nothing and pass.
            const Bytes block = ReadFile("bConfig.cfg");
            ASSERT_FALSE(block.empty());
            // The firmware fills 0 to 0xFFFF, the configuration area starts at 0x10000 with its
            // two-byte counter, and the first block therefore lies at 0x10002.
            EXPECT_EQ(FlashBytes(kQhb6398, 0x10002, block.size()), block);
            index = ReopenAfterReset(kQhb6398, index);
            ASSERT_NE(index, 255);
            // OTP was found blank above, so the new product name can only have come from the area
            // merged into the flash.
            EXPECT_EQ(Read(index, {"product"}), std::vector<std::string>{"Seven Port Hub"});
        },
        SpiBench(OldStringPresets(kQhb6398, kHubFamilyQhb6390)));
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// A widget file with a serial number: converted only, then the serial block behind it.
TEST(SpiJson, ProgramFileSerialConvertsAndAddsTheSerial) {
    auto run = RunWithLog(
        [&] {
            WriteText("w.json", kJson);
            uint8_t index = OpenBenchHub(kQhb3198);
            ASSERT_NE(index, 255);
            ASSERT_TRUE(GetL3Services().Program_file_Serial(index, "SN7", "w.json"));
            EXPECT_EQ(g_CmdFlags.convertOnly, 0);
            // Had the conversion also programmed its block, there would be two entries here.
            EXPECT_EQ(OtpEntries(kQhb3198), 1u) << "one block: the configuration and the serial";
            index = ReopenAfterReset(kQhb3198, index);
            ASSERT_NE(index, 255);
            // The single serial argument must show up under both serial widgets, next to the
            // product taken from the file.
            EXPECT_EQ(Read(index, {"product", "serial", "usb3serial"}),
                      (std::vector<std::string>{"Seven Port Hub", "SN7", "SN7"}));
        },
        SpiBench(OldStringPresets(kQhb3198, kHubFamilyQhb31xx)));
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// A conversion that fails leaves convertOnly clear and a reason.
TEST(SpiJson, AFailedConversionClearsConvertOnly) {
    auto run = RunWithLog(
        [&] {
            WriteText("bad.json", "not a widget file\n");
            const uint8_t index = OpenBenchHub(kQhb3198);
            ASSERT_NE(index, 255);
            // The serial number is valid, so only the file can make this fail.
            EXPECT_FALSE(GetL3Services().Program_file_Serial(index, "SN7", "bad.json"));
            EXPECT_NE(GetL3Services().GetTlvnUsbLastErr(index), 0u);
            EXPECT_EQ(g_CmdFlags.convertOnly, 0);
            // The serial is not programmed by itself either: a failed conversion ends the
            // operation before anything reaches OTP.
            EXPECT_TRUE(AreaBlank(kQhb3198));
        },
        SpiBench());
    HF2_EXPECT_CHILD_PASSES(run.child);
}

}  // namespace
