// The image and its values as the user sees them: the bytes programmed, the values "/cvl" reads
// back, the identity "/le" lists, the codes of refused files and images, and the read-only driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/QEN1200/user/GoldenImages.h"
#include "tests/e2e/lan/LanFlow.h"

using namespace hf2test;

namespace {

// The golden file, programmed: the EEPROM holds the hand-written image whole, bcdDevice 0x0100
// included, and the values read back as stored.
TEST(LanImageValues, GoldenImageAndItsValuesAsStored) {
    LanCommandBench b;
    ASSERT_TRUE(AddGoldenAdapter(b));
    const Bytes golden = Hex(kGoldenUsb3Eeprom);
    const Bytes eeprom = b.Eeprom("qen_a");
    ASSERT_EQ(eeprom.size(), 512u);
    EXPECT_EQ(Bytes(eeprom.begin(), eeprom.begin() + static_cast<std::ptrdiff_t>(golden.size())), golden);

    auto r = b.Run({"/cvl", "usb2did:100,usb3did:100,enselfpower:1,enbuspower:1,GPIOEnable:FFFF,usb2vid:0X1D5C"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(AfterDetected(r.out),
              "Verification in progress...\n"
              "Passed,Configuration Item:usb2did,Expected:0x100,Actual:0x100\n"
              "Passed,Configuration Item:usb3did,Expected:0x100,Actual:0x100\n"
              "Passed,Configuration Item:enselfpower,Expected:0x1,Actual:0x1\n"
              "Passed,Configuration Item:enbuspower,Expected:0x1,Actual:0x1\n"
              "Passed,Configuration Item:GPIOEnable,Expected:0xffff,Actual:0xffff\n"
              "Failed,Configuration Item:usb2vid,Expected:0x0,Actual:0x1d5c\n");
}

// The golden image as an EEPROM holds it, product ID 0x7777 in both device descriptors.
Bytes GoldenEeprom() {
    Bytes e = Hex(kGoldenUsb3Eeprom);
    for (size_t at : {130u, 166u}) e[at] = e[at + 1] = 0x77;
    e.resize(512, 0xFF);
    return e;
}

// The driver's read-only mode refuses the size probe: the adapter counts as having no EEPROM,
// is listed with the chip's ID, cannot be erased and has no values to verify.
TEST(LanImageValues, ReadOnlyDriverSeesNoEeprom) {
    LanCommandBench b;
    nlohmann::json& adapter = b.AddAdapter("qen_a");
    b.SetMemory("qen_a.eeprom.bin", GoldenEeprom());
    adapter["keywords"]["DrvCmdMode"] = "1";

    auto list = b.Run({"/le"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("|->\"Index\":\"0\",\"VID\":\"1D5C\",\"PID\":\"1200\""), std::string::npos) << list.out;
    auto erase = b.Run({"/eel"});
    EXPECT_EQ(erase.exitCode, 255) << erase.out;
    EXPECT_EQ(AfterDetected(erase.out), "Erasing EEPROM content...\nFailed to erase EEPROM content,error 0x600a\n");
    // Nothing to read, so nothing verified: no pass.
    auto verify = b.Run({"/cvl", "usb2pid:7777"});
    EXPECT_EQ(verify.exitCode, 1) << verify.err;
    EXPECT_EQ(AfterDetected(verify.out), "Verification in progress...\nVerify Failed\n");
    EXPECT_EQ(b.Eeprom("qen_a"), GoldenEeprom());
    EXPECT_TRUE(Contains(b.Log(), "Eeprom Erase Failed.EEPROM is absent.Error: 600a"));
    EXPECT_FALSE(Contains(b.Log(), "could not be found"));
}

// An ini fault keeps the code the boot-memory detection left: 0x6007 on a blank adapter. An empty
// file lists every missing section.
TEST(LanImageValues, AnIniFaultOnABlankAdapterKeepsItsCode) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    b.AddFile("bin/empty.ini", "");
    auto blank = b.Run({"/pl", "empty.ini"});
    EXPECT_EQ(blank.exitCode, 255) << blank.out;
    EXPECT_EQ(AfterDetected(blank.out),
              "Programming in progress...\nMissing [MacAddress] section in the ini file\nEEPROM Block Programming "
              "failed,error 0x6007\n");
    EXPECT_EQ(Count(b.Log(), " section in the ini file\n"), 15u) << b.Log();
    EXPECT_TRUE(BlankEeprom(b.Eeprom("qen_a"))) << "never programmed";
}

// On a configured adapter the detection left 0, which would report the fault as success: it is 4.
TEST(LanImageValues, AnIniFaultOnAConfiguredAdapterIsFour) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    b.SetMemory("qen_a.eeprom.bin", GoldenEeprom());
    b.AddFile("bin/bad.ini", IniText::Golden().Set("[ID]", "VendorID", "0x0").Text());
    auto configured = b.Run({"/pl", "bad.ini"});
    EXPECT_EQ(configured.exitCode, 4) << configured.out;
    EXPECT_EQ(AfterDetected(configured.out),
              "Programming in progress...\nVendor ID cannot be 0\nEEPROM Block Programming failed,error 0x0004\n");
    EXPECT_EQ(b.Eeprom("qen_a"), GoldenEeprom());
}

// The file programmed is the argument after the command word; a file named further on is only
// looked for.
TEST(LanImageValues, TheFileIsTheArgumentAfterTheCommandWord) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    AddGolden(b);
    auto r = b.Run({"/pl", "/id", "0", "golden.ini"});
    EXPECT_EQ(r.exitCode, 18) << r.out;
    EXPECT_EQ(AfterDetected(r.out),
              "Programming in progress...\nInvalid file extension /id\nEEPROM Block Programming "
              "failed,error 0x0012\n");
    EXPECT_NE(b.Log().find("Invalid file extension /id"), std::string::npos) << b.Log();
    EXPECT_TRUE(BlankEeprom(b.Eeprom("qen_a")));
}

// An image of the SuperSpeed layout is not programmed onto the high-speed-only chip, not even with
// a serial number of a new length (which would rewrite its strings over the chip's descriptors).
TEST(LanImageValues, NoImageForTheWrongChip) {
    LanCommandBench b;
    b.AddAdapter("qen_a")["chipId"] = "0x1230";
    b.AddBytes("usb3.bin", Hex(kGoldenUsb3Eeprom));
    b.AddBytes("usb2.bin", Hex(kGoldenUsb2Eeprom));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"/pl", "usb3.bin", "/pser", "123456"},
                                                 std::vector<std::string>{"/pl", "usb3.bin"}}) {
        auto r = b.Run(args);
        EXPECT_EQ(r.exitCode, 4) << r.out;
        // The reason, before the failure line.
        EXPECT_EQ(AfterDetected(r.out),
                  "Programming in progress...\nThe binary image is not laid out for chip 0x1230, it cannot be "
                  "programmed\nEEPROM Block Programming failed,error 0x0004\n");
        EXPECT_TRUE(BlankEeprom(b.Eeprom("qen_a"))) << "never programmed";
    }
    // A silent switch hides the reason with every other line.
    auto silent = b.Run({"/pl", "usb3.bin", "/s2"});
    EXPECT_EQ(silent.exitCode, 4) << silent.out;
    EXPECT_EQ(silent.out, "");
    EXPECT_EQ(Count(b.Log(), "The binary image is not laid out for chip 0x1230, it cannot be programmed\n"), 3u)
        << b.Log();

    // The chip's own image takes the new serial number and lists as it says.
    auto own = b.Run({"/pl", "usb2.bin", "/pser", "123456"});
    EXPECT_EQ(own.exitCode, 0) << own.out;
    EXPECT_TRUE(HoldsUtf16(b.Eeprom("qen_a"), "123456"));
    auto list = b.Run({"/le"});
    EXPECT_NE(list.out.find("\"VID\":\"1D5C\",\"PID\":\"1230\""), std::string::npos) << list.out;
}

