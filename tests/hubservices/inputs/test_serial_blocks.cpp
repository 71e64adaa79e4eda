// Serial-number blocks through Program_file_Serial: per family the configuration's strings kept and
// the serial read back after the reset, the file made in merge mode, empty, missing and oversized
// configurations, a "bConfig.cfg" that cannot be written, refused hubs and a failing builder.
#include <gtest/gtest.h>

#include <filesystem>

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubmodel/HubFamilyTables.h"
#include "src/HF2/hubservices/otp/OtpBinWriter.h"
#include "src/HF2/hubservices/otp/OtpRecordList.h"
#include "src/HF2/hubservices/strings/StringRecords.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/strings/StringBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

const BenchHub kQhb3298Usb{"qhb3298", 0x3298};

Bytes ReadBytes(const std::string& name) {
    const std::string t = ReadText(name);
    return Bytes(t.begin(), t.end());
}

// A configuration block that sets the manufacturer and product strings of every group the family
// has, built on the opened hub.
Bytes StringConfig(uint8_t index, bool usb3) {
    auto records = NewOtpConfigRecordList();
    int count = 0;
    StringSettings hub, u3;
    hub.manufacturer = u3.manufacturer = "Maker";
    hub.product = u3.product = "Seven Port Hub";
    // changed[0] goes with the manufacturer and changed[1] with the product; the serial is left to
    // Program_file_Serial.
    hub.changed[0] = hub.changed[1] = u3.changed[0] = u3.changed[1] = 1;
    EXPECT_TRUE(ServicesHelp::UpdateHubString(records, hub, index, count));
    // The sort and the feed take count - 1 as the last record. With no USB 3 group that is the
    // position UpdateHubString left in count, which is why this step comes before the test of
    // usb3.
    ++count;
    if (usb3) {
        EXPECT_TRUE(ServicesHelp::UpdateUsb3String(records, u3, index, count));
    }
    EXPECT_TRUE(SortOtpConfigRecords(records, 0, count - 1));
    OtpBinWriter writer;
    EXPECT_TRUE(FeedOtpConfigRecords(records, count - 1, writer));
    EXPECT_TRUE(writer.FinishConfigBlock());
    // The bytes are copied because the writer ends with this function. They include the end
    // marker, which the round trip test leaves out when it compares.
    return Bytes(writer.BinConfig(), writer.BinConfig() + writer.DataOffset());
}

// One hub and what its family has: usb3 tells whether the second group of strings is built and
// read back, family selects the presets of the bench.
struct FamilyCase {
    const char* name;
    BenchHub hub;
    bool usb3;
    int family;
};
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }
class SerialRoundTrip : public ::testing::TestWithParam<FamilyCase> {};

// The configuration and the serial block go in as one block; after the reset the configuration's
// strings are there and the serial reads back on every group.
TEST_P(SerialRoundTrip, KeepsTheConfigurationStringsAndReadsBackTheSerial) {
    const FamilyCase c = GetParam();
    auto run = RunWithLog(
        [&] {
            uint8_t index = OpenBenchHub(c.hub);
            ASSERT_NE(index, 255);
            const Bytes config = StringConfig(index, c.usb3);
            WriteBlockFile("strings.cfg", config);
            ASSERT_TRUE(GetL3Services().Program_file_Serial(index, "SN1", "strings.cfg"));
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index), 0u);
            // The four flags must be clear after the call; or-ed together they are 0 only when
            // each one is 0.
            EXPECT_EQ(g_KeepManufacturer | g_KeepProduct | g_KeepUsb3Manufacturer | g_KeepUsb3Product, 0);
            const Bytes file = ReadBytes("bConfig.cfg");
            // The size is tested first, since the next check takes config.size() - 1 bytes from
            // the front of the file.
            ASSERT_GT(file.size(), config.size());
            EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<long>(config.size()) - 1),
                      Bytes(config.begin(), config.end() - 1))
                << "the old block without its end marker comes first";

            // The index from before the reset is replaced by the one the hub has afterwards; the
            // calls below must use the new one.
            index = ReopenAfterReset(c.hub, index);
            ASSERT_NE(index, 255);
            std::vector<std::string> names{"manufacturer", "product", "serial"};
            // The values come back in the order of names, so the expected list below grows in the
            // same way.
            if (c.usb3) names.insert(names.end(), {"usb3manufacturer", "usb3product", "usb3serial"});
            std::vector<std::string> values;
            ASSERT_TRUE(GetL3Services().get_widgets_values(values, names, index));
            std::vector<std::string> expected{"Maker", "Seven Port Hub", "SN1"};
            if (c.usb3) expected.insert(expected.end(), {"Maker", "Seven Port Hub", "SN1"});
            EXPECT_EQ(values, expected);
        },
        OtpBench(OldStringPresets(c.hub, c.family)));
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, " - otp config block programmed successfully\n")) << run.log;
}

