// The program's work files ("bConfig.cfg", the generated block; "bMergeFile.bin", the merged
// firmware image) never replace, nor remove, an input the user named so, and the run programs that
// input as it read it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/E2eTexts.h"
#include "tests/e2e/HubCommandBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// Firmware the hub boots from: tagged "2DFU" at 0xFFFA.
Bytes Firmware() {
    Bytes fw(0x10000);
    for (size_t i = 0; i < fw.size(); ++i) fw[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    std::copy_n("2DFU", 4, fw.begin() + 0xFFFA);
    return fw;
}

const Bytes kBlock = {0x80, 0x30, 0x00, 0x02, 0x34, 0x12, 0xFF};

// A command whose inputs bear a work file's name, and the same command with inputs of other names:
// both runs must burn and print the same, twice over, and the user's files stay as they were.
struct WorkFileCase {
    const char* name;
    std::vector<std::string> args;     // inputs named as the work files
    std::vector<std::string> renamed;  // the same inputs under other names
    const char* hub;                   // whose memories are compared
};
void PrintTo(const WorkFileCase& c, std::ostream* os) { *os << c.name; }

class HubWorkFile : public ::testing::TestWithParam<WorkFileCase> {};

// The input files the arguments name; true when they name it.
bool Names(const std::vector<std::string>& args, const std::string& file) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& arg) { return arg.ends_with(file); });
}

void AddInputs(HubCommandBench& b, const std::vector<std::string>& args) {
    for (const char* name : {"bConfig.cfg", "v.cfg"})
        if (Names(args, name)) b.AddBytes(name, kBlock);
    for (const char* name : {"bMergeFile.bin", "fw.bin"})
        if (Names(args, name)) b.AddBytes(name, Firmware());
}

TEST_P(HubWorkFile, TheUsersInputIsProgrammedAsReadAndKept) {
    const WorkFileCase& c = GetParam();
    HubCommandBench named, other;
    AddInputs(named, c.args);
    AddInputs(other, c.renamed);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto r = named.Run(c.args);
        const auto expected = other.Run(c.renamed);
        ASSERT_EQ(expected.exitCode, 0) << expected.out;
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out, expected.out);
        for (const char* memory : {".otp.bin", ".spi.bin"})
            EXPECT_EQ(named.Memory(c.hub + std::string(memory)), other.Memory(c.hub + std::string(memory))) << memory;
        if (Names(c.args, "bConfig.cfg")) {
            EXPECT_EQ(named.Memory("../bin/bConfig.cfg"), kBlock);
        }
        if (Names(c.args, "bMergeFile.bin")) {
            EXPECT_EQ(named.Memory("../bin/bMergeFile.bin"), Firmware());
        }
    }
    // Where the user named no file so, the merged image's copy is gone as before.
    EXPECT_FALSE(std::filesystem::exists(other.File("bin/bMergeFile.bin")));
}

INSTANTIATE_TEST_SUITE_P(
    E2e, HubWorkFile,
    ::testing::Values(WorkFileCase{.name = "SerialQhb6390",
                                   .args = {"/p", "bConfig.cfg", "/id", "0", "/pser", "SERIAL1"},
                                   .renamed = {"/p", "v.cfg", "/id", "0", "/pser", "SERIAL1"},
                                   .hub = "qhb6398"},
                      // The same file by another spelling of its name.
                      WorkFileCase{.name = "SerialQhb6390Spelt",
                                   .args = {"/p", ".\\bConfig.cfg", "/id", "0", "/pser", "SERIAL1"},
                                   .renamed = {"/p", "v.cfg", "/id", "0", "/pser", "SERIAL1"},
                                   .hub = "qhb6398"},
                      WorkFileCase{.name = "SerialQhb31xx",
                                   .args = {"/p", "bConfig.cfg", "/id", "1", "/pser", "SERIAL1"},
                                   .renamed = {"/p", "v.cfg", "/id", "1", "/pser", "SERIAL1"},
                                   .hub = "qhb3198"},
                      WorkFileCase{.name = "FirmwareConfigurationAndSerialMerged",
                                   .args = {"/pspi", "fw.bin", "/p", "bConfig.cfg", "/pser", "SERIAL1", "/id", "0"},
                                   .renamed = {"/pspi", "fw.bin", "/p", "v.cfg", "/pser", "SERIAL1", "/id", "0"},
                                   .hub = "qhb6398"},
                      WorkFileCase{.name = "FirmwareConfigurationAndSerialQhb31xx",
                                   .args = {"/pspi", "fw.bin", "/p", "bConfig.cfg", "/pser", "SERIAL1", "/id", "1"},
                                   .renamed = {"/pspi", "fw.bin", "/p", "v.cfg", "/pser", "SERIAL1", "/id", "1"},
                                   .hub = "qhb3198"},
                      WorkFileCase{.name = "FirmwareNamedAsTheMergedImage",
                                   .args = {"/pspi", "bMergeFile.bin", "/p", "v.cfg", "/id", "0"},
                                   .renamed = {"/pspi", "fw.bin", "/p", "v.cfg", "/id", "0"},
                                   .hub = "qhb6398"}),
    hf2test::CaseName());

bool HoldsSerial(const Bytes& otp, const std::string& serial) {
    std::string wide;
    for (char ch : serial) wide += std::string{ch, '\0'};
    return std::string(otp.begin(), otp.end()).find(wide) != std::string::npos;
}

// A serial line over a file named "bConfig.cfg": each hub gets its own serial behind the user's
// block, as with any other name, never an earlier hub's.
TEST(HubWorkFileLine, EachHubGetsOnlyItsOwnSerial) {
    const std::vector<std::string> serials = {"/pser", "/alpha_prefix", "SN", "/start_val", "1", "/inc_val",
                                              "1",     "/max_val",      "3"};
    HubCommandBench named, other;
    for (HubCommandBench* b : {&named, &other}) {
        b->MakeLine({"hub_a", "hub_b"}, true);
        b->AddBytes("bConfig.cfg", kBlock);
    }
    std::vector<std::string> args = {"/bp", "bConfig.cfg"}, renamed = {"/bp", "v.cfg"};
    args.insert(args.end(), serials.begin(), serials.end());
    renamed.insert(renamed.end(), serials.begin(), serials.end());
    const auto r = named.Run(args);
    const auto expected = other.Run(renamed);
    EXPECT_EQ(r.exitCode, 18) << r.out;
    EXPECT_EQ(r.out, expected.out);
    EXPECT_TRUE(HoldsSerial(named.Otp("hub_a"), "SN1"));
    EXPECT_TRUE(HoldsSerial(named.Otp("hub_b"), "SN2"));
    EXPECT_FALSE(HoldsSerial(named.Otp("hub_b"), "SN1"));
    for (const char* hub : {"hub_a", "hub_b"}) EXPECT_EQ(named.Otp(hub), other.Otp(hub)) << hub;
    EXPECT_EQ(named.Memory("../bin/bConfig.cfg"), kBlock);
}

}  // namespace