// An adapter without EEPROM whose OTP holds the golden image as its first configuration.
void ProgramFirstOtpConfiguration(LanCommandBench& b) {
    b.AddAdapter("qen_a", 0);
    Bytes otp = Hex(kGoldenUsb3Eeprom);
    otp[0] = 0xF3;
    otp.resize(512, 0);
    b.SetMemory("qen_a.otp.bin", otp);
}

// A second OTP configuration is built with the OTP's room and refused at programming when it does
// not fit its 256 bytes. Programming finds the boot memory again, and logs it.
TEST(LanImageValues, SecondOtpConfigurationTooLargeIsRefusedAtProgramming) {
    LanCommandBench b;
    ProgramFirstOtpConfiguration(b);
    const Bytes first = b.Otp("qen_a");
    b.AddFile("bin/long.ini", IniText::Golden().Set("[String]", "ManufacturerString", std::string(30, 'M')).Text());
    auto tooLarge = b.Run({"/pl", "long.ini", "/o"});
    EXPECT_EQ(tooLarge.exitCode, 255) << tooLarge.out;
    EXPECT_EQ(AfterDetected(tooLarge.out),
              "Programming in progress...\nThe size of binary image is greater than available OTP size. Error: "
              "4098\nOTP Block Programming failed,error 0x1002\n");
    EXPECT_TRUE(Contains(b.Log(), "The size of binary image is greater than available OTP size. Error: 4098\n"));
    EXPECT_EQ(b.Otp("qen_a"), first) << "nothing burnt";
    // The enumeration and the programming step each found the first configuration.
    EXPECT_EQ(Count(b.Log(), "Device is configured using values from byte offset 1 in the OTP"), 2u);
}

// A second OTP configuration lists with the first one's identity: the OTP is read at offsets 0x36
// and 2p + 8 whichever configuration is in use.
TEST(LanImageValues, SecondOtpConfigurationListsTheFirstOnesIdentity) {
    LanCommandBench b;
    ProgramFirstOtpConfiguration(b);
    b.AddFile("bin/second.ini", IniText::Golden().Set("[ID]", "ProductID", "0x7777").Text());
    ASSERT_EQ(b.Run({"/pl", "second.ini", "/o"}).exitCode, 0);
    EXPECT_EQ(b.Otp("qen_a")[0], 0xF7);
    auto list = b.Run({"/le"});
    EXPECT_NE(list.out.find("\"VID\":\"1D5C\",\"PID\":\"1200\""), std::string::npos) << list.out;
}

// A dump whose file cannot be written fails, and leaves no empty file behind.
TEST(LanImageValues, ADumpThatCannotBeWrittenLeavesNoFile) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    b.json["faults"] = nlohmann::json::array({{{"call", "WriteFile"}, {"nth", 0}, {"error", 112}}});
    auto r = b.Run({"/rl"});
    EXPECT_EQ(r.exitCode, 255) << r.out;
    EXPECT_EQ(AfterDetected(r.out), "Reading in progress...\nEEPROM Memory Read Failed,error 0x6002\n");
    EXPECT_FALSE(std::filesystem::exists(b.File("bin/Read_EEPROM_01_02_2024_03_04_05.bin")));
}

}  // namespace
