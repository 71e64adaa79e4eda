// A new user's first runs of the installers: a fresh working directory, no bench named, so the
// embedded default bench with the driver packages that ship beside the program.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/E2eBench.h"

using namespace hf2test;

namespace {

const std::string kRebootPrompt = "Press 'y' to reboot or 'n' to cancel...\n";

struct Step {
    std::vector<std::string> args;
    std::string keys;  // typed at the reboot question
    std::string expectedOut;
};

// One machine through the four commands, as a user would try them one after the other.
TEST(NewUser, InstallersWorkInAFreshDirectoryOnTheDefaultBench) {
    TempDir root;
    const std::string work = root.File("fresh");
    std::filesystem::create_directories(work);
    const Step steps[] = {
        {{"/iw"}, "", "Installing winusb driver...\nDriver installed successfully\n"},
        {{"/uw"}, "", "Uninstalling winusb driver...\nDriver uninstalled successfully\n"},
        {{"/i"},
         "n",
         "Installing driver...\nInstalling vsm as class filter...\nInstallation Success. Please reboot the system\n" +
             kRebootPrompt + "Drivers installed successfully\n\n"},
        {{"/u"},
         "n",
         "Uninstalling driver...\n\nUninstallation Success. Please reboot the system\n" + kRebootPrompt +
             "Drivers uninstalled successfully\n\n"},
    };
    for (const Step& s : steps) {
        auto r = RunHf2main(s.args, work, "", s.keys);
        EXPECT_EQ(r.exitCode, 0) << s.args[0] << "\n" << r.out << r.err << ReadText(work + "/HF2.log");
        EXPECT_EQ(r.out, s.expectedOut) << s.args[0];
    }
    EXPECT_FALSE(Exists(root.File("Drivers"))) << "the packages are the machine's, not files the program made";
}

struct MissingCase {
    const char* name;
    std::function<void(E2eBench&)> setup;
    const char* logPart;
};
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class PackagesLeftOut : public ::testing::TestWithParam<MissingCase> {};

TEST_P(PackagesLeftOut, WinUsbInstallationCannotStartDpinst) {
    E2eBench b;
    GetParam().setup(b);
    auto r = b.Run({"/iw"});
    EXPECT_EQ(r.exitCode, 17) << r.err;
    EXPECT_EQ(r.out, "Installing winusb driver...\nWinusb Driver installation Failed\n");
    EXPECT_NE(b.Log().find(GetParam().logPart), std::string::npos) << b.Log();
}

INSTANTIATE_TEST_SUITE_P(
    E2e, PackagesLeftOut,
    // The system names what is missing: the tool's folder (3) or the tool alone (2).
    ::testing::Values(MissingCase{"BenchShipsNone", [](E2eBench& b) { b.json["drivers"].erase("shipped"); },
                                  "\\Drivers\\HFC_WINUSB_Driver\\amd64\\dpinst.exe,error 3\n"},
                      // A Drivers folder of the user's own replaces the shipped one, even when it lacks dpinst.
                      MissingCase{"OwnDriversFolderWithoutDpinst",
                                  [](E2eBench& b) { b.AddFile("Drivers/VsmFilter/64/ClassFilterTool.exe"); },
                                  "\\Drivers\\HFC_WINUSB_Driver\\amd64\\dpinst.exe,error 3\n"},
                      MissingCase{"OwnPackageFolderWithoutDpinst",
                                  [](E2eBench& b) { b.AddFile("Drivers/HFC_WINUSB_Driver/amd64/readme.txt"); },
                                  "\\Drivers\\HFC_WINUSB_Driver\\amd64\\dpinst.exe,error 2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
