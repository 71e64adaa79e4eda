// Programming, erasing, dumping and verifying one adapter's EEPROM and OTP from the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/QEN1200/user/GoldenImages.h"
#include "tests/e2e/lan/LanFlow.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// Runs programming, erasing, dumping and verifying commands against simulated adapters and
// compares console text, exit code and the bytes left in memory. A bench keeps its adapters'
// memories from one Run to the next, so a test can program in one run and list, verify or erase in
// another. Slice copies out the bytes to compare and has no range check: from + n must not exceed
// the size, which the tests here meet by reading bytes 1 to 6 of a full image. The dump tests are
// parameterized over EEPROM and OTP.
Bytes Slice(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

TEST(LanProgram, EepromFromIniThenListedWithItsIdentity) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    AddGolden(b);
    auto r = b.Run({"/pl", "golden.ini", "/id", "0"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // rfind with position 0 matches only at the start, so this is a prefix test; the rest of the
    // detection line is left open.
    EXPECT_EQ(r.out.rfind("Waiting for device arrival...\nDevice detected - \"VID\":\"1D5C\",\"PID\":\"1200\"", 0), 0u)
        << r.out;
    EXPECT_EQ(AfterDetected(r.out), "Programming in progress...\nEEPROM Block programmed successfully\n");
    const Bytes eeprom = b.Eeprom("qen_a");
    ASSERT_EQ(eeprom.size(), 512u);
    EXPECT_EQ(eeprom[0], 0xA5);
    // The MAC address follows the marker byte 0xA5, in the order it is written: offset 1 holds
    // 0x00 and offset 6 holds 0x07.
    EXPECT_EQ(Slice(eeprom, 1, 6), (Bytes{0x00, 0x3B, 0x5C, 0x12, 0x00, 0x07}));

    auto list = b.Run({"/le"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.out,
              "\nList of Connected QEN12XX Ethernet Bridging Devices\n\n|->\"Index\":\"0\"," + kGoldenFields + "\n");
}

// A path into a folder, in the system's form: the input file test and the reading take it alike.
TEST(LanProgram, EepromFromAnIniInAFolderNamedWithBackslashes) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    AddGolden(b, "sub/golden.ini");
    auto r = b.Run({"/pl", "sub\\golden.ini"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(AfterDetected(r.out), "Programming in progress...\nEEPROM Block programmed successfully\n");
    EXPECT_EQ(Slice(b.Eeprom("qen_a"), 1, 6), (Bytes{0x00, 0x3B, 0x5C, 0x12, 0x00, 0x07}));
}

TEST(LanProgram, SerialAndMacFromTheCommandLine) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    AddGolden(b);
    auto r = b.Run({"/pl", "golden.ini", "/pser", "5678", "/pmac", "02:11:22:33:44:55"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The serial line belongs to a batch.
    EXPECT_EQ(AfterDetected(r.out), "Programming in progress...\nEEPROM Block programmed successfully\n");
    const Bytes eeprom = b.Eeprom("qen_a");
    EXPECT_EQ(Slice(eeprom, 1, 6), (Bytes{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_TRUE(HoldsUtf16(eeprom, "5678"));
    // The INI file's own serial number must be gone as well: finding 5678 alone would also pass if
    // the new string had been added beside the old one.
    EXPECT_FALSE(HoldsUtf16(eeprom, "1234"));

    auto v = b.Run({"/cvl", "\"serial:5678\",\"macaddr:02:11:22:33:44:55\""});
    EXPECT_EQ(v.exitCode, 0);
    // A mismatch also exits with 0, so only the Passed line proves that the serial number matched.
    EXPECT_NE(v.out.find("Passed,Configuration Item:serial,Expected:5678,Actual:5678\n"), std::string::npos) << v.out;
}

TEST(LanProgram, OtpWhenNoEepromIsFitted) {
    LanCommandBench b;
    // The second argument is the EEPROM size in bytes, and 0 fits none; /o then sends the image to
    // the OTP.
    b.AddAdapter("qen_a", 0);
    AddGolden(b);
    auto r = b.Run({"/pl", "golden.ini", "/o"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(AfterDetected(r.out), "Programming in progress...\nOTP Block programmed successfully\n");
    const Bytes otp = b.Otp("qen_a");
    ASSERT_EQ(otp.size(), 512u);
    // The OTP starts with 0xF3 where the EEPROM has 0xA5; the MAC address sits at the same offsets
    // 1 to 6 in both.
    EXPECT_EQ(otp[0], 0xF3);
    EXPECT_EQ(Slice(otp, 1, 6), (Bytes{0x00, 0x3B, 0x5C, 0x12, 0x00, 0x07}));
}

TEST(LanProgram, EepromRefusedInReadOnlyDriverMode) {
    LanCommandBench b;
    b.AddAdapter("qen_a", 512, 1);
    AddGolden(b);
    auto r = b.Run({"/pl", "golden.ini"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("EEPROM Block Programming failed,error 0x"), std::string::npos) << r.out;
    EXPECT_EQ(b.Eeprom("qen_a"), Bytes());  // never written back: nothing changed
}

TEST(LanProgram, EraseThenProgramInOneRun) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    AddGolden(b);
    // The erase runs first although its switch comes last: the expected text fixes the order,
    // since erasing after programming would wipe the new image.
    auto r = b.Run({"/pl", "golden.ini", "/eel"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(AfterDetected(r.out),
              "Erasing EEPROM content...\nEEPROM Erase Success\nProgramming in progress...\nEEPROM Block programmed "
              "successfully\n");
    auto e = b.Run({"/eel"});
    EXPECT_EQ(e.exitCode, 0) << e.out;
    EXPECT_EQ(AfterDetected(e.out), "Erasing EEPROM content...\nEEPROM Erase Success\n");
    // The second run erases without programming, so all 512 bytes must read 0xFF, the erased
    // state.
    EXPECT_EQ(b.Eeprom("qen_a"), Bytes(512, 0xFF));
}

TEST(LanProgram, EraseWithoutEepromFails) {
    LanCommandBench b;
    b.AddAdapter("qen_a", 0);
    auto r = b.Run({"/eel"});
    // With no EEPROM the erase ends with 255 and error 0x600a, unlike an erase that runs but
    // leaves content, which ends with 1 and 0x0001.
    EXPECT_EQ(r.exitCode, 255) << r.out;
    EXPECT_EQ(AfterDetected(r.out), "Erasing EEPROM content...\nFailed to erase EEPROM content,error 0x600a\n");
}

// An erase word changed on its way to the adapter erases nothing: the erase reads the part back
// and fails, the EEPROM as it was.
TEST(LanProgram, AnEraseThatLeavesContentFails) {
    LanCommandBench b;
    ASSERT_TRUE(AddGoldenAdapter(b));
    const Bytes before = b.Eeprom("qen_a");
    ASSERT_EQ(b.Run({"/eel"}).exitCode, 0);
    // The erase-all word 0x60000000, as the control device takes it: its last transfer but one
    // writes the word to the controller, the last reads it done.
    const auto [first, last] = TransfersOf(b.Transcript(), "qen_a", "01000200050000000000000000000060", 1);
    ASSERT_GT(last, first) << b.Transcript();

    // A second bench with the same setup repeats the run, so transfer numbers taken from the first
    // one's transcript hold here too. Any change to one setup must be made in both, or the fault
    // hits another transfer.
    LanCommandBench f;
    ASSERT_TRUE(AddGoldenAdapter(f));
    // If the erase request spans transfers 40 to 44, the fault hits 43, the one carrying the word.
    // The check that last exceeds first keeps last - 1 inside the request.
    f.json["faults"] =
        nlohmann::json::array({{{"call", "qen:ctl@qen_a"}, {"nth", last - 1}, {"action", "corrupt"}, {"at", "last"}}});
    auto r = f.Run({"/eel"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(AfterDetected(r.out), "Erasing EEPROM content...\nFailed to erase EEPROM content,error 0x0001\n");
    EXPECT_EQ(f.Eeprom("qen_a"), before);
}

TEST(LanProgram, EraseIsDroppedForADump) {
    LanCommandBench b;
    ASSERT_TRUE(AddGoldenAdapter(b));
    auto r = b.Run({"/eel", "/rl"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(AfterDetected(r.out).rfind("Reading in progress...\nCreated File :\"", 0), 0u) << r.out;
    // The marker byte is still there, so the erase was skipped and not merely left out of the
    // console text.
    EXPECT_EQ(b.Eeprom("qen_a")[0], 0xA5);
}

// One dump command with the file name, success line and size it must give. The name is more than a
// label: both tests compare it with "Eeprom" to choose the memory, so renaming that case would
// check the OTP instead.
struct DumpCase {
    const char* name;
    std::vector<std::string> args;
    const char* file;
    const char* done;
    size_t size;
};
void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.name; }

class LanDump : public ::testing::TestWithParam<DumpCase> {};

TEST_P(LanDump, WritesTheTimeStampedFileInTheWorkingDirectory) {
    const DumpCase& c = GetParam();
    LanCommandBench b;
    ASSERT_TRUE(AddGoldenAdapter(b));
    auto r = b.Run(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string after = AfterDetected(r.out);
    EXPECT_EQ(after.rfind("Reading in progress...\nCreated File :\"", 0), 0u) << after;
    EXPECT_NE(after.find(std::string(c.file) + "\"\n" + c.done + "\n"), std::string::npos) << after;
    const Bytes dumped = b.Memory("../bin/" + std::string(c.file));
    EXPECT_EQ(dumped.size(), c.size);
    const bool eeprom = std::string(c.name) == "Eeprom";
    Bytes memory = eeprom ? b.Eeprom("qen_a") : b.Otp("qen_a");
    // The bench returns no bytes for a memory that was never written. The golden adapter's OTP is
    // such a case, so its dump is compared with 512 bytes of 0x00; a blank EEPROM would read 0xFF.
    if (memory.empty()) memory = Bytes(512, eeprom ? 0xFF : 0x00);  // a memory never written is blank
    EXPECT_EQ(dumped, memory);
}

// Dumps of one second are named alike: a later one never replaces an earlier one's file, it takes
// the name with "_1", "_2" ... behind the time, and says so.
TEST_P(LanDump, ASecondDumpOfTheSameSecondKeepsTheFirst) {
    const DumpCase& c = GetParam();
    const bool eeprom = std::string(c.name) == "Eeprom";
    LanCommandBench b;
    for (const char* model : {"qen_a", "qen_b", "qen_c"}) b.AddAdapter(model);
    // Three memories unlike each other: the golden image with its own MAC address, or an OTP with a
    // byte of its own in its last configuration's tail.
    for (uint8_t k = 0; k < 3; ++k) {
        Bytes memory = eeprom ? Hex(kGoldenUsb3Eeprom) : Bytes(512, 0x00);
        // Pads the EEPROM image with 0xFF to the full part; the OTP buffer already has 512 bytes
        // and stays as it is.
        memory.resize(512, 0xFF);
        // Offset 6 is the last MAC byte. The three adapters get 0x40, 0x41 and 0x42, so a dump
        // saved under the wrong name cannot match.
        memory[eeprom ? 6 : 510] = static_cast<uint8_t>(0x40 + k);
        b.SetMemory(std::string("qen_") + static_cast<char>('a' + k) + (eeprom ? ".eeprom.bin" : ".otp.bin"), memory);
    }
    const std::string file(c.file);
    // Drops the four characters of ".bin", so that the counter lands between the time and the
    // extension.
    const std::string stem = file.substr(0, file.size() - 4);
    const std::string names[] = {file, stem + "_1.bin", stem + "_2.bin"};
    for (int k = 0; k < 3; ++k) {
        std::vector<std::string> args = c.args;
        // The OTP case already ends in "/id", "0"; both are removed so that the adapter index is
        // given once. For k = 2 its arguments become /rl /o /id 2, and the EEPROM case gets /rl
        // /id 2.
        if (args.back() == "0") args.pop_back(), args.pop_back();
        args.insert(args.end(), {"/id", std::to_string(k)});
        auto r = b.Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find(names[k] + "\"\n" + c.done + "\n"), std::string::npos) << r.out;
    }
    // The files are compared only after all three dumps, so a later dump that overwrote an earlier
    // file would show up here.
    for (int k = 0; k < 3; ++k) {
        const std::string model = std::string("qen_") + static_cast<char>('a' + k);
        EXPECT_EQ(b.Memory("../bin/" + names[k]), eeprom ? b.Eeprom(model) : b.Otp(model)) << names[k];
    }
}

// Each case runs through both LanDump tests. The expected names carry a fixed time, which also
// makes the three dumps of the second test collide.
INSTANTIATE_TEST_SUITE_P(Lan, LanDump,
                         ::testing::Values(DumpCase{.name = "Eeprom",
                                                    .args = {"/rl"},
                                                    .file = "Read_EEPROM_01_02_2024_03_04_05.bin",
                                                    .done = "EEPROM Memory Read successfully",
                                                    .size = 512},
                                           DumpCase{.name = "Otp",
                                                    .args = {"/rl", "/o", "/id", "0"},
                                                    .file = "Read_OTP_01_02_2024_03_04_05.bin",
                                                    .done = "OTP Memory Read successfully",
                                                    .size = 512}),
                         hf2test::CaseName());

TEST(LanVerify, ValuesShownBeforeAndComparedAfterProgramming) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    AddGolden(b);
    auto r = b.Run({"/pl", "golden.ini", "/cvl", "\"usb2vid:0x1D5C\",\"serial:1234\"", "/d", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string after = AfterDetected(r.out);
    const size_t programmed = after.find("EEPROM Block programmed successfully\n");
    ASSERT_NE(programmed, std::string::npos) << after;
    EXPECT_EQ(after.rfind("Verification in progress...\n", 0), 0u) << after;
    // Comparing everything from the success line to the end proves that the verification ran again
    // after programming and that nothing follows it. The text of the first pass is checked only
    // for its heading.
    EXPECT_EQ(after.substr(programmed),
              "EEPROM Block programmed successfully\nVerification in progress...\n"
              "Passed,Configuration Item:usb2vid,Expected:0x1d5c,Actual:0x1d5c\n"
              "Passed,Configuration Item:serial,Expected:1234,Actual:1234\n");
}

TEST(LanVerify, AMismatchDoesNotChangeTheExitCode) {
    LanCommandBench b;
    ASSERT_TRUE(AddGoldenAdapter(b));
    // The value has no 0x prefix but is read as hexadecimal: 10 is reported as Expected:0x10, not
    // 0xa.
    auto r = b.Run({"/cvl", "usb2vid:10"});
    // The exit code says only that the verification ran; a caller has to look for Failed in the
    // output.
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(AfterDetected(r.out),
              "Verification in progress...\nFailed,Configuration Item:usb2vid,Expected:0x10,Actual:0x1d5c\n");
}

}  // namespace
