// "/parse" output of block files and area dumps, byte for byte, with and without the console.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubservices/otp/OtpArea.h"
#include "src/HF2/main/OtpDump.h"
#include "tests/hubservices/BlockCodec.h"
#include "tests/support/TestSupport.h"

using namespace hf2test;

namespace {

// An area image: the blocks from offset 2, their entries from the top down.
Bytes AreaImage(size_t size, const std::vector<Bytes>& blocks) {
    Bytes image(size, 0);
    size_t at = 2, slot = size - 8;
    for (const Bytes& b : blocks) {
        std::copy(b.begin(), b.end(), image.begin() + at);
        uint8_t x = 0;
        for (uint8_t v : b) x ^= v;
        const ConfigRecordIndexEntry e =
            ConfigRecordIndexEntry::Make(x, static_cast<uint16_t>(at), static_cast<uint16_t>(b.size()));
        std::memcpy(image.data() + slot, &e, 8);
        at += b.size();
        slot -= 8;
    }
    return image;
}

Bytes Run(size_t n, const char* head = "80 30 00") {
    Bytes b = Hex(head);
    b.push_back(static_cast<uint8_t>(n));
    for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i));
    b.push_back(0xFF);
    return b;
}

const Bytes kFirst = Hex("80 30 00 02 24 04 FF");
const Bytes kSecond = Hex("80 41 00 FE 01 01 80 FE 02 01 01 FF");

struct DumpCase {
    const char* name;
    Bytes file;  // empty: no file
    bool ok;
    std::string console;  // the whole standard output
    std::string silent;   // under "/s0"
};
void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.name; }

Bytes Broken(Bytes image) {
    image[2 + 3] ^= 0x01;  // a byte of the first block
    return image;
}
Bytes EntryBeyond(Bytes image) {
    image[2040 + 4] = 0x07;  // the first entry's offset: 0x07FC + 7 passes 2048
    image[2040 + 5] = 0xFC;
    return image;
}

const std::string kHeader = "OTP Configuration (Read from Device)\n";
const std::string kGenerated = "OTP Configuration (OTPGen created)\nRecord 1\n";

const DumpCase kDumps[] = {
    {"BlockFile", kFirst, true, kGenerated + "\n0x3000 [LEN:2] = 0x24 0x04 \n", "0x24 0x04 \n"},
    {"AreaOf2048WithTwoRecords", AreaImage(2048, {kFirst, kSecond}), true,
     kHeader + "\nRecord 0\n0x3000 [LEN:2] = 0x24 0x04 \n\nRecord 1\n0x4100 [LEN:1] |= 0x80 \n\n0x4101 [LEN:1] &= "
               "~0x01 \n",
     "0x24 0x04 \n0x80 \n0x01 \n"},
    {"AreaOf8192", AreaImage(8192, {kSecond}), true,
     kHeader + "\nRecord 0\n0x4100 [LEN:1] |= 0x80 \n\n0x4101 [LEN:1] &= ~0x01 \n", "0x80 \n0x01 \n"},
    {"CorruptFirstRecord", Broken(AreaImage(2048, {kFirst, kSecond})), true,
     kHeader + "Record 0 : Checksum Invalid\n\nRecord 1\n0x4100 [LEN:1] |= 0x80 \n\n0x4101 [LEN:1] &= ~0x01 \n",
     "0x80 \n0x01 \n"},
    {"NoRecord", AreaImage(2048, {}), true, kHeader, ""},
    {"RunOf20BreaksAfter16", Run(20), true,
     kGenerated +
         "\n0x3000 [LEN:20] = \r\n0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 0x0A 0x0B 0x0C 0x0D 0x0E 0x0F "
         "\r\n0x10 0x11 0x12 0x13 \n",
     "\r\n0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 0x0A 0x0B 0x0C 0x0D 0x0E 0x0F \r\n0x10 0x11 0x12 0x13 \n"},
    {"RunOf16StaysOnItsLine", Run(16), true,
     kGenerated + "\n0x3000 [LEN:16] = 0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 0x0A 0x0B 0x0C 0x0D 0x0E "
                  "0x0F \r\n\n",
     "0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 0x0A 0x0B 0x0C 0x0D 0x0E 0x0F \r\n\n"},
    {"CodeAddressAndSkip", Hex("FE 03 12 34 05 83 01 AA FF"), true,
     kGenerated + "\nCode Address = 0x1234, Flags = 05\n\n0x3003 [LEN:1] = 0xAA \n", "0xAA \n"},
    {"UnknownModePrintsNoOperator", Hex("FE 07 01 AA FF"), true, kGenerated + "\n0x3000 [LEN:1]0xAA \n", "0xAA \n"},
    {"EntryBeyondTheImage", EntryBeyond(AreaImage(2048, {kFirst})), true,
     kHeader + "Record 0 : Offset and length beyond the image\n", ""},
    {"BlockWithoutEndMarker", Hex("80 30 00 01 24"), true,
     kGenerated + "\n0x3000 [LEN:1] = 0x24 \n\nRecord has no end marker\n", "0x24 \n"},
    {"RecordEndsInsideARun", AreaImage(2048, {Hex("80 30 00 05 01 02")}), true,
     kHeader + "\nRecord 0\nRecord truncated: its last entry runs beyond the data\n", ""},
    {"Missing", {}, false, "Could not Read Input file\n", ""},
    {"Empty", Bytes{}, false, "", ""},
    {"AboveTheAreaSize", AreaImage(8193, {}), false, "Invalid file size\n", ""},
};

class DumpFile : public ::testing::TestWithParam<DumpCase> {};

void RunDump(const DumpCase& c, bool silent, const std::string& expected) {
    TempDir d;
    const bool missing = std::string(c.name) == "Missing";
    if (!missing) WriteText(d.File("otp.dump"), std::string(c.file.begin(), c.file.end()));
    const ChildResult r = RunInChild(
        [&] {
            g_CmdFlags.consoleSilent = silent ? 1 : 0;
            EXPECT_EQ(DumpOtpFile("otp.dump"), c.ok);
        },
        d.path());
    HF2_EXPECT_CHILD_PASSES(r);
    EXPECT_EQ(r.out, expected);
}

TEST_P(DumpFile, PrintsEveryRecord) {
    const DumpCase c = GetParam();
    RunDump(c, false, std::string(c.name) == "Empty" ? "Could not Read Input file\n" : c.console);
}

TEST_P(DumpFile, UnderS0OnlyTheDataBytes) {
    const DumpCase c = GetParam();
    RunDump(c, true, c.silent);
}

INSTANTIATE_TEST_SUITE_P(OtpDump, DumpFile, ::testing::ValuesIn(kDumps),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