INSTANTIATE_TEST_SUITE_P(
    Families, SerialRoundTrip,
    ::testing::Values(FamilyCase{.name = "Qhb6398", .hub = kQhb6398, .usb3 = false, .family = kHubFamilyQhb6390},
                      FamilyCase{.name = "Qhb3198", .hub = kQhb3198, .usb3 = true, .family = kHubFamilyQhb31xx},
                      FamilyCase{.name = "Qhb3298", .hub = kQhb3298Usb, .usb3 = true, .family = kHubFamilyQhb32xx}),
    hf2test::CaseName());

// In merge mode only "bConfig.cfg" is made: the old block without its end marker, then one block
// with the serial string and, on a QHB6390, the language ID 0x0409. The OTP area is not touched.
TEST(SerialBlock, MergeModeWritesTheFileOnly) {
    auto run = RunWithLog(
        [&] {
            const uint8_t index = OpenBenchHub(kQhb6398);
            ASSERT_NE(index, 255);
            WriteBlockFile("old.cfg", WorkedBlock());
            // With this flag the call ends after writing the file: the area must stay blank and
            // the log must not say "programmed".
            g_CmdFlags.mergeIntoSpiImage = 1;
            ASSERT_TRUE(GetL3Services().Program_file_Serial(index, "AB", "old.cfg"));
            EXPECT_TRUE(AreaBlank(kQhb6398));
            const Bytes file = ReadBytes("bConfig.cfg");
            const Bytes old = WorkedBlock();
            ASSERT_GT(file.size(), old.size());
            EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<long>(old.size()) - 1),
                      Bytes(old.begin(), old.end() - 1));
            // Decoding starts at old.size() - 1, where the old end marker stood and the new block
            // begins.
            const std::vector<Edit> edits = Decode(Bytes(file.begin() + static_cast<long>(old.size()) - 1, file.end()));
            const auto lang = FindWidgetRegister(GetL3Services(), "QHB6390_languageid");
            ASSERT_TRUE(lang.has_value());
            auto has = [&](uint16_t at, int mode, uint8_t v) {
                return std::find(edits.begin(), edits.end(), Edit{at, mode, v}) != edits.end();
            };
            // The high byte of 0x0409 goes to the register's own address and the low byte to the
            // next one.
            EXPECT_TRUE(has(lang->address, 0, 0x04) && has(static_cast<uint16_t>(lang->address + 1), 0, 0x09));
            bool serial = false;
            // Looks for "AB" as two-byte characters, low byte first: 'A', 0, 'B', 0. The fourth
            // edit must lie three addresses above the first, which ties the bytes together as one
            // string. With fewer than four edits the loop does not start and the check after it
            // fails.
            for (size_t i = 0; i + 3 < edits.size(); ++i)
                serial |= edits[i].value == 'A' && edits[i + 1].value == 0 && edits[i + 2].value == 'B' &&
                          edits[i + 3].value == 0 && edits[i + 3].address == edits[i].address + 3;
            EXPECT_TRUE(serial);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, " - CreateOtpBinFile   created the file bConfig.cfg\n")) << run.log;
    EXPECT_FALSE(Contains(run.log, "programmed")) << run.log;
}

struct InputCase {
    const char* name;
    BenchHub hub;
    long size;  // of the configuration file; -1 none
    bool ok;
    uint32_t code;
};
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }
class SerialInput : public ::testing::TestWithParam<InputCase> {};

