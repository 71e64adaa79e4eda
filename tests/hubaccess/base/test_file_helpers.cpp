#include <gtest/gtest.h>

#include "src/HF2/hubaccess/base/FileHelpers.h"
#include "tests/hubaccess/LogProbe.h"

using namespace hf2test;

namespace {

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
            std::vector<uint8_t> buf(64, 0xEE);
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

INSTANTIATE_TEST_SUITE_P(
    Files, ReadBinfileTable,
    ::testing::Values(
        ReadCase{"Missing", -1, 11, {}, false, 0, ""},
        ReadCase{"Empty", 0, 11, {}, false, 0, "Config File is Empty...!"},
        ReadCase{"ShorterThanAsked", 10, 11, {}, true, 10, ""},
        ReadCase{"LongerThanAskedIsCut", 12, 11, {}, true, 11, ""},
        ReadCase{
            "CannotOpen", 10, 11, {sim::FailCall("CreateFileA", 5)}, false, 0, "Cannot not open OTP config File C:"},
        ReadCase{
            "ReadFails", 10, 11, {sim::FailCall("ReadFile", 30)}, false, 0, "Cannot not read OTP config File - C:"},
        ReadCase{"ShortRead", 10, 11, {sim::ShortCall("ReadFile", 4)}, true, 4, ""}),
    [](const auto& info) { return std::string(info.param.name); });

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

INSTANTIATE_TEST_SUITE_P(
    Files, WriteBinfileTable,
    ::testing::Values(
        WriteCase{"Success",
                  {},
                  true,
                  "abcdef",
                  {"Created the file : C:", "WriteBinfile : Success, Data has written to the file C:"}},
        WriteCase{"CreateFailsWithItsErrorNumber",
                  {sim::FailCall("CreateFileA", 5)},
                  false,
                  "old content",
                  {"Could not create the file : C:", "for error:5\n"}},
        WriteCase{"WriteFails",
                  {sim::FailCall("WriteFile", 112)},
                  false,
                  "",
                  {"WriteBinfile : Failed, Data has not written"}},
        WriteCase{"ShortWriteIsAFailure", {sim::ShortCall("WriteFile", 3)}, false, "abc", {"WriteBinfile : Failed"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Files, WrittenFileHoldsExactlyTheBuffer) {
    TempDir dir;
    auto r = RunInChild(
        [] {
            const uint8_t data[] = {0, 1, 2, 0xFF};
            EXPECT_TRUE(WriteBinfile(WinPath("x.bin").c_str(), data, sizeof data));
        },
        dir.path());
    HF2_EXPECT_CHILD_PASSES(r);
    EXPECT_EQ(ReadText(dir.File("x.bin")), std::string("\0\1\2\xFF", 4));
}

}  // namespace
