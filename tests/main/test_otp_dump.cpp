// "/parse" output of block files and area dumps, byte for byte, with and without the console.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubservices/otp/OtpArea.h"
#include "src/HF2/main/OtpDump.h"
#include "tests/hubservices/BlockCodec.h"
#include "tests/support/Checks.h"
#include "tests/support/TestSupport.h"

using namespace hf2test;

namespace {

// An area image: the blocks from offset 2, their entries from the top down.
Bytes AreaImage(size_t size, const std::vector<Bytes>& blocks) {
    // Bytes that no block or entry covers stay zero. In an image of 2048 holding `kFirst` (7
    // bytes) and then `kSecond`, the blocks start at 2 and 9 and their entries at 2040 and 2032.
    // Callers pick sizes that keep the two ends from meeting.
    Bytes image(size, 0);
    size_t at = 2, slot = size - 8;
    for (const Bytes& b : blocks) {
        std::copy(b.begin(), b.end(), image.begin() + at);
        // The entry carries the XOR of all the block's bytes, the end marker included; for
        // `kFirst` that is 0x6D. A block changed afterwards no longer agrees with its entry, which
        // is what `Broken` relies on.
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

// One run of `n` data bytes counting up from 0, behind `head` and a length byte and closed by
// 0xFF. The length takes a single byte, so `n` must not pass 255.
Bytes Run(size_t n, const char* head = "80 30 00") {
    Bytes b = Hex(head);
    b.push_back(static_cast<uint8_t>(n));
    for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i));
    b.push_back(0xFF);
    return b;
}

// 80 30 00 sets the address 0x3000, 02 is the run's length, 24 04 its data and FF the end.
const Bytes kFirst = Hex("80 30 00 02 24 04 FF");
// FE 01 makes the next run an OR and FE 02 an AND with the complement. The address moves on with
// the data, so the second run lands on 0x4101 without an address of its own.
const Bytes kSecond = Hex("80 41 00 FE 01 01 80 FE 02 01 01 FF");

struct DumpCase {
    const char* name;
    Bytes file;  // empty: no file
    bool ok;
    std::string console;  // the whole standard output
    std::string silent;   // under "/s0"
};
// GoogleTest finds this overload by the argument's type and names a failing case with it.
void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.name; }

Bytes Broken(Bytes image) {
    // Offset 3 of the block is its run length, which goes from 2 to 3 here while the entry keeps
    // the old checksum. The image is taken by value, so the caller's copy is unchanged.
    image[2 + 3] ^= 0x01;  // a byte of the first block
    return image;
}
Bytes EntryBeyond(Bytes image) {
    // The entry holds its offset high byte first. 0x07FC is 2044, and 7 bytes from there end at
    // 2051. The index 2040 is the first entry only in an image of 2048 bytes.
    image[2040 + 4] = 0x07;  // the first entry's offset: 0x07FC + 7 passes 2048
    image[2040 + 5] = 0xFC;
    return image;
}

// An area numbers its records from 0, while a plain block file is shown as the single Record 1.
const std::string kHeader = "OTP Configuration (Read from Device)\n";
const std::string kGenerated = "OTP Configuration (OTPGen created)\nRecord 1\n";