// An empty file is refused with 8 and one that leaves no room with 0x3000, neither touching the
// hub; without a file the block stands alone.
TEST_P(SerialInput, IsTestedBeforeAnythingIsProgrammed) {
    const InputCase c = GetParam();
    auto run = RunWithLog(
        [&] {
            const uint8_t index = OpenBenchHub(c.hub);
            ASSERT_NE(index, 255);
            // The file holds zero bytes, as many as the case asks for; for -1 nothing is written
            // and the name leads to no file.
            if (c.size >= 0) WriteBlockFile("in.cfg", Bytes(static_cast<size_t>(c.size), 0x00));
            EXPECT_EQ(GetL3Services().Program_file_Serial(index, "SN1", "in.cfg"), c.ok);
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index), c.code);
            // A refused block leaves the OTP area blank and an accepted one does not, so one
            // comparison serves both; the file test below works the same way.
            EXPECT_EQ(AreaBlank(c.hub), !c.ok);
            EXPECT_EQ(Exists("bConfig.cfg"), c.ok);
            if (c.ok) {
                const Bytes file = ReadBytes("bConfig.cfg");
                EXPECT_FALSE(Decode(file).empty()) << "one block alone";
            }
            EXPECT_EQ(g_KeepManufacturer | g_KeepProduct | g_KeepUsb3Manufacturer | g_KeepUsb3Product, 0);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(run.child);
    if (c.code == 8) {
        EXPECT_TRUE(Contains(run.log, " - Config File is Empty...!\n")) << run.log;
    }
}

// 2049 and 8193 bytes are refused for their hubs, and so are 8190: there the file alone is
// smaller, but the serial block has to fit behind it. A missing file is no error, while an empty
// one is.
INSTANTIATE_TEST_SUITE_P(
    SerialBlock, SerialInput,
    ::testing::Values(InputCase{.name = "EmptyQhb6398", .hub = kQhb6398, .size = 0, .ok = false, .code = 8},
                      InputCase{.name = "EmptyQhb3198", .hub = kQhb3198, .size = 0, .ok = false, .code = 8},
                      InputCase{.name = "MissingQhb6398", .hub = kQhb6398, .size = -1, .ok = true, .code = 0},
                      InputCase{.name = "MissingQhb3198", .hub = kQhb3198, .size = -1, .ok = true, .code = 0},
                      InputCase{.name = "TooLargeQhb6398", .hub = kQhb6398, .size = 2049, .ok = false, .code = 0x3000},
                      InputCase{.name = "TooLargeQhb3198", .hub = kQhb3198, .size = 8193, .ok = false, .code = 0x3000},
                      InputCase{
                          .name = "NoRoomLeftQhb3198", .hub = kQhb3198, .size = 8190, .ok = false, .code = 0x3000}),
    hf2test::CaseName());

// "bConfig.cfg" cannot be written (a folder of that name): the block is programmed from memory and
// the hub reset as after a file; the result is the programming's.
TEST(SerialBlock, AnUnwritableFileIsProgrammedFromMemory) {
    for (const BenchHub& h : {kQhb6398, kQhb3198}) {
        // Each hub has a child of its own, so the folder, the log and the count of resets start
        // afresh.
        auto run = RunWithLog(
            [&] {
                const uint8_t index = OpenBenchHub(h);
                ASSERT_NE(index, 255);
                std::filesystem::create_directory("bConfig.cfg");
                WriteBlockFile("old.cfg", WorkedBlock());
                EXPECT_TRUE(GetL3Services().Program_file_Serial(index, "SN1", "old.cfg"));
                EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index), 0u);
                EXPECT_FALSE(AreaBlank(h));
                // Exactly one reset: the way through memory must not leave it out or add a second.
                EXPECT_EQ(HubModel(h).Resets(), 1);
            },
            OtpBench());
        HF2_EXPECT_CHILD_PASSES(run.child) << h.model;
        EXPECT_TRUE(Contains(run.log, " - Continue to program with internal buffer\n")) << run.log;
    }
}

