/*
 * Tests ReadBinfile and WriteBinfile on files in a child's working directory, with faults injected
 * into the Win32 file calls to reach the error paths. In the tables one callback prepares the
 * starting file, another adds the row's faults, and the body makes the call through a Windows
 * path; result, bytes and log are then compared with the row. A read may come up short and still
 * succeed, while a short write is a failure.
 */
#include <gtest/gtest.h>

#include "src/HF2/hubaccess/base/FileHelpers.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// Files are created under host paths, while the helpers get this Windows form of the same place.
// It is called inside the child, because the path depends on the working directory there.
std::string WinPath(const std::string& name) { return GetWorkingDirectory() + "\\" + name; }

struct ReadCase {
    const char* name;
    int fileSize;  // -1: no file
    uint32_t ask;
    std::vector<sim::FaultRule> faults;
    bool ok;
    uint32_t got;
    std::string logPart;  // empty: the log holds no line of ReadBinfile
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadBinfileTable : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadBinfileTable, Reads) {
    const ReadCase& c = GetParam();
    auto r = RunWithLog(
        [&] {
            // The file holds 0, 1, 2 and so on, so a byte read equals its index, and these short
            // files never contain 0xEE. A 0xEE still at position got shows that the read stopped
            // there: LongerThanAskedIsCut has 12 bytes, asks for 11 and must leave buf[11] alone.
            std::vector<uint8_t> buf(64, 0xEE);
            // No row expects 99, so the failing rows prove that the count is set to 0 rather than
            // left as it was.
            uint32_t got = 99;
            EXPECT_EQ(ReadBinfile(WinPath("f.bin").c_str(), buf.data(), c.ask, &got), c.ok);
            EXPECT_EQ(got, c.got);
            for (uint32_t i = 0; i < c.got; ++i) EXPECT_EQ(buf[i], static_cast<uint8_t>(i));
            EXPECT_EQ(buf[c.got], 0xEE) << "read past what was asked";
        },
        [&](sim::Machine& m) {
            for (const auto& f : c.faults) m.faults.Add(f);
        },
        [&](TempDir& d) {
            // Missing needs no file at all, whereas Empty needs one of zero bytes: the two fail
            // alike but only Empty is logged.
            if (c.fileSize < 0) return;
            std::string data;
            for (int i = 0; i < c.fileSize; ++i) data.push_back(static_cast<char>(i));
            WriteText(d.File("f.bin"), data);
        });
    HF2_EXPECT_CHILD_PASSES(r.child);
    if (c.logPart.empty())
        EXPECT_FALSE(Contains(r.log, "OTP config File")) << r.log;
    else
        EXPECT_TRUE(Contains(r.log, c.logPart)) << r.log;
}

// The log fragments stop at C: because the rest of the path depends on the working directory.
// ShortRead gets 4 of the 10 bytes and still answers true, so a caller has to look at the count.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadBinfileTable,
    ::testing::Values(
        ReadCase{.name = "Missing", .fileSize = -1, .ask = 11, .faults = {}, .ok = false, .got = 0, .logPart = ""},
        ReadCase{.name = "Empty",
                 .fileSize = 0,
                 .ask = 11,
                 .faults = {},
                 .ok = false,
                 .got = 0,
                 .logPart = "Config File is Empty...!"},
        ReadCase{
            .name = "ShorterThanAsked", .fileSize = 10, .ask = 11, .faults = {}, .ok = true, .got = 10, .logPart = ""},
        ReadCase{.name = "LongerThanAskedIsCut",
                 .fileSize = 12,
                 .ask = 11,
                 .faults = {},
                 .ok = true,
                 .got = 11,
                 .logPart = ""},
        ReadCase{.name = "CannotOpen",
                 .fileSize = 10,
                 .ask = 11,
                 .faults = {sim::FailCall("CreateFileA", 5)},
                 .ok = false,
                 .got = 0,
                 .logPart = "Cannot not open OTP config File C:"},
        ReadCase{.name = "ReadFails",
                 .fileSize = 10,
                 .ask = 11,
                 .faults = {sim::FailCall("ReadFile", 30)},
                 .ok = false,
                 .got = 0,
                 .logPart = "Cannot not read OTP config File - C:"},
        ReadCase{.name = "ShortRead",
                 .fileSize = 10,
                 .ask = 11,
                 .faults = {sim::ShortCall("ReadFile", 4)},
                 .ok = true,
                 .got = 4,
                 .logPart = ""}),
    hf2test::CaseName());

struct WriteCase {
    const char* name;
    std::vector<sim::FaultRule> faults;
    bool ok;
    std::string fileContent;
    std::vector<std::string> logParts;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteBinfileTable : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteBinfileTable, Writes) {
    const WriteCase& c = GetParam();
    auto r = RunWithLog(
        [&] {
            const uint8_t data[] = {'a', 'b', 'c', 'd', 'e', 'f'};
            EXPECT_EQ(WriteBinfile(WinPath("out.bin").c_str(), data, sizeof data), c.ok);
            EXPECT_EQ(ReadText("out.bin"), c.fileContent);
        },
        [&](sim::Machine& m) {
            for (const auto& f : c.faults) m.faults.Add(f);
        },
        [&](TempDir& d) { WriteText(d.File("out.bin"), "old content"); });
    HF2_EXPECT_CHILD_PASSES(r.child);
    for (const auto& part : c.logParts) EXPECT_TRUE(Contains(r.log, part)) << part << "\n" << r.log;
}

// The old content tells how far a failed call went: a failed create leaves it whole, a failed
// write finds it already emptied, and a write cut to 3 bytes leaves abc. Success must give exactly
// abcdef; writing over the old text without emptying it would leave abcdefntent.
INSTANTIATE_TEST_SUITE_P(
    Files, WriteBinfileTable,
    ::testing::Values(WriteCase{.name = "Success",
                                .faults = {},
                                .ok = true,
                                .fileContent = "abcdef",
                                .logParts = {"Created the file : C:",
                                             "WriteBinfile : Success, Data has written to the file C:"}},
                      WriteCase{.name = "CreateFailsWithItsErrorNumber",
                                .faults = {sim::FailCall("CreateFileA", 5)},
                                .ok = false,
                                .fileContent = "old content",
                                .logParts = {"Could not create the file : C:", "for error:5\n"}},
                      WriteCase{.name = "WriteFails",
                                .faults = {sim::FailCall("WriteFile", 112)},
                                .ok = false,
                                .fileContent = "",
                                .logParts = {"WriteBinfile : Failed, Data has not written"}},
                      WriteCase{.name = "ShortWriteIsAFailure",
                                .faults = {sim::ShortCall("WriteFile", 3)},
                                .ok = false,
                                .fileContent = "abc",
                                .logParts = {"WriteBinfile : Failed"}}),
    hf2test::CaseName());

TEST(Files, WrittenFileHoldsExactlyTheBuffer) {
    TempDir dir;
    auto r = RunInChild(
        [] {
            const uint8_t data[] = {0, 1, 2, 0xFF};
            EXPECT_TRUE(WriteBinfile(WinPath("x.bin").c_str(), data, sizeof data));
        },
        dir.path());
    HF2_EXPECT_CHILD_PASSES(r);
    // The explicit length is needed because the literal starts with a zero byte; without it the
    // expected string would be empty.
    EXPECT_EQ(ReadText(dir.File("x.bin")), std::string("\0\1\2\xFF", 4));
}

}  // namespace