// A run of more than 16 bytes starts on a new line and breaks after each 16, so 20 bytes give two
// breaks; exactly 16 stay on the line and are followed by one. A block that sets no address starts
// at 0x3000, and the skip byte 83 takes it to 0x3003. Damaged records still count as a successful
// dump: `ok` is false just for a file that is missing, empty or above 8192 bytes.
const DumpCase kDumps[] = {
    {.name = "BlockFile",
     .file = kFirst,
     .ok = true,
     .console = kGenerated + "\n0x3000 [LEN:2] = 0x24 0x04 \n",
     .silent = "0x24 0x04 \n"},
    {.name = "AreaOf2048WithTwoRecords",
     .file = AreaImage(2048, {kFirst, kSecond}),
     .ok = true,
     .console = kHeader +
                "\nRecord 0\n0x3000 [LEN:2] = 0x24 0x04 \n\nRecord 1\n0x4100 [LEN:1] |= 0x80 \n\n0x4101 [LEN:1] &= "
                "~0x01 \n",
     .silent = "0x24 0x04 \n0x80 \n0x01 \n"},
    {.name = "AreaOf8192",
     .file = AreaImage(8192, {kSecond}),
     .ok = true,
     .console = kHeader + "\nRecord 0\n0x4100 [LEN:1] |= 0x80 \n\n0x4101 [LEN:1] &= ~0x01 \n",
     .silent = "0x80 \n0x01 \n"},
    {.name = "CorruptFirstRecord",
     .file = Broken(AreaImage(2048, {kFirst, kSecond})),
     .ok = true,
     .console =
         kHeader + "Record 0 : Checksum Invalid\n\nRecord 1\n0x4100 [LEN:1] |= 0x80 \n\n0x4101 [LEN:1] &= ~0x01 \n",
     .silent = "0x80 \n0x01 \n"},
    {.name = "NoRecord", .file = AreaImage(2048, {}), .ok = true, .console = kHeader, .silent = ""},
    {.name = "RunOf20BreaksAfter16",
     .file = Run(20),
     .ok = true,
     .console =
         kGenerated +
         "\n0x3000 [LEN:20] = \r\n0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 0x0A 0x0B 0x0C 0x0D 0x0E 0x0F "
         "\r\n0x10 0x11 0x12 0x13 \n",
     .silent = "\r\n0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 0x0A 0x0B 0x0C 0x0D 0x0E 0x0F \r\n0x10 0x11 0x12 "
               "0x13 \n"},
    {.name = "RunOf16StaysOnItsLine",
     .file = Run(16),
     .ok = true,
     .console = kGenerated +
                "\n0x3000 [LEN:16] = 0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 0x0A 0x0B 0x0C 0x0D 0x0E "
                "0x0F \r\n\n",
     .silent = "0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 0x0A 0x0B 0x0C 0x0D 0x0E 0x0F \r\n\n"},
    {.name = "CodeAddressAndSkip",
     .file = Hex("FE 03 12 34 05 83 01 AA FF"),
     .ok = true,
     .console = kGenerated + "\nCode Address = 0x1234, Flags = 05\n\n0x3003 [LEN:1] = 0xAA \n",
     .silent = "0xAA \n"},
    {.name = "UnknownModePrintsNoOperator",
     .file = Hex("FE 07 01 AA FF"),
     .ok = true,
     .console = kGenerated + "\n0x3000 [LEN:1]0xAA \n",
     .silent = "0xAA \n"},
    {.name = "EntryBeyondTheImage",
     .file = EntryBeyond(AreaImage(2048, {kFirst})),
     .ok = true,
     .console = kHeader + "Record 0 : Offset and length beyond the image\n",
     .silent = ""},
    {.name = "BlockWithoutEndMarker",
     .file = Hex("80 30 00 01 24"),
     .ok = true,
     .console = kGenerated + "\n0x3000 [LEN:1] = 0x24 \n\nRecord has no end marker\n",
     .silent = "0x24 \n"},
    {.name = "RecordEndsInsideARun",
     .file = AreaImage(2048, {Hex("80 30 00 05 01 02")}),
     .ok = true,
     .console = kHeader + "\nRecord 0\nRecord truncated: its last entry runs beyond the data\n",
     .silent = ""},
    {.name = "Missing", .file = {}, .ok = false, .console = "Could not Read Input file\n", .silent = ""},
    {.name = "Empty", .file = Bytes{}, .ok = false, .console = "", .silent = ""},
    {.name = "AboveTheAreaSize",
     .file = AreaImage(8193, {}),
     .ok = false,
     .console = "Invalid file size\n",
     .silent = ""},
};

class DumpFile : public ::testing::TestWithParam<DumpCase> {};

void RunDump(const DumpCase& c, bool silent, const std::string& expected) {
    TempDir d;
    // Missing and empty files have equal `file` bytes, so the case's name decides. "Empty" does
    // get a file, of zero length.
    const bool missing = std::string(c.name) == "Missing";
    if (!missing) WriteText(d.File("otp.dump"), std::string(c.file.begin(), c.file.end()));
    const ChildResult r = RunInChild(
        [&] {
            // The flag is set in the child, right before the dump it governs, so both values can
            // be tried on the same case.
            g_CmdFlags.consoleSilent = silent ? 1 : 0;
            EXPECT_EQ(DumpOtpFile("otp.dump"), c.ok);
        },
        d.path());
    HF2_EXPECT_CHILD_PASSES(r);
    EXPECT_EQ(r.out, expected);
}

TEST_P(DumpFile, PrintsEveryRecord) {
    const DumpCase c = GetParam();
    // The table leaves the console text of "Empty" blank; the line expected for it is given here
    // and equals that of a missing file.
    RunDump(c, false, std::string(c.name) == "Empty" ? "Could not Read Input file\n" : c.console);
}

TEST_P(DumpFile, UnderS0OnlyTheDataBytes) {
    const DumpCase c = GetParam();
    RunDump(c, true, c.silent);
}

INSTANTIATE_TEST_SUITE_P(OtpDump, DumpFile, ::testing::ValuesIn(kDumps), hf2test::CaseName());

}  // namespace
