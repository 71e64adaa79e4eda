// The requests of the filter road byte for byte as the hub receives them: setup packet (with the
// command code and ControlTransfer's wValue most significant byte first) and, going out, the data.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <numeric>

#include "tests/hubaccess/VsmBench.h"

using namespace hf2test;

namespace {

// Each expected line is a prefix of the transcript line: the setup bytes and, for requests that
// carry data out, those bytes. Status polls are skipped unless the case lists them.
struct WireCase {
    const char* name;
    // Carries its own expectations on the return value; the transcript is compared after it has
    // returned.
    std::function<void(CVsmAccessImpl&)> run;
    std::vector<std::string> expected;
    // Polls are left out by default because their number depends on how long the hub stays busy. A
    // case sets this to true where the polls, or their absence, are the point.
    bool withPolls = false;
};

// A read of status word 0, two bytes long. Word 1 has 02 in its index field and does not match, so
// that request stays visible even when polls are skipped.
const std::string kPoll = "C0 01 00 00 00 00 02 00";

// Gives the child's transcript lines in the order they went out, since the cases check the
// sequence as well as the bytes.
std::vector<std::string> Observed(bool withPolls) {
    std::vector<std::string> out;
    for (const auto& l : VsmLines()) {
        if (!withPolls && l.rfind(kPoll, 0) == 0) continue;
        out.push_back(l);
    }
    return out;
}

// The first eight bytes of a line are the USB setup packet: request type, request, then value,
// index and length of two bytes each. Index and length go least significant byte first, so
// register 0x3150 with length 1 reads 50 31 01 00. A command code goes the other way round: 0x8004
// reads 80 04.
const WireCase kCases[] = {
    {.name = "command word code MSB first",
     .run = [](CVsmAccessImpl& v) { EXPECT_EQ(v.WriteCommandWord(0x8004, 0), 0); },
     .expected = {"40 00 80 04 00 00 00 00 -> ok"}},
    {.name = "status word n",
     .run =
         [](CVsmAccessImpl& v) {
             uint16_t w;
             // The index is a byte offset, twice the word number: word 1 is at 2.
             EXPECT_EQ(v.ReadStatusWord(1, &w), 0);
         },
     .expected = {"C0 01 00 00 02 00 02 00 |"}},
    {.name = "register read",
     .run =
         [](CVsmAccessImpl& v) {
             uint8_t b[1];
             EXPECT_TRUE(v.ReadRegister(0x3150, 1, b));
         },
     .expected = {"C0 01 00 00 50 31 01 00 | 01"}},
    {.name = "register write tag 03",
     .run =
         [](CVsmAccessImpl& v) {
             const uint8_t d[] = {0xA1, 0xA2};
             // The tag counts towards the length: two data bytes and the 03 in front make 3. The
             // OTP write below does the same with tag 04.
             EXPECT_TRUE(v.WriteRegister(0x3010, 2, d));
         },
     .expected = {"40 02 00 00 10 30 03 00 | 03 A1 A2 -> ok 3"}},
    {.name = "OTP write tag 04",
     .run =
         [](CVsmAccessImpl& v) {
             const uint8_t d[] = {0x5A};
             EXPECT_TRUE(v.WriteOtp(0x0100, d, 1));
         },
     .expected = {"40 02 00 00 00 01 02 00 | 04 5A -> ok 2"}},
    {.name = "OTP read",
     .run =
         [](CVsmAccessImpl& v) {
             uint8_t b[4];
             // OTP and hub information share request 03 and differ in the value field, 02 00 here
             // and 01 00 there.
             EXPECT_TRUE(v.ReadOtp(0x0040, b, 4));
         },
     .expected = {"C0 03 02 00 40 00 04 00 | 00 00 00 00"}},
    {.name = "hub information",
     .run =
         [](CVsmAccessImpl& v) {
             uint8_t b[6];
             EXPECT_EQ(v.GetInfo(b), 6);
         },
     .expected = {"C0 03 01 00 00 00 06 00 | 13 01 00 02 00 00"}},
    {.name = "RAM write",
     .run =
         [](CVsmAccessImpl& v) {
             const uint8_t d[] = {0xAA, 0xBB, 0xCC};
             // A RAM address sits in the value field least significant byte first, so 0x0210 reads
             // 10 02, unlike a command code in the same field.
             EXPECT_EQ(v.WriteRam(0x0210, d, 3), 3);
         },
     .expected = {"40 02 10 02 00 00 03 00 | AA BB CC -> ok 3"}},
    {.name = "RAM read",
     .run =
         [](CVsmAccessImpl& v) {
             uint8_t b[4];
             EXPECT_EQ(v.ReadRam(0x0220, b, 4), 4);
         },
     .expected = {"C0 03 20 02 00 00 04 00 |"}},
    {.name = "RAM write of 5000 bytes in three chunks",
     .run =
         [](CVsmAccessImpl& v) {
             std::vector<uint8_t> d(5000, 0);
             // The chunks are 2048 + 2048 + 904 bytes; 904 is 0x0388 and reads 88 03. The address
             // in the value field stays put while the index field moves on by 0x0800 each time,
             // and the call returns the total.
             EXPECT_EQ(v.WriteRam(0, d.data(), 5000), 5000);
         },
     .expected = {"40 02 00 00 00 00 00 08 |", "40 02 00 00 00 08 00 08 |", "40 02 00 00 00 10 88 03 |"}},
    {.name = "control transfer wValue MSB first",
     .run =
         [](CVsmAccessImpl& v) {
             uint8_t b[2];
             // The value 0x0102 keeps its order as 01 02, while the index 0x0304 is swapped to 04
             // 03.
             EXPECT_EQ(v.ControlTransfer(0xC0, b, 0x03, 0x0102, 0x0304, 2), 0);
         },
     .expected = {"C0 03 01 02 04 03 02 00 |"}},
    {.name = "register access read with its polls",
     .run =
         [](CVsmAccessImpl& v) {
             uint8_t b[2];
             // The pattern of the read commands: write the parameter block to RAM 0, read it back,
             // send the command word, poll, then fetch the result. The first poll still shows the
             // running code 80 04 and the second shows 00 01, done. The result lies right behind
             // the four-byte block, hence the RAM read at offset 4.
             EXPECT_EQ(v.RegisterAccess(0x3150, kVsmRead, b, 2), 0);
         },
     .expected = {"40 02 00 00 00 00 04 00 | 01 02 31 50 -> ok 4", "C0 03 00 00 00 00 04 00 | 01 02 31 50",
                  "40 00 80 04 00 00 00 00 -> ok", kPoll + " | 80 04", kPoll + " | 00 01", "C0 03 04 00 00 00 02 00 |"},
     .withPolls = true},
    {.name = "register access write",
     .run =
         [](CVsmAccessImpl& v) {
             uint8_t d[] = {0x12};
             // For a write the data follows the four-byte header, which makes 5 bytes, and there
             // is neither a read-back nor a result to fetch.
             EXPECT_EQ(v.RegisterAccess(0x3010, kVsmWrite, d, 1), 0);
         },
     .expected = {"40 02 00 00 00 00 05 00 | 00 01 30 10 12 -> ok 5", "40 00 80 04 00 00 00 00"}},
    {.name = "data access read",
     .run =
         [](CVsmAccessImpl& v) {
             uint8_t b[3];
             // The address is a single byte here, so the block has three bytes and the result is
             // read from offset 3.
             EXPECT_EQ(v.DataAccess(0x40, kVsmRead, b, 3), 0);
         },
     .expected = {"40 02 00 00 00 00 03 00 | 01 03 40 -> ok 3", "C0 03 00 00 00 00 03 00 | 01 03 40",
                  "40 00 80 05 00 00 00 00", "C0 03 03 00 00 00 03 00 |"}},
    {.name = "byte access write",
     .run =
         [](CVsmAccessImpl& v) {
             uint8_t b = 0x9C;
             EXPECT_EQ(v.ByteAccess(0x41, kVsmWrite, &b), 0);
         },
     .expected = {"40 02 00 00 00 00 03 00 | 00 41 9C -> ok 3", "40 00 80 07 00 00 00 00"}},
    {.name = "byte access read",
     .run =
         [](CVsmAccessImpl& v) {
             uint8_t b = 0;
             // No count is sent because it is always one byte. The block is two bytes long and the
             // result is at offset 2.
             EXPECT_EQ(v.ByteAccess(0x41, kVsmRead, &b), 0);
         },
     .expected = {"40 02 00 00 00 00 02 00 | 01 41 -> ok 2", "C0 03 00 00 00 00 02 00 | 01 41",
                  "40 00 80 07 00 00 00 00", "C0 03 02 00 00 00 01 00 |"}},
    {.name = "block read",
     .run =
         [](CVsmAccessImpl& v) {
             uint8_t b[16];
             EXPECT_EQ(v.BlockRead(0x0100, b, 16), 0);
         },
     .expected = {"40 02 00 00 00 00 04 00 | 00 10 01 00 -> ok 4", "C0 03 00 00 00 00 04 00 | 00 10 01 00",
                  "40 00 80 06 00 00 00 00", "C0 03 04 00 00 00 10 00 |"}},
    {.name = "JEDEC ID block",
     .run =
         [](CVsmAccessImpl& v) {
             uint8_t a, b, c;
             // The SPI block has 12 bytes: direction, command length, eight bytes of command
             // padded with zeros, and the data count in two bytes, most significant first. The
             // answer therefore starts at offset 0x0C.
             EXPECT_EQ(v.ReadJedecId(&a, &b, &c), 0);
         },
     .expected = {"40 02 00 00 00 00 0C 00 | 01 01 9F 00 00 00 00 00 00 00 00 03 -> ok 12",
                  "C0 03 00 00 00 00 0C 00 | 01 01 9F 00 00 00 00 00 00 00 00 03", "40 00 80 03 00 00 00 00",
                  "C0 03 0C 00 00 00 03 00 | EF 30 11"}},
    {.name = "fast read command bytes",
     .run =
         [](CVsmAccessImpl& v) {
             uint8_t b[4];
             // The command length is 5: opcode 0B, the 24-bit address 00 F0 1E and the dummy byte
             // that a fast read needs before data comes out.
             EXPECT_EQ(v.FastRead(0xF01E, b, 4), 0);
         },
     .expected = {"40 02 00 00 00 00 0C 00 | 01 05 0B 00 F0 1E 00 00 00 00 00 04 -> ok 12",
                  "C0 03 00 00 00 00 0C 00 | 01 05 0B 00 F0 1E 00 00 00 00 00 04", "40 00 80 03 00 00 00 00",
                  "C0 03 0C 00 00 00 04 00 |"}},
    {.name = "sector erase: write enable first",
     .run = [](CVsmAccessImpl& v) { EXPECT_EQ(v.SectorErase(0x012345), 0); },
     .expected = {"40 02 00 00 00 00 0C 00 | 00 01 06 00 00 00 00 00 00 00 00 00 -> ok 12", "40 00 80 03 00 00 00 00",
                  "40 02 00 00 00 00 0C 00 | 00 04 D7 01 23 45 00 00 00 00 00 00 -> ok 12", "40 00 80 03 00 00 00 00",
                  // WaitReady's status read
                  "40 02 00 00 00 00 0C 00 | 01 01 05 00 00 00 00 00 00 00 00 01 -> ok 12",
                  "C0 03 00 00 00 00 0C 00 | 01 01 05 00 00 00 00 00 00 00 00 01", "40 00 80 03 00 00 00 00",
                  "C0 03 0C 00 00 00 01 00 |"}},
    {.name = "page program block carries the data",
     .run =
         [](CVsmAccessImpl& v) {
             const uint8_t d[] = {0xDE, 0xAD};
             // The data travels behind the 12-byte header in the same transfer, so the length is
             // 12 + 2 = 14, or 0E. Three SPI commands go out in a fixed order: write enable,
             // program, then the status read that waits for the flash.
             EXPECT_EQ(v.PageProgram(0x001000, d, 2), 0);
         },
     .expected = {"40 02 00 00 00 00 0C 00 | 00 01 06", "40 00 80 03 00 00 00 00",
                  "40 02 00 00 00 00 0E 00 | 00 04 02 00 10 00 00 00 00 00 00 02 DE AD -> ok 14",
                  "40 00 80 03 00 00 00 00", "40 02 00 00 00 00 0C 00 | 01 01 05", "C0 03 00 00 00 00 0C 00 | 01 01 05",
                  "40 00 80 03 00 00 00 00", "C0 03 0C 00 00 00 01 00 |"}},
    {.name = "execute: count as word 2, argument as word 1, then the command",
     .run =
         [](CVsmAccessImpl& v) {
             const uint8_t code[] = {0x75, 0x90, 0x22};
             // The routine is placed in RAM and read back first. The count 3 goes to index 4 and
             // the argument 0x1234 to index 2, both most significant byte first. Command 8008 must
             // come last because it starts the routine, which needs all of these in place.
             EXPECT_EQ(v.Execute(code, 3, 0x1234, 0), 0);
         },
     .expected = {"40 02 00 00 00 00 03 00 | 75 90 22 -> ok 3", "C0 03 00 00 00 00 03 00 | 75 90 22",
                  "40 00 00 03 04 00 00 00 -> ok", "40 00 12 34 02 00 00 00 -> ok", "40 00 80 08 00 00 00 00 -> ok"}},
    {.name = "post program, no wait",
     .run = [](CVsmAccessImpl& v) { EXPECT_EQ(v.PostProgram(), 0); },
     .expected = {"40 00 80 0A 00 00 00 00 -> ok"},
     .withPolls = true},
};

// GoogleTest finds this by its name and prints the case's name in messages instead of the raw
// bytes of the structure.
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

// One test per request, so that each child run has the whole time-out to itself.
class VsmWire : public ::testing::TestWithParam<WireCase> {};

TEST_P(VsmWire, EachRequestGoesOutAsTheHubExpectsIt) {
    const WireCase& c = GetParam();
    TempDir bench;
    auto r = RunInChild(
        [&] {
            OpenVsm o;
            ASSERT_EQ(o.opened, 0);
            c.run(o.vsm);
            const auto seen = Observed(c.withPolls);
            // Catches a missing or an extra request, and must stop the test here, since the loop
            // below indexes both lists with the same i.
            ASSERT_EQ(seen.size(), c.expected.size()) << ::testing::PrintToString(seen);
            // rfind with position 0 returns 0 only if the line begins with the expected text, so
            // whatever follows the prefix is left open.
            for (size_t i = 0; i < seen.size(); ++i)
                EXPECT_EQ(seen[i].rfind(c.expected[i], 0), 0u) << seen[i] << "\nexpected " << c.expected[i];
        },
        "", [&](sim::Machine& m) { LoadVsmBench(bench.path(), m); });
    HF2_EXPECT_CHILD_PASSES(r) << c.name;
}

// Test names from the case names: letters and digits, words run together.
std::string CaseName(const ::testing::TestParamInfo<WireCase>& info) {
    // GoogleTest allows only letters, digits and underscores in these names and wants them unique,
    // so two cases may not differ in punctuation or spacing alone. "OTP write tag 04" becomes
    // OTPWriteTag04.
    std::string out;
    bool upper = true;
    for (const char* p = info.param.name; *p; ++p) {
        // The cast is needed because isalnum and toupper are undefined for negative values, which
        // a plain char can hold.
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
            // Only the first character of a word is raised and the rest keep their case, so
            // "wValue MSB" gives WValueMSB.
            upper = false;
        } else {
            upper = true;
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Requests, VsmWire, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
