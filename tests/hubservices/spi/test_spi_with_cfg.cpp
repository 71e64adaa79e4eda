// Firmware with a configuration: on a QHB6390 the block merged into the flash's configuration area
// (bytes exact, from the flash's area or from an empty one, every firmware byte kept), on the other
// families programmed into OTP after the firmware on the hub found by its port chain; and with a
// serial number on top.
#include <gtest/gtest.h>

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubservices/spi/SpiProgramming.h"
#include "tests/hubservices/spi/SpiServiceBench.h"
#include "tests/hubservices/strings/StringBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

uint8_t Xor(const Bytes& b) {
    uint8_t x = 0;
    for (uint8_t v : b) x ^= v;
    return x;
}

// Blocks of the tagged directory of an 8192-byte OTP area.

sim::usb::NodeId FoundHubNode(const BenchHub& h) {
    const auto& t = sim::Current().usb;
    for (sim::usb::NodeId n = 1; n <= t.Size(); ++n)
        if (t.At(n).IsHub() && t.At(n).model == h.model) return n;
    return 0;
}

struct MergeCase {
    const char* name;
    BenchHub hub;
    size_t firmware;
    bool erase;
    bool areaInFlash;  // the flash holds an area with one 10-byte block beforehand
    Bytes area;        // expected area: counter, blocks, entries (the rest 0xFF)
};
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

const Bytes kOldBlock = Hex("80 30 00 02 11 22 FF 00 00 00");  // ten bytes, as a block was left
const Bytes kNewBlock = Encode({{0x3000, 0, 0x12}, {0x3001, 0, 0x34}});

Bytes Area(std::initializer_list<std::pair<uint16_t, Bytes>> parts) {
    Bytes a(0x800, 0xFF);
    for (const auto& [at, bytes] : parts) std::copy(bytes.begin(), bytes.end(), a.begin() + at);
    return a;
}
Bytes Entry(const Bytes& block, uint16_t offset) {
    return {'I',
            'D',
            'X',
            Xor(block),
            static_cast<uint8_t>(offset >> 8),
            static_cast<uint8_t>(offset),
            0x00,
            static_cast<uint8_t>(block.size())};
}

const MergeCase kMerges[] = {
    {.name = "ShortFirmwareBlankFlash",
     .hub = kQhb6398,
     .firmware = 0x8000,
     .erase = false,
     .areaInFlash = false,
     .area = Area({{0, Hex("FF FE")}, {2, kNewBlock}, {2040, Entry(kNewBlock, 2)}})},
    {.name = "LongFirmwareAreaKept",
     .hub = kQhb6398,
     .firmware = 0x18000,
     .erase = false,
     .areaInFlash = true,
     .area = Area({{0, Hex("FF FC")},
                   {2, kOldBlock},
                   {12, kNewBlock},
                   {2040, Entry(kOldBlock, 2)},
                   {2032, Entry(kNewBlock, 12)}})},
    {.name = "EraseStartsAnew",
     .hub = kQhb6398,
     .firmware = 0x18000,
     .erase = true,
     .areaInFlash = true,
     .area = Area({{0, Hex("FF FE")}, {2, kNewBlock}, {2040, Entry(kNewBlock, 2)}})},
    {.name = "FiveByteEntries",
     .hub = kQhb6396,
     .firmware = 0x8000,
     .erase = true,
     .areaInFlash = false,
     .area = Area({{0, Hex("FF FE")},
                   {2, kNewBlock},
                   {2043, Bytes{Xor(kNewBlock), 0x00, 0x02, 0x00, static_cast<uint8_t>(kNewBlock.size())}}})},
};

class MergeIntoFlash : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeIntoFlash, LeavesTheFirmwareAndTheAreaExactly) {
    const MergeCase c = GetParam();
    const Bytes fw = Firmware(c.firmware);
    Bytes flash(c.hub.model == std::string("qhb6398") || c.hub.model == std::string("qhb6396") ? kFlash512K : 0, 0xFF);
    if (c.areaInFlash) {
        const Bytes old = AreaWithBlock(kOldBlock);
        std::copy(old.begin(), old.end(), flash.begin() + 0x10000);
    }
    auto run = RunWithLog(
        [&] {
            WriteFile("fw.bin", fw);
            WriteFile("x.cfg", kNewBlock);
            const uint8_t index = OpenBenchHub(c.hub);
            ASSERT_NE(index, 255);
            uint32_t final = 99;
            ASSERT_TRUE(GetL3Services().ProgramSpiWithCfg("fw.bin", "x.cfg", index, 15000, c.erase, &final));
            EXPECT_EQ(final, index);
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index), 0u);
            EXPECT_EQ(g_CmdFlags.mergeIntoSpiImage, 0);
            EXPECT_FALSE(Exists("bMergeFile.bin"));
            EXPECT_EQ(FlashBytes(c.hub, 0, std::min<size_t>(fw.size(), 0x10000)),
                      Bytes(fw.begin(), fw.begin() + std::min<size_t>(fw.size(), 0x10000)));
            if (fw.size() < 0x10000) {
                EXPECT_EQ(FlashBytes(c.hub, fw.size(), 0x10000 - fw.size()), Bytes(0x10000 - fw.size(), 0xCC));
            } else {
                EXPECT_EQ(FlashBytes(c.hub, 0x10800, fw.size() - 0x10800), Bytes(fw.size() - 0x10800, 0xFF))
                    << "exactly the firmware and its area, 67,584 bytes, are written";
            }
            EXPECT_EQ(ToHex(FlashBytes(c.hub, 0x10000, 0x800)), ToHex(c.area));
            EXPECT_EQ(HubModel(c.hub).Resets(), 1);
        },
        SpiBench({},
                 flash.empty() ? std::map<std::string, Bytes>{} : std::map<std::string, Bytes>{{c.hub.model, flash}}));
    HF2_EXPECT_CHILD_PASSES(run.child);
}

