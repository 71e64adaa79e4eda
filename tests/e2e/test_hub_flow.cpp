// Hub commands that reach a hub: the choice by device path, the open, each operation with its
// lines, files, device memories and failure codes, the verification and the timing.
#include <gtest/gtest.h>

#include "tests/e2e/E2eTexts.h"
#include "tests/e2e/HubCommandBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// One path and the run it must give. A nonzero exitCode also tells the test that the OTP area of
// qhb6398 has to stay as it was.
struct PathCase {
    const char* name;
    std::string path;
    std::vector<std::string> keep;  // empty: the whole default bench
    int exitCode;
    std::string out;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in a
// failure message, where it would otherwise dump the bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// The fixture holds nothing: each case builds its own bench in the test body, so no case sees the
// memories another one programmed.
class DevicePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(DevicePath, ChoosesOnlyTheHubItNames) {
    const PathCase& c = GetParam();
    HubCommandBench b;
    // The guard matters because KeepOnly with an empty list asks for a bench without hubs, as the
    // /parse test further down does, while an empty list here means that the bench stays complete.
    if (!c.keep.empty()) b.KeepOnly(c.keep);
    b.AddBytes("v.cfg", VidBlock(0x1234));
    // Read before the command runs, so that a refused path is judged against the area's own
    // earlier state, whatever the bench starts it with.
    const Bytes before = b.Otp("qhb6398");
    auto r = b.Run({"/p", "v.cfg", "/devpath", c.path});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // The whole output is compared, not a part of it, so an extra line, such as one about a second
    // hub, fails the case too.
    EXPECT_EQ(r.out, c.out);
    // A path that names another hub leaves the only one attached untouched.
    if (c.exitCode != 0) {
        EXPECT_EQ(b.Otp("qhb6398"), before);
    }
}

// The two lines that end a successful programming run. Tests compare them as the exact tail of the
// output or look for them inside it, so a changed wording has to be changed here.
const std::string kProgrammed = "Programming in progress...\nDevice programmed successfully\n";

// Two kinds of refusal are kept apart. A product ID of zero or a fourth field is a wrong path,
// exit code 18, which is the 0x0012 of the message. A path without a port chain, or one that fits
// no hub, ends the search with 1. The near misses differ from the attached hub, 6398 at 1-2, in
// one part each: 6398/1-3 has the wrong chain, 6198/1-2 the wrong product. In the cases beyond 32
// bits, 0x100001D5C cut to 16 bits would give 1D5C and match, whereas 0x7FFFFFFF gives FFFF.
INSTANTIATE_TEST_SUITE_P(
    E2e, DevicePath,
    ::testing::Values(
        PathCase{.name = "Matches",
                 .path = "1D5C/6198/1-3",
                 .keep = {},
                 .exitCode = 0,
                 .out = kWaiting + "Device detected - " + kQhb3198 + "\n" + kProgrammed},
        PathCase{.name = "LowerCaseAndPrefixedIds",
                 .path = "0x1d5c/6198/1-3",
                 .keep = {},
                 .exitCode = 0,
                 .out = kWaiting + "Device detected - " + kQhb3198 + "\n" + kProgrammed},
        PathCase{.name = "ProductIdZero",
                 .path = "1D5C/0/1-3",
                 .keep = {},
                 .exitCode = 18,
                 .out = kWaiting + "Wrong Device Path 0x0012\n"},
        PathCase{.name = "FourFields",
                 .path = "1D5C/6198/1-3/4",
                 .keep = {},
                 .exitCode = 18,
                 .out = kWaiting + "Wrong Device Path 0x0012\n"},
        PathCase{.name = "NoPortChain",
                 .path = "1D5C/6198",
                 .keep = {},
                 .exitCode = 1,
                 .out = kWaiting + "No matching devices found for the devpath 1D5C/6198,Error 0x0001\n"},
        PathCase{.name = "OtherChainWithOneHubAttached",
                 .path = "1D5C/6398/1-3",
                 .keep = {"qhb6398"},
                 .exitCode = 1,
                 .out = kWaiting + "No matching devices found for the devpath 1D5C/6398/1-3,Error 0x0001\n"},
        PathCase{.name = "OtherIdsWithOneHubAttached",
                 .path = "1D5C/6198/1-2",
                 .keep = {"qhb6398"},
                 .exitCode = 1,
                 .out = kWaiting + "No matching devices found for the devpath 1D5C/6198/1-2,Error 0x0001\n"},
        // An ID beyond 32 bits reads as the Windows program's 32-bit long takes it, 0x7FFFFFFF, whose
        // low 16 bits name no hub: a 64-bit long would keep the digits 1D5C and program the hub.
        PathCase{.name = "VendorIdBeyond32Bits",
                 .path = "100001D5C/6398/1-2",
                 .keep = {"qhb6398"},
                 .exitCode = 1,
                 .out = kWaiting + "No matching devices found for the devpath 100001D5C/6398/1-2,Error 0x0001\n"},
        PathCase{.name = "ProductIdBeyond32Bits",
                 .path = "1D5C/100006398/1-2",
                 .keep = {"qhb6398"},
                 .exitCode = 1,
                 .out = kWaiting + "No matching devices found for the devpath 1D5C/100006398/1-2,Error 0x0001\n"}),
    hf2test::CaseName());

// Success is checked from four sides: the output, the bytes in the chosen hub's area, the log, and
// the area of a hub that was not chosen.
TEST(HubCommand, ProgramsACfgIntoTheChosenHubsOtp) {
    HubCommandBench b;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    auto r = b.Run({"/p", "v.cfg", "/id", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, kWaiting + kDetected3198 + kProgrammed);
    const Bytes otp = b.Otp("qhb3198");
    // The size has to be asserted before the slice below is taken: with a shorter or empty area,
    // begin() + 9 would run past the end.
    ASSERT_EQ(otp.size(), 8192u);
    // The block lies in bytes 2 to 8 of the area, seven bytes. The two bytes in front of it are
    // not compared here.
    EXPECT_EQ(Bytes(otp.begin() + 2, otp.begin() + 9), VidBlock(0x1234));
    EXPECT_TRUE(Contains(b.Log(), "otp config block programmed successfully")) << b.Log();
    // An area without contents and one of 2048 zeros both count as unburnt, so either shows that
    // the other hub was left alone.
    EXPECT_TRUE(b.Otp("qhb6398").empty() || b.Otp("qhb6398") == Bytes(2048, 0));
}

// The area is filled with 0xFF before the run, so there is no unburnt byte left for the block or
// its entry. The exit code 24 is the 0x0018 of the message: a code this small reaches the caller
// unchanged.
TEST(HubCommand, FailedProgrammingExitsWithTheHubsCode) {
    HubCommandBench b;
    b.SetOtp("qhb6398", Bytes(2048, 0xFF));
    b.AddBytes("v.cfg", VidBlock(0x1234));
    auto r = b.Run({"/p", "v.cfg", "/id", "0"});
    EXPECT_EQ(r.exitCode, 24) << r.err;
    // Refused before anything is sent, with its reason.
    EXPECT_TRUE(Contains(r.out,
                         "Programming in progress...\n"
                         "The OTP area holds burnt bytes where the block or its entry would go: nothing was "
                         "programmed\nDevice Program Failed,error 0x0018\n"))
        << r.out;
    EXPECT_EQ(b.Otp("qhb6398"), Bytes(2048, 0xFF));
}

TEST(HubCommand, HubThatCannotBeOpenedExitsWithItsCode) {
    HubCommandBench b;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    // The QHB32XX hub is reached only through the class filter, which is not installed.
    auto r = b.Run({"/p", "v.cfg", "/id", "3"});
    // 19 is the 0x0013 of the message. The exact output also shows that the run ends at the open,
    // since no "Programming in progress..." line follows.
    EXPECT_EQ(r.exitCode, 19) << r.err;
    EXPECT_EQ(r.out, kWaiting + "New device detected - \"VID\":\"1D5C\",\"PID\":\"3298\",\"DID\":\"0100\"\n" +
                         "Hub Controller was not enabled or Hub is not a Telvane HUB, error 0x0013\n");
}

// The same hub 3 that cannot be opened in the test above is programmed once /iv is given. The
// transcript then has to show both the installation of the filter and its removal.
TEST(HubCommand, DeviceFilterInstalledForTheCommandIsRemovedAtItsEnd) {
    HubCommandBench b;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    auto r = b.Run({"/p", "v.cfg", "/id", "3", "/iv"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, kProgrammed)) << r.out;
    const std::string t = b.Transcript();
    const size_t install = t.find("ClassFilterTool.exe \"-i -a PID_3298\"");
    ASSERT_NE(install, std::string::npos) << t;
    // The search starts at the installation, so a removal that ran earlier does not satisfy it:
    // the order of the two calls is part of the check.
    EXPECT_NE(t.find("ClassFilterTool.exe \"-r\"", install), std::string::npos) << t;
}

// The refusal comes after the hub is detected, as its line is in the output, but before
// programming is announced. The empty area at the end confirms that the block was not written
// without the lock either.
TEST(HubCommand, OtpLockRefusedForAHubWithoutTheLockFormat) {
    HubCommandBench b;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    auto r = b.Run({"/p", "v.cfg", "/id", "1", "/pl"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.out, kWaiting + kDetected3198 +
                         "Invalid option /pl: It is not a QHB31X8 family of hub or trying to program SPI flash\n");
    EXPECT_EQ(b.Otp("qhb3198"), Bytes());
}

// The first run gives the area something to print. The vendor ID 0x1234 is stored low byte first,
// hence 0x34 0x12 at 0x3000.
TEST(HubCommand, OtpReadWritesTheAreaAndParsePrintsIt) {
    HubCommandBench b;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    ASSERT_EQ(b.Run({"/p", "v.cfg", "/id", "1"}).exitCode, 0);
    auto r = b.Run({"/rotp", "/parse", "/id", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, kWaiting + kDetected3198 +
                         "Reading in progress...\nOTP Memory Read successfully\nOTP Configuration (Read from "
                         "Device)\n\nRecord 0\n0x3000 [LEN:2] = 0x34 0x12 \n");
    // The dump's name carries the time of the run, which can be spelled out here because the
    // bench's runs see a fixed time. The file must hold the whole area, not just the record that
    // was printed.
    EXPECT_EQ(b.Memory("../bin/Read_OTP_01_02_2024_03_04_05.dump"), b.Otp("qhb3198"));
}

// The output is compared whole and has no kWaiting in front, so the command does not even announce
// a wait for a hub. The heading and the record number also differ from those of an area read from
// a device.
TEST(HubCommand, ParseOfABlockFileNeedsNoHubAndAFileItCannotPrintFails) {
    HubCommandBench b;
    b.KeepOnly({});
    b.AddBytes("v.cfg", VidBlock(0x1234));
    auto r = b.Run({"/parse", "v.cfg"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "OTP Configuration (OTPGen created)\nRecord 1\n\n0x3000 [LEN:2] = 0x34 0x12 \n");
    // Here /parse is followed by another option instead of a file name, which ends like a file
    // that cannot be read.
    r = b.Run({"/parse", "/d", "100"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "Could not Read Input file\n");
    // One byte more than the 8192 of the qhb3198's area. The exit code is 2 as for an unreadable
    // file, so only the message tells the two apart.
    b.AddBytes("big.cfg", Bytes(8193, 0xFF));
    r = b.Run({"/parse", "big.cfg"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "Invalid file size\n");
}

// An empty input file is a file that could not be read, whatever its type.
TEST(HubCommand, EmptyInputFilesAreFailedReads) {
    // Programming from an empty file fails with 0x1011 for .json and 0x1000 for .cfg. Both runs
    // exit with 255, so the exit code cannot distinguish them and the test has to look for the
    // code in the message.
    HubCommandBench b;
    b.AddBytes("empty.cfg", {});
    b.AddBytes("empty.json", {});
    auto r = b.Run({"/parse", "empty.cfg"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "Could not Read Input file\n");
    r = b.Run({"/p", "empty.json", "/id", "1"});
    EXPECT_EQ(r.exitCode, 255) << r.out;
    EXPECT_TRUE(Contains(r.out, "Device Program Failed,error 0x1011")) << r.out;
    r = b.Run({"/p", "empty.cfg", "/id", "1"});
    EXPECT_EQ(r.exitCode, 255) << r.out;
    EXPECT_TRUE(Contains(r.out, "Device Program Failed,error 0x1000")) << r.out;
}

// A hub controller whose driver registers another interface is opened by the suffix of the
// settings file.
TEST(HubCommand, InterfaceSuffixOfTheSettingsFileOpensTheController) {
    // The same command runs twice on one bench, and only the settings file is added in between.
    // The first run must fail, or the second would not prove that the suffix opened the
    // controller. The suffix is the interface's GUID with a "#" in front.
    HubCommandBench b;
    const std::string guid = "{C0FFEE00-1234-4321-ABCD-0123456789AB}";
    b.HubNode("qhb3198")["devices"][0]["functions"][0]["interfaces"] = {guid};
    auto r = b.Run({"/cv", "vid", "/id", "1"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "Hub Controller was not enabled or Hub is not a Telvane HUB")) << r.out;
    b.AddFile("bin/Hubforge2.ini", "[DEVICE_GUID]\nDeviceInterfaceGUID=#" + guid + "\n");
    r = b.Run({"/cv", "vid", "/id", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.out << b.Log();
    EXPECT_TRUE(r.out.ends_with("Verification in progress...\nConfiguration Item:vid,Value:0x1d5c\n")) << r.out;
}

// The size is the length the dump file must have, which depends on both the hub and /cfg.
struct SpiReadCase {
    const char* name;
    std::vector<std::string> args;
    std::string model;
    size_t size;
};
void PrintTo(const SpiReadCase& c, std::ostream* os) { *os << c.name; }

class SpiRead : public ::testing::TestWithParam<SpiReadCase> {};

TEST_P(SpiRead, WritesTheFlashsFirstBytes) {
    const SpiReadCase& c = GetParam();
    HubCommandBench b;
    auto r = b.Run(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "Reading in progress...\nSPI Memory Read successfully\n")) << r.out;
    const Bytes dump = b.Memory("../bin/Read_SPI_01_02_2024_03_04_05.bin");
    // The length is compared on its own first, so a dump of the wrong size is reported as two
    // numbers besides the mismatch of the contents.
    EXPECT_EQ(dump.size(), c.size);
    EXPECT_EQ(dump, Bytes(c.size, 0xFF));
}

// Without /cfg the dump is the first 0x10000 bytes. With it, the configuration area is added:
// 0x2000 bytes for the qhb3198 make 0x12000, and 0x800 bytes for the qhb6398 make 0x10800. Those
// are the sizes of the two hubs' OTP areas in the tests above, 8192 and 2048.
INSTANTIATE_TEST_SUITE_P(
    E2e, SpiRead,
    ::testing::Values(SpiReadCase{.name = "Plain", .args = {"/rspi", "/id", "1"}, .model = "qhb3198", .size = 0x10000},
                      SpiReadCase{.name = "WithConfigArea",
                                  .args = {"/rspi", "/cfg", "/id", "1"},
                                  .model = "qhb3198",
                                  .size = 0x12000},
                      SpiReadCase{.name = "WithConfigAreaOfAQhb6390",
                                  .args = {"/rspi", "/cfg", "/id", "0"},
                                  .model = "qhb6398",
                                  .size = 0x10800}),
    hf2test::CaseName());

// The injected fault makes a control call of the read fail. The test pins the failure line right
// after the progress line and a nonzero exit, but leaves the code itself open.
TEST(HubCommand, SpiReadFailureExitsWithTheHubsCode) {
    HubCommandBench b;
    b.json["faults"] = {{{"call", "ctl:60"}, {"nth", 0}, {"error", 31}}};
    auto r = b.Run({"/rspi", "/id", "1"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "Reading in progress...\nSPI Memory Read Failed,error 0x")) << r.out;
    EXPECT_FALSE(Contains(r.out, "successfully")) << r.out;
}

// The OTPGEN_CONFIG file that "xdataprogram" names: a name without a folder is the one beside the
// program, as the settings file and "iConfig.ini" are, although the profile-string functions would
// look for it in the Windows directory; a name with a folder leads from the working directory.
struct XdataFileCase {
    const char* name;
    const char* value;  // the widget's value in the .json file
    const char* file;   // where the ini file is, below bin/; empty: nowhere
    int exitCode;
    const char* line;
};
void PrintTo(const XdataFileCase& c, std::ostream* os) { *os << c.name; }

class XdataProgramFile : public ::testing::TestWithParam<XdataFileCase> {};

TEST_P(XdataProgramFile, IsReadWhereTheNameLeads) {
    const XdataFileCase& c = GetParam();
    HubCommandBench b;
    // The entry puts the bytes 34 12 at 0x3000, which is the vendor ID 0x1234 that the second run
    // reads back.
    if (*c.file) b.AddFile(std::string("bin/") + c.file, "[OTPGEN_CONFIG]\r\nXWRE_3000=34 12\r\n");
    // The value goes into the .json text as it is, so it must already be escaped for JSON. The C++
    // literal cfg\\\\edits.ini writes two backslashes to the file, which JSON reads as one.
    b.AddFile("bin/x.json", std::string("{\n\"xdataprogram\" : \"") + c.value + "\"\n}\n");
    auto r = b.Run({"/p", "x.json", "/id", "1"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << b.Log();
    EXPECT_TRUE(Contains(r.out, c.line)) << r.out;
    // After a failed run there is no programmed value to read back, so the case ends here.
    if (c.exitCode != 0) return;
    // Asking the hub for its vendor ID shows that the entries of the ini file reached it: a
    // success message alone would also fit a file that was found but not applied.
    r = b.Run({"/cv", "vid", "/id", "1"});
    EXPECT_TRUE(r.out.ends_with("Configuration Item:vid,Value:0x1234\n")) << r.out;
}

// The first and last cases name the same file and differ only in whether it exists, so a missing
// ini file must fail the command with 0x1012 instead of being passed over.
INSTANTIATE_TEST_SUITE_P(E2e, XdataProgramFile,
                         ::testing::Values(XdataFileCase{.name = "BareNameBesideTheProgram",
                                                         .value = "edits.ini",
                                                         .file = "edits.ini",
                                                         .exitCode = 0,
                                                         .line = "Device programmed successfully"},
                                           XdataFileCase{.name = "NameWithAFolder",
                                                         .value = "cfg\\\\edits.ini",
                                                         .file = "cfg/edits.ini",
                                                         .exitCode = 0,
                                                         .line = "Device programmed successfully"},
                                           XdataFileCase{.name = "BareNameOfNoFile",
                                                         .value = "edits.ini",
                                                         .file = "",
                                                         .exitCode = 255,
                                                         .line = "Device Program Failed,error 0x1012"}),
                         hf2test::CaseName());

}  // namespace
