// The SPI, serial-number and ".json" roads of the hub commands through the built program: firmware
// and configuration with a serial number, firmware alone, refused input types, the size classes of
// input files, and batch serial counters over hubs swapped in at the prompts.
#include <gtest/gtest.h>

#include "tests/e2e/E2eTexts.h"
#include "tests/e2e/HubCommandBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// Firmware the hub boots from: tagged "2DFU" at 0xFFFA, no two neighbouring bytes alike.
Bytes NoisyFirmware(size_t length) {
    // The bytes come from a fixed seed, so a shorter image equals the start of a longer one:
    // NoisyFirmware(0x200) repeats the first 0x200 bytes of NoisyFirmware(0x10000). Tests that
    // write one over the other have to change it first.
    Bytes fw(length);
    uint32_t seed = 0x2545F491;
    for (auto& b : fw) {
        // Unsigned 32-bit arithmetic wraps, so the sequence is the same on every platform. The
        // next line takes bits 16 to 23, because the low bits of such a generator repeat after
        // short periods.
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    // The tag fills 0xFFFA to 0xFFFD, so 0xFFFE is the shortest length that holds it. Below that
    // the copy would run past the vector, and images such as those of 0x200 or 8193 bytes stay
    // untagged.
    if (length >= 0xFFFE) std::copy_n("2DFU", 4, fw.begin() + 0xFFFA);
    return fw;
}

// Programs everything in one run and reads it back in a second run on the same bench, so what is
// verified has to come from the hub's memories and not from the first process.
TEST(HubSpi, FirmwareConfigurationAndSerialThenTheSerialVerified) {
    HubCommandBench b;
    const Bytes fw = NoisyFirmware(0x10000);
    b.AddBytes("fw.bin", fw);
    b.AddBytes("v.cfg", VidBlock(0x1234));
    auto r = b.Run({"/pspi", "fw.bin", "/p", "v.cfg", "/pser", "SN1", "/id", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The whole console text is compared: with "/p" beside "/pspi" no "Programming in progress..."
    // line is expected, unlike the run with firmware alone in the next test.
    EXPECT_EQ(r.out, kWaiting + kDetected3198 + "Device programmed successfully\n");
    const Bytes flash = b.Memory("qhb3198.spi.bin");
    ASSERT_GE(flash.size(), fw.size());
    // The memory may be larger than the image, so just its first 0x10000 bytes are compared. The
    // configuration and serial are checked through the program itself below.
    EXPECT_EQ(Bytes(flash.begin(), flash.begin() + static_cast<long>(fw.size())), fw);
    // The single "/pser" value is expected in both the USB 2 and the USB 3 serial. The vid is
    // given without a prefix and reported as 0x1234.
    r = b.Run({"/cv", "serial:SN1,usb3serial:SN1,vid:1234", "/id", "1"});
    EXPECT_EQ(r.out, kWaiting + kDetected3198 +
                         "Verification in progress...\nPassed,Configuration Item:serial,Expected:SN1,Actual:SN1\n"
                         "Passed,Configuration Item:usb3serial,Expected:SN1,Actual:SN1\n"
                         "Passed,Configuration Item:vid,Expected:0x1234,Actual:0x1234\n");
}

TEST(HubSpi, FirmwareAloneAndRefusedInputTypes) {
    HubCommandBench b;
    const Bytes fw = NoisyFirmware(0x10000);
    b.AddBytes("fw.bin", fw);
    b.AddFile("bin/w.json", "{\n\"product\" : \"Hub\"\n}\n");
    auto r = b.Run({"/pspi", "fw.bin", "/id", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, kWaiting + kDetected3198 + "Programming in progress...\nDevice programmed successfully\n");
    const Bytes flash = b.Memory("qhb3198.spi.bin");
    ASSERT_GE(flash.size(), fw.size());
    EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 0x10000), fw);
    // Refused before anything is written: the exit code says so.
    r = b.Run({"/pspi", "w.json", "/id", "1"});
    EXPECT_EQ(r.exitCode, 2);
    // The type is refused after the hub was detected and the progress line printed, so both stand
    // before the message.
    EXPECT_EQ(r.out, kWaiting + kDetected3198 +
                         "Programming in progress...\nInput File type is not supported. Supported File type is .bin\n");
}

// A flash of the slow family is named before its long write starts.
TEST(HubSpi, SlowFlashIsAnnouncedBeforeProgramming) {
    HubCommandBench b;
    // The bench description has to be changed before Run; the name set here is the one expected in
    // the notice.
    b.json["hubs"]["qhb3198"]["flash"] = "KFS63QVXXXX";
    const Bytes fw = NoisyFirmware(0x200);
    b.AddBytes("fw.bin", fw);
    auto r = b.Run({"/pspi", "fw.bin", "/id", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.out << b.Log();
    EXPECT_EQ(r.out, kWaiting + kDetected3198 +
                         "SPI Flash chip is identified as KFS63QVXXXX,programming time would take longer than usual\n"
                         "Programming in progress...\nDevice programmed successfully\n");
    const Bytes flash = b.Memory("qhb3198.spi.bin");
    ASSERT_GE(flash.size(), fw.size());
    EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 0x200), fw);
}

// A hub running from its flash whose signature cannot be erased keeps its flash as it was.
TEST(HubSpi, AFailedSignatureEraseStopsBeforeTheFlashIsWritten) {
    HubCommandBench b;
    // 0xFF is the erased state of NOR flash. The tagged image laid over its start is what makes
    // the hub count as running from SPI, which the log check below confirms.
    Bytes flash(0x40000, 0xFF);
    const Bytes running = NoisyFirmware(0x10000);
    std::copy(running.begin(), running.end(), flash.begin());
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the program starts.
    std::ofstream(b.File("bench/qhb3198.spi.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
    // The faults are an array of objects, here with one entry.
    b.json["faults"] = {{{"call", "ctl:63@qhb3198"}, {"nth", 0}, {"error", 31}}};
    Bytes fw = NoisyFirmware(0x200);
    // Uninverted, this image would equal the first 0x200 bytes already in the flash, and the final
    // comparison would hold even if it had been written. Inverting makes each byte differ, for
    // example 0x3C becomes 0xC3.
    for (auto& x : fw) x = static_cast<uint8_t>(~x);
    b.AddBytes("fw.bin", fw);
    auto r = b.Run({"/pspi", "fw.bin", "/id", "1"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "Programming in progress...\nDevice Program Failed,error 0x")) << r.out;
    // The two log lines tie the failure to the erase step; the console shows just an error code
    // that other failures could give too.
    EXPECT_TRUE(Contains(b.Log(), "Code is running from SPI")) << b.Log();
    EXPECT_TRUE(Contains(b.Log(), "SPI Erase Failed\n")) << b.Log();
    // The full 0x40000 bytes are compared, not just the range of the new image, so a stray erase
    // or write elsewhere shows as well.
    EXPECT_EQ(b.Memory("qhb3198.spi.bin"), flash);
}

// A hub running from its flash on a chip type without a JEDEC routine: the identification fails in
// the log only, the flash is not named, and the firmware is programmed all the same.
TEST(HubSpi, AChipTypeWithoutJedecRoutineIsLoggedAndProgrammed) {
    HubCommandBench b;
    b.KeepOnly({"qhb6398"});
    // This chip type is what leads to the "Unknown device family" log line expected below.
    b.json["hubs"]["qhb6398"]["chipType"] = 3;
    // Of the slow family, which only the identification would have named.
    b.json["hubs"]["qhb6398"]["flash"] = "KFS63QVXXXX";
    Bytes flash(0x40000, 0xFF);
    const Bytes running = NoisyFirmware(0x10000);
    std::copy(running.begin(), running.end(), flash.begin());
    std::ofstream(b.File("bench/qhb6398.spi.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
    Bytes fw = NoisyFirmware(0x200);
    // Inverted so that the last check cannot pass on the old contents: the running image starts
    // with the same 0x200 bytes as the uninverted one.
    for (auto& x : fw) x = static_cast<uint8_t>(~x);
    b.AddBytes("fw.bin", fw);
    auto r = b.Run({"/pspi", "fw.bin", "/id", "0"});
    EXPECT_EQ(r.exitCode, 0) << r.out << b.Log();
    // The exact comparison also proves what is absent: neither the slow-flash notice nor the
    // failed identification reaches the console.
    EXPECT_EQ(r.out, kWaiting +
                         "New device detected - \"VID\":\"1D5C\",\"PID\":\"6398\",\"DID\":\"0100\"\n"
                         "Programming in progress...\nDevice programmed successfully\n");
    EXPECT_TRUE(Contains(b.Log(), " - SPI_GetJEDECID : Unknown device family\n")) << b.Log();
    EXPECT_TRUE(Contains(b.Log(), " - Code is running from SPI\n")) << b.Log();
    const Bytes after = b.Memory("qhb6398.spi.bin");
    ASSERT_GE(after.size(), fw.size());
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 0x200), fw);
}

struct SizeCase {
    const char* name;
    const char* file;
    size_t size;
    bool firmware;  // taken as the firmware image with "/pspi" and "/p"
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SizeCase; without it a failing case would be printed as raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class InputSizeClass : public ::testing::TestWithParam<SizeCase> {};

TEST_P(InputSizeClass, DecidesTheFirmwareFile) {
    const SizeCase& c = GetParam();
    HubCommandBench b;
    // The command below gives no "/id", so one hub is left on the bench.
    b.KeepOnly({"qhb3198"});
    b.AddBytes(c.file, NoisyFirmware(c.size));
    b.AddBytes("v.cfg", VidBlock(0x1234));
    // The configuration comes last, so the image is the firmware only by its size.
    auto r = b.Run({"/pspi", c.file, "/p", "v.cfg"});
    if (c.firmware) {
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_TRUE(Contains(r.out, "Device programmed successfully")) << r.out;
    } else {
        // The exact error code is left open; the case pins the refusal, not its number.
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_TRUE(Contains(r.out, "Device Program Failed,error 0x")) << r.out;
    }
}

// The cases pin both ends of the accepted range: 8192 fails and 8193 passes, 73728 (65536 + 8192)
// passes and 73729 fails. The tag does not decide it: 8193 bytes are too short to carry one, while
// the refused 73729 do. The last case shows that a ".cfg" name does not stop a file of firmware
// size from being taken as the image.
INSTANTIATE_TEST_SUITE_P(
    E2e, InputSizeClass,
    ::testing::Values(SizeCase{.name = "Bin8192", .file = "fw.bin", .size = 8192, .firmware = false},
                      SizeCase{.name = "Bin8193", .file = "fw.bin", .size = 8193, .firmware = true},
                      SizeCase{.name = "Bin65536", .file = "fw.bin", .size = 65536, .firmware = true},
                      SizeCase{.name = "Bin73728", .file = "fw.bin", .size = 73728, .firmware = true},
                      SizeCase{.name = "Bin73729", .file = "fw.bin", .size = 73729, .firmware = false},
                      SizeCase{.name = "Bin131072", .file = "fw.bin", .size = 131072, .firmware = false},
                      SizeCase{.name = "Bin131073", .file = "fw.bin", .size = 131073, .firmware = false},
                      SizeCase{.name = "CfgOf65536", .file = "big.cfg", .size = 65536, .firmware = true}),
    hf2test::CaseName());

TEST(HubSpi, VerificationStaysOnWithSpiAndSingleProgramming) {
    HubCommandBench b;
    b.KeepOnly({"qhb3198"});
    b.AddBytes("fw.bin", NoisyFirmware(0x10000));
    b.AddBytes("v.cfg", VidBlock(0x1234));
    auto r = b.Run({"/pspi", "fw.bin", "/p", "v.cfg", "/cv", "vid:1234", "/d", "3000"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Just the end of the output is compared, which fixes the order: verification starts after the
    // success line and already sees the vid from v.cfg.
    EXPECT_TRUE(
        r.out.ends_with("Device programmed successfully\nVerification in progress...\n"
                        "Passed,Configuration Item:vid,Expected:0x1234,Actual:0x1234\n"))
        << r.out;
}

TEST(HubJson, WidgetsShownProgrammedWaitedForAndPassed) {
    HubCommandBench b;
    b.AddFile("bin/w.json", "{\n\"product\" : \"Seven Port Hub\",\n\"vid\" : \"0x1234\"\n}\n");
    auto r = b.Run({"/p", "w.json", "/id", "1", "/cv", "product:Seven Port Hub,vid:1234", "/d", "3000"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // "/cv" acts twice here. Before programming it shows the present values, an unset product as
    // NULL and the vid 0x1d5c; afterwards it compares with the expected ones and prints Passed.
    EXPECT_EQ(r.out, kWaiting + kDetected3198 +
                         "Verification in progress...\nConfiguration Item:product,Value:NULL\n"
                         "Configuration Item:vid,Value:0x1d5c\nProgramming in progress...\nDevice programmed "
                         "successfully\nVerification in progress...\n"
                         "Passed,Configuration Item:product,Expected:Seven Port Hub,Actual:Seven Port Hub\n"
                         "Passed,Configuration Item:vid,Expected:0x1234,Actual:0x1234\n");
    EXPECT_TRUE(Exists(b.File("bin/bConfig.cfg")));
}

// The counter runs 5, 7, 9. As 9 exceeds the maximum of 8, the third pass stops before
// programming, and this still counts as success. The value 8 itself is skipped by the step of 2.
TEST(HubBatch, SerialCountersProgramUpToTheMaximumAndEndWithSuccess) {
    HubCommandBench b;
    b.MakeLine({"hub_a", "hub_b", "hub_c"}, false);
    auto r =
        b.Run({"/bp", "v.cfg", "/pser", "/alpha_prefix", "SN", "/start_val", "5", "/inc_val", "2", "/max_val", "8"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Shared by the two passes that program. The third is spelled out because it ends before a
    // serial number is announced.
    const std::string pass = kWaiting + "Programming in progress...\nSerial Number to be programmed ";
    EXPECT_EQ(r.out, pass + "SN5\nDevice programmed successfully\n" + kNextDevicePrompt + pass +
                         "SN7\nDevice programmed successfully\n" + kNextDevicePrompt + kWaiting +
                         "Programming in progress...\nReached max size of serial number end offset 9\n");
    // The hub of the third pass keeps its memory as it was.
    EXPECT_TRUE(b.Otp("hub_c").empty() || b.Otp("hub_c") == Bytes(2048, 0));
    for (const auto& [hub, serial] : {std::pair{"hub_a", "SN5"}, std::pair{"hub_b", "SN7"}}) {
        const Bytes otp = b.Otp(hub);
        const std::string area(otp.begin(), otp.end());
        std::string utf16;
        // USB strings are UTF-16LE, so each ASCII character is followed by a zero byte: "SN5"
        // becomes 53 00 4E 00 35 00. The braces build a string of two characters, which keeps the
        // zero.
        for (const char* c = serial; *c; ++c) utf16 += std::string{*c, '\0'};
        // The serial is searched for in the whole memory, so the test does not depend on the
        // address where it is burnt.
        EXPECT_TRUE(Contains(area, utf16)) << hub;
    }
}

}  // namespace