INSTANTIATE_TEST_SUITE_P(ProgramSpiWithCfg, MergeIntoFlash, ::testing::ValuesIn(kMerges), hf2test::CaseName());

// The area takes blocks of up to 2037 bytes (one byte stays free before the entry); a larger one is
// refused with 0x3000 before anything is written to the flash, as is a file larger than the area.
TEST(ProgramSpiWithCfg, ABlockWithoutRoomIsRefusedWith0x3000) {
    auto run = RunWithLog(
        [&] {
            WriteFile("fw.bin", Firmware(0x8000));
            uint8_t index = OpenBenchHub(kQhb6398);
            ASSERT_NE(index, 255);
            auto& s = GetL3Services();
            for (const size_t size : {size_t{2038}, size_t{0x801}}) {
                WriteFile("big.cfg", Bytes(size, 0x11));
                const size_t mark = Mark();
                EXPECT_FALSE(s.ProgramSpiWithCfg("fw.bin", "big.cfg", index, 15000, true)) << size;
                EXPECT_EQ(s.GetTlvnUsbLastErr(index), 0x3000u) << size;
                EXPECT_EQ(RequestsSince(kQhb6398, "41 60", mark), 0u) << size;
                EXPECT_EQ(g_CmdFlags.mergeIntoSpiImage, 0);
            }
            WriteFile("fits.cfg", Bytes(2037, 0x11));
            EXPECT_TRUE(s.ProgramSpiWithCfg("fw.bin", "fits.cfg", index, 15000, true));
            EXPECT_EQ(FlashBytes(kQhb6398, 0x10000 + 2037 + 2, 1), Hex("FF"));
        },
        SpiBench());
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// The area cannot be read from the flash: the read's code, and the flash is not written.
TEST(ProgramSpiWithCfg, AFailedAreaReadStopsBeforeTheWriter) {
    auto run = RunWithLog(
        [&] {
            WriteFile("fw.bin", Firmware(0x8000));
            WriteFile("x.cfg", kNewBlock);
            const uint8_t index = OpenBenchHub(kQhb6398);
            ASSERT_NE(index, 255);
            sim::Current().faults.Add(sim::FailCall("ctl:60@qhb6398"));
            EXPECT_FALSE(GetL3Services().ProgramSpiWithCfg("fw.bin", "x.cfg", index, 15000, false));
            EXPECT_NE(GetL3Services().GetTlvnUsbLastErr(index), 0u);
            EXPECT_EQ(FlashBytes(kQhb6398, 0, 4), Hex("FF FF FF FF"));
            EXPECT_EQ(g_CmdFlags.mergeIntoSpiImage, 0);
        },
        SpiBench());
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, " - Read Failed SPI Configuration Memory \n")) << run.log;
    EXPECT_TRUE(Contains(run.log, " - Failed to Merge File\n")) << run.log;
}

