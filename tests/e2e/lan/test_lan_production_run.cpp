// A production run rehearsed from the command line, one command after another on one bench: list,
// program with a serial number, verify, dump, statistics, then a batch with both counters.
#include <gtest/gtest.h>

#include "tests/e2e/lan/LanFlow.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

TEST(LanProductionRun, ListProgramVerifyDumpStatisticsAndBatch) {
    LanCommandBench b;
    b.AddAdapter("qen_a")["statistics"] = {3};
    AddGolden(b);

    auto list = b.Run({"/le"});
    ASSERT_EQ(list.exitCode, 0) << list.out << list.err;
    EXPECT_EQ(list.out.rfind("\nList of Connected QEN12XX Ethernet Bridging Devices\n\n|->\"Index\":\"0\",", 0), 0u)
        << list.out;

    auto program = b.Run({"/pl", "golden.ini", "/id", "0", "/pser", "SN0001", "--time"});
    ASSERT_EQ(program.exitCode, 0) << program.out << program.err;
    EXPECT_NE(program.out.find("EEPROM Block programmed successfully\nTotal time taken for operation is ~ "),
              std::string::npos)
        << program.out;

    auto verify = b.Run({"/cvl", "\"usb2vid:0x1D5C\",\"usb2pid:0x1200\",\"serial:SN0001\""});
    EXPECT_EQ(verify.exitCode, 0);
    EXPECT_EQ(AfterDetected(verify.out),
              "Verification in progress...\n"
              "Passed,Configuration Item:usb2vid,Expected:0x1d5c,Actual:0x1d5c\n"
              "Passed,Configuration Item:usb2pid,Expected:0x1200,Actual:0x1200\n"
              "Passed,Configuration Item:serial,Expected:SN0001,Actual:SN0001\n");

    auto dump = b.Run({"/rl"});
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_EQ(b.Memory("../bin/Read_EEPROM_01_02_2024_03_04_05.bin"), b.Eeprom("qen_a"));

    auto stats = b.Run({"/gl", "/e"});
    EXPECT_EQ(stats.exitCode, 0);
    EXPECT_NE(stats.out.find("\n   RxCrcErrors                 = 0x"), std::string::npos) << stats.out;

    for (int i = 0; i < 3; ++i) b.Press("", "");
    auto batch = b.Run({"/bpl", "golden.ini", "/pser", "/alpha_prefix", "SN", "/start_val", "2", "/inc_val", "1",
                        "/max_val", "4", "/pmac", "00:3B:5C:12:00:10", "/inc_mac", "1", "/max_mac", "0xFF"});
    EXPECT_EQ(batch.exitCode, 0) << batch.out << batch.err;
    for (const char* line : {"Serial Number to be programmed SN2\n", "Serial Number to be programmed SN3\n",
                             "Serial Number to be programmed SN4\n", "Mac address to be programmed 00:3b:5c:12:00:12\n",
                             "Reached max size of serial number,current end offset 5\n"})
        EXPECT_NE(batch.out.find(line), std::string::npos) << line << batch.out;
    auto after = b.Run({"/le"});
    EXPECT_NE(after.out.find("\"Mac\":\"00:3B:5C:12:00:12\""), std::string::npos) << after.out;
}

// The driver's read-only mode (DrvCmdMode 1): reads work, writes and the memories' command words
// are refused, and the enumeration's EEPROM probe with them.
TEST(LanReadOnlyDriver, ListsReadsAndRefusesWrites) {
    LanCommandBench b;
    b.AddAdapter("qen_a", 512, 1);
    auto list = b.Run({"/le"});
    EXPECT_EQ(list.exitCode, 0) << list.out;
    EXPECT_NE(list.out.find("|->\"Index\":\"0\",\"VID\":\"1D5C\",\"PID\":\"1200\",\"Mac\":\""), std::string::npos)
        << list.out;
    auto read = b.Run({"/rrl", "0x0"});
    EXPECT_EQ(read.exitCode, 0) << read.out;
    EXPECT_NE(read.out.find("0x0000 :0x12000000 \nLAN Register read successfully\n"), std::string::npos) << read.out;
    auto otp = b.Run({"/rl", "/o"});
    EXPECT_NE(otp.exitCode, 0) << otp.out;
    EXPECT_NE(otp.out.find("OTP Memory Read Failed,error 0x"), std::string::npos) << otp.out;
    auto erase = b.Run({"/eel"});
    EXPECT_NE(erase.exitCode, 0) << erase.out;
    EXPECT_NE(erase.out.find("Failed to erase EEPROM content,error 0x"), std::string::npos) << erase.out;
}

// The size probe's writes are refused under the read-only mode, so nothing of the EEPROM changed:
// no command says a byte may hold a test value, on the console (silent or not) or in the log.
struct ReadOnlyCase {
    const char* name;
    std::vector<std::string> args;
    bool silent;  // a silent switch: the console stays empty
};
void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }

class LanReadOnlyProbe : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(LanReadOnlyProbe, NamesNoByte) {
    const ReadOnlyCase& c = GetParam();
    LanCommandBench b;
    b.AddAdapter("qen_a", 512, 1);
    Bytes eeprom(512);
    for (size_t i = 0; i < eeprom.size(); ++i) eeprom[i] = static_cast<uint8_t>(0xA5 + 7 * i);
    b.SetMemory("qen_a.eeprom.bin", eeprom);
    AddGolden(b);
    auto r = b.Run(c.args);
    EXPECT_EQ(r.out.find("may hold a test value"), std::string::npos) << r.out;
    if (c.silent) {
        EXPECT_EQ(r.out, "");
    }
    if (b.HasLog()) {
        EXPECT_EQ(b.Log().find("may hold a test value"), std::string::npos) << b.Log();
    }
    EXPECT_EQ(b.Eeprom("qen_a"), eeprom);
}

INSTANTIATE_TEST_SUITE_P(Lan, LanReadOnlyProbe,
                         ::testing::Values(ReadOnlyCase{"List", {"/le"}, false},
                                           ReadOnlyCase{"RegisterRead", {"/rrl", "0x0"}, false},
                                           ReadOnlyCase{"EepromDump", {"/rl"}, false},
                                           ReadOnlyCase{"EepromDumpSilent", {"/rl", "/s0"}, true},
                                           ReadOnlyCase{"ProgramSilent", {"/pl", "golden.ini", "/s2"}, true}),
                         hf2test::CaseName());

}  // namespace