// Refused before anything is read or converted: a family without a serial block, a closed hub.
TEST(SerialBlock, RefusesOtherFamiliesAndClosedHubsBeforeConverting) {
    auto run = RunWithLog(
        [&] {
            auto& s = GetL3Services();
            const uint8_t index = OpenBenchHub(kQhb3198);
            ASSERT_NE(index, 255);
            // The file is one that could be converted, so the checks on the log, the block file
            // and convertOnly show that the refusal came before.
            WriteText("w.json", "{\n\"serial\" : \"1\"\n}\n");
            HubRecord& r = *GetHubInstance()->GetHubRecord(index);
            for (const uint32_t family : {uint32_t{HUB_FAMILY_QHB3391}, uint32_t{HUB_FAMILY_NONE}}) {
                // The record of the opened hub is given another family, which changes what the
                // call sees without another device.
                r.dwFamily = family;
                EXPECT_FALSE(s.Program_file_Serial(index, "SN1", "w.json"));
                EXPECT_EQ(s.GetTlvnUsbLastErr(index), 0xFFFFu);
            }
            // The right family is put back, so that the next refusal can come from the closed hub
            // alone; it gives 3 instead of 0xFFFF.
            r.dwFamily = HUB_FAMILY_QHB31XX;
            s.TlvnUsbClose(index);
            EXPECT_FALSE(s.Program_file_Serial(index, "SN1", "w.json"));
            EXPECT_EQ(s.GetTlvnUsbLastErr(index), 3u);
            EXPECT_FALSE(s.Program_file_Serial(kNoHubIndex, "SN1", "w.json"));
            EXPECT_FALSE(Exists("bConfig.cfg"));
            EXPECT_EQ(g_CmdFlags.convertOnly, 0);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, " - Program_file_Serial : hub_id 1 is Invalid hub Family 2\n")) << run.log;
    EXPECT_TRUE(Contains(run.log, " - Program_file_serial failed: Device was not opened\n")) << run.log;
    EXPECT_FALSE(Contains(run.log, "program_json_file")) << run.log;
}

// Only the exact extension "json" is converted: "X.JSON" is taken as a block file.
TEST(SerialBlock, AnUpperCaseJsonExtensionIsABlockFile) {
    auto run = RunWithLog(
        [&] {
            const uint8_t index = OpenBenchHub(kQhb6398);
            ASSERT_NE(index, 255);
            // The content is a block and not JSON text; taken as JSON it could not give the old
            // bytes found below.
            WriteBlockFile("X.JSON", WorkedBlock());
            // Merge mode leaves the result in the file, which is enough to see the old block in
            // front.
            g_CmdFlags.mergeIntoSpiImage = 1;
            ASSERT_TRUE(GetL3Services().Program_file_Serial(index, "SN1", "X.JSON"));
            const Bytes file = ReadBytes("bConfig.cfg"), old = WorkedBlock();
            ASSERT_GT(file.size(), old.size());
            EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<long>(old.size()) - 1),
                      Bytes(old.begin(), old.end() - 1));
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_FALSE(Contains(run.log, "program_json_file")) << run.log;
}

// A string builder whose register read fails stops the block: nothing is written or programmed.
TEST(SerialBlock, AFailingBuilderStopsTheBlock) {
    auto run = RunWithLog(
        [&] {
            const uint8_t index = OpenBenchHub(kQhb3198);
            ASSERT_NE(index, 255);
            // Merge mode keeps the trial runs from programming the hub, so a later run meets it in
            // the same state.
            g_CmdFlags.mergeIntoSpiImage = 1;
            // A first run with no fault shows which registers are read while the block is built.
            // The address of the last read is then made to fail, and the call after that must
            // stop.
            const auto body = [&] { GetL3Services().Program_file_Serial(index, "SN1", "none.cfg"); };
            // Marks the end of the transcript, so that the reads made while opening the hub are
            // not counted.
            const size_t mark = sim::Current().transcript.lines.size();
            body();
            const std::vector<uint16_t> reads = XdataReadsSince(kQhb3198, mark);
            // Without this test back() would be called on an empty list.
            ASSERT_FALSE(reads.empty());
            std::remove("bConfig.cfg");
            ASSERT_TRUE(FailFirstReadAt(kQhb3198, reads.back(), body));
            // The runs before may have left the file. It is removed again, so that the last check
            // for it speaks of the failing call alone.
            std::remove("bConfig.cfg");
            EXPECT_FALSE(GetL3Services().Program_file_Serial(index, "SN1", "none.cfg"));
            EXPECT_NE(GetL3Services().GetTlvnUsbLastErr(index), 0u);
            EXPECT_FALSE(Exists("bConfig.cfg"));
            EXPECT_EQ(g_KeepManufacturer | g_KeepProduct | g_KeepUsb3Manufacturer | g_KeepUsb3Product, 0);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(run.child);
}

}  // namespace