// QHB31XX: the firmware, then bit 2 of 0x411D cleared and the block programmed into OTP on the hub
// found again by its port chain, here one index lower after the erase of a hub running from its
// flash; a configuration of another type programs the firmware and fails.
TEST(ProgramSpiWithCfg, OtherFamiliesProgramTheBlockIntoOtpOnTheHubFoundAgain) {
    const Bytes fw = Firmware(0x10000);
    auto run = RunWithLog(
        [&] {
            WriteFile("fw.bin", fw);
            WriteFile("x.cfg", WorkedBlock());
            WriteFile("x.bin", WorkedBlock());
            const uint8_t index = OpenBenchHub(kQhb3198);
            ASSERT_EQ(index, 1);
            ASSERT_TRUE(HubModel(kQhb3198).RunsFromSpi());
            const sim::usb::NodeId other = FoundHubNode(kQhb6398);
            sim::Current().clock.Schedule(100, [other] { sim::Current().usb.Unplug(other); });
            const size_t mark = Mark();
            uint32_t final = 99;
            ASSERT_TRUE(GetL3Services().ProgramSpiWithCfg("fw.bin", "x.cfg", index, 15000, false, &final));
            ASSERT_EQ(final, 0u);
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(final), 0u);
            EXPECT_EQ(FlashBytes(kQhb3198, 0, fw.size()), fw);
            EXPECT_EQ(OtpEntries(kQhb3198), 1u);
            EXPECT_EQ(RequestsSince(kQhb3198, "41 03 1D 41 00 00 01 00", mark), 1u);
            EXPECT_EQ(HubModel(kQhb3198).Xdata()[0x411D] & 0x04, 0);
            const uint8_t flags = GetHubInstance()->GetHubRecord(0)->abHubInfo[5];

            uint8_t again = ReopenAfterReset(kQhb3198, 0);
            ASSERT_NE(again, 255);
            EXPECT_FALSE(GetL3Services().ProgramSpiWithCfg("fw.bin", "x.bin", again, 15000, false, &final));
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(final), 0xFFFFu);
            EXPECT_EQ(OtpEntries(kQhb3198), 1u);
            EXPECT_EQ(GetHubInstance()->GetHubRecord(static_cast<uint8_t>(final))->abHubInfo[5], flags)
                << "the flags byte is put back";
        },
        SpiBench({}, {{"qhb3198", FlashWith(kFlash256K, Firmware(0x10000, 7))}}));
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log,
                         " - Configuration Programming failed.Input File type is not supported. Supported "
                         "File type is either .cfg or .json\n"))
        << run.log;
}

// Firmware, a configuration and a serial number into a QHB6398: the image and, at 0x10000, the
// counter, the block with its serial edits and its entry; after the reset the hub runs from the
// flash and reads the serial. Again on the hub now running from its flash: the signature is
// erased, the area read back from the flash and a second block appended.
TEST(ProgramSpi, PutsFirmwareConfigurationAndSerialIntoTheFlash) {
    const Bytes fw = Firmware(0x10000);
    const Bytes config = Encode({{0x3008, 1, 0x01}});
    auto run = RunWithLog(
        [&] {
            WriteFile("fw.bin", fw);
            WriteFile("x.cfg", config);
            auto& s = GetL3Services();
            uint8_t index = OpenBenchHub(kQhb6398);
            ASSERT_NE(index, 255);
            Bytes blocks;
            for (const char* serial : {"SN1", "SN22"}) {
                uint32_t final = 99;
                ASSERT_TRUE(s.ProgramSpi(index, 15000, false, "fw.bin", "x.cfg", serial, &final)) << serial;
                ASSERT_EQ(final, index);
                EXPECT_EQ(g_CmdFlags.mergeIntoSpiImage, 0);
                EXPECT_FALSE(Exists("bMergeFile.bin"));
                EXPECT_TRUE(AreaBlank(kQhb6398)) << "nothing goes into OTP";
                const Bytes block = ReadFile("bConfig.cfg");
                const auto at = static_cast<uint16_t>(2 + blocks.size());
                const uint16_t entry = blocks.empty() ? 2040 : 2032;
                blocks.insert(blocks.end(), block.begin(), block.end());
                EXPECT_EQ(FlashBytes(kQhb6398, 0, fw.size()), fw);
                EXPECT_EQ(FlashBytes(kQhb6398, 0x10000, 2),
                          blocks.size() == block.size() ? Hex("FF FE") : Hex("FF FC"));
                EXPECT_EQ(FlashBytes(kQhb6398, 0x10002, blocks.size()), blocks);
                EXPECT_EQ(ToHex(FlashBytes(kQhb6398, 0x10000 + entry, 8)),
                          ToHex({'I', 'D', 'X', Xor(block), static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at),
                                 static_cast<uint8_t>(block.size() >> 8), static_cast<uint8_t>(block.size())}));

                index = ReopenAfterReset(kQhb6398, index);
                ASSERT_NE(index, 255);
                EXPECT_TRUE(HubModel(kQhb6398).RunsFromSpi());
                std::vector<std::string> values;
                ASSERT_TRUE(s.get_widgets_values(values, {"serial"}, index));
                EXPECT_EQ(values, std::vector<std::string>{serial});
            }
        },
        SpiBench(OldStringPresets(kQhb6398, kHubFamilyQhb6390)));
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, " - Given Firmware File, Config File and Serial Number programmed successfully\n"))
        << run.log;
    EXPECT_TRUE(Contains(run.log, " - Code is running from SPI\n")) << run.log;
}

}  // namespace
