// One command per process: the silent switches, the log with the version as its first line, then
// the command chosen by the first argument.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "src/HF2/QEN1200/command/LanHelp.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/HostChecks.h"
#include "src/HF2/hubaccess/install/DriverInstall.h"
#include "src/HF2/hubaccess/usbtree/UsbTree.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/main/CommandHandlers.h"
#include "src/HF2/main/Entry.h"
#include "src/HF2/main/HelpTexts.h"

namespace {

// 20 is also compared with the results of the driver install and uninstall calls, so its value has
// to stay equal to the one they return for a missing admin right.
constexpr int kExitOk = 0;
constexpr int kExitFilterFailed = 6;
constexpr int kExitWinUsbFailed = 17;
constexpr int kExitBadArguments = 18;
constexpr int kExitNoAdmin = 20;

// Whole-word, case-sensitive comparison: "/L" does not match "/l".
bool IsOneOf(const char* word, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (std::strcmp(word, w) == 0) return true;
    return false;
}

// The code is shown in hexadecimal, so 20 appears as 0x0014.
void PrintAdminMessage(int code) {
    char text[96];
    std::snprintf(text, sizeof text, "Application does not have an admin privilege, error 0x%04x", code);
    ConsolePrint(text, g_CmdFlags.consoleSilent, 12);
}

// Drops the program name, so element 0 of the result is the command word. argc must be at least 1,
// which DispatchCommand has checked by then.
std::vector<std::string> ArgumentList(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

// The command word needs at least one argument after it. A silent switch counts as one, so "/p
// /s0" passes this test and is left to HandleHubCommand to judge.
int DispatchHubCommand(int argc, char** argv) {
    if (argc <= 2) {
        ConsolePrint("Invalid Arguments", g_CmdFlags.consoleSilent, 12);
        if (g_CmdFlags.consoleSilent == 0) PrintUsbHelp();
        return kExitBadArguments;
    }
    return HandleHubCommand(ArgumentList(argc, argv));
}

int DispatchLanCommand(int argc, char** argv) {
    // These three words may stand alone; the other LAN commands need an argument.
    if (argc <= 2 && !IsOneOf(argv[1], {"/rl", "/le", "/eel"})) {
        ConsolePrint("Invalid Arguments", g_CmdFlags.consoleSilent, 12);
        if (g_CmdFlags.consoleSilent == 0) PrintLanHelp();
        return kExitBadArguments;
    }
    return HandleLanCommand(ArgumentList(argc, argv));
}

int InstallWinUsb() {
    ConsolePrint("Installing winusb driver...", g_CmdFlags.consoleSilent, 255);
    const int r = InstallWinusbDriver();
    if (r == 0) {
        ConsolePrint("Driver installed successfully", g_CmdFlags.consoleSilent, 255);
        return kExitOk;
    }
    // A missing admin right adds its own message, but the exit code is still 17; UninstallWinUsb
    // returns 20 in that case.
    if (r == kExitNoAdmin) PrintAdminMessage(kExitNoAdmin);
    ConsolePrint("Winusb Driver installation Failed", g_CmdFlags.consoleSilent, 12);
    return kExitWinUsbFailed;
}

int UninstallWinUsb() {
    ConsolePrint("Uninstalling winusb driver...", g_CmdFlags.consoleSilent, 255);
    const int r = UninstallWinusbDriver();
    // A removal whose tool failed is reported as failed, not as uninstalled.
    if (r != 0) {
        if (r == kExitNoAdmin) PrintAdminMessage(kExitNoAdmin);
        ConsolePrint("Winusb Driver uninstallation Failed", g_CmdFlags.consoleSilent, 12);
        return r == kExitNoAdmin ? kExitNoAdmin : kExitWinUsbFailed;
    }
    ConsolePrint("Driver uninstalled successfully", g_CmdFlags.consoleSilent, 255);
    return kExitOk;
}

// Returns 0 only for a complete walk. The lines found are printed in either case, and the hubs are
// released before the exit code is chosen.
int ListHubs(bool byPortChain) {
    if (byPortChain) g_CmdFlags.portChainMode = 1;
    std::vector<std::string> lines;
    L3Services& services = GetL3Services();
    services.get_usb_tree(lines);
    const char* key = byPortChain ? "PortChain" : "Index";
    for (const auto& line : lines) {
        // A hub's line is known by its text: it must hold the key of the chosen mode as well as
        // VID and PID. Other lines are printed too, with 255 in place of 10.
        const bool hubLine = line.find(key) != std::string::npos && line.find("VID") != std::string::npos &&
                             line.find("PID") != std::string::npos;
        ConsoleFragment(line.c_str(), g_CmdFlags.consoleSilent, hubLine ? 10 : 255);
    }
    services.release_all_hubs();
    // What was found is shown; a production line must not take its indexes from it.
    return UsbTreeWalkComplete() ? kExitOk : ReportIncompleteHubList();
}

// The class filter is tried only after the WinUSB driver went in, so exit code 17 means the filter
// step was not reached and 6 means that it failed.
int InstallBoth(int argc, char** argv) {
    DirectText("Installing driver...\n");
    const int r = InstallWinusbDriver();
    if (r != 0) {
        if (r == kExitNoAdmin) PrintAdminMessage(r);
        ConsolePrint("Driver installation Failed", g_CmdFlags.consoleSilent, 12);
        return kExitWinUsbFailed;
    }
    // Must come before InstallClassFilterPrompt, which reads the flag to choose between rebooting
    // and asking. "/r" counts only as the sole argument after "/i": with "/i /r /s0" argc is 4 and
    // the flag stays as it was.
    if (argc == 3 && std::strcmp(argv[2], "/r") == 0) g_CmdFlags.autoReboot = 1;
    if (InstallClassFilterPrompt() == 7) {
        DirectLine("Drivers installed successfully\n");
        return kExitOk;
    }
    ConsolePrint("VSM Driver installation Failed", g_CmdFlags.consoleSilent, 12);
    return kExitFilterFailed;
}

int UninstallBoth() {
    DirectLine("Uninstalling driver...\n");
    DetectWow64();
    // Both removals run before either result is tested, so a failure of the first does not leave
    // the second untried. One failure is enough for exit code 6, whichever driver it was.
    const int r1 = UninstallWinusbDriver();
    const int r2 = UninstallHubClassFilter();
    if (r1 != 0 || r2 != 0) {
        if (r1 == kExitNoAdmin || r2 == kExitNoAdmin) PrintAdminMessage(kExitNoAdmin);
        ConsolePrint("Driver uninstallation Failed", g_CmdFlags.consoleSilent, 12);
        return kExitFilterFailed;
    }
    DirectLine("Uninstallation Success. Please reboot the system");
    AskForReboot();
    DirectLine("Drivers uninstalled successfully\n");
    return kExitOk;
}

}  // namespace

// Success is 7 and not 0, and InstallBoth tests for exactly that value; a failure returns the
// error number of the filter installation.
int InstallClassFilterPrompt() {
    DirectLine("Installing vsm as class filter...");
    const int err = InstallVsmClassFilter();
    if (err != 0) {
        DirectLine(("Filter Installation failed " + std::to_string(err)).c_str());
        return static_cast<int>(err);
    }
    DirectLine("Installation Success. Please reboot the system");
    // With the flag set the system is rebooted without a question. The success line is printed
    // before this, since nothing later is sure to reach the user.
    if (g_CmdFlags.autoReboot) {
        RebootSystem();
        return 7;
    }
    AskForReboot();
    return 7;
}

// Commands are tested in sequence after the switches are read and the log is opened, and the first
// match returns. The hub and LAN words go through their argument-count checks first; the driver
// and list commands run directly.
int DispatchCommand(int argc, char** argv) {
    // This comes before the switches are read; the help texts are printed here without a look at
    // consoleSilent.
    if (argc <= 1) {
        ConsolePrint("Invalid Arguments", g_CmdFlags.consoleSilent, 12);
        PrintUsbHelp();
        PrintLanHelp();
        return kExitBadArguments;
    }
    // Switches are found at any position. "/s0" and "/s" turn off both log and console, "/s1"
    // silences the console and limits the log to level 0, and "/s2" silences the console only. The
    // scan has to finish before the log is opened, because logOff decides whether it is opened at
    // all.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (IsOneOf(a, {"/s0", "/s"})) g_CmdFlags.logOff = 1;
        if (std::strcmp(a, "/s1") == 0) g_CmdFlags.logLevel0Only = 1;
        if (IsOneOf(a, {"/s0", "/s", "/s1", "/s2"})) g_CmdFlags.consoleSilent = 1;
    }
    if (g_CmdFlags.logOff)
        g_CmdFlags.logFile = nullptr;
    else
        OpenLogFile();
    std::string version;
    // Called here for the log line; the "/version" branch asks for the text again before printing
    // it.
    GetL3Services().get_lib_version(version);

    const char* cmd = argv[1];
    if (IsOneOf(cmd, {"--help", "/help", "/?"})) {
        PrintGeneralHelp();
        PrintUsbHelp();
        PrintLanHelp();
        return kExitOk;
    }
    if (std::strcmp(cmd, "/hu") == 0) {
        PrintUsbHelp();
        return kExitOk;
    }
    if (std::strcmp(cmd, "/hl") == 0) {
        PrintLanHelp();
        return kExitOk;
    }
    if (IsOneOf(cmd, {"--version", "/version"})) {
        GetL3Services().get_lib_version(version);
        DirectLine(("Hubforge2 Version " + version).c_str());
        return kExitOk;
    }
    if (IsOneOf(cmd, {"--program_single", "/p", "--batch_program", "/bp", "--program_spi_firmware", "/pspi", "/rspi",
                      "/parse", "/rotp", "/cv"}))
        return DispatchHubCommand(argc, argv);
    if (IsOneOf(cmd, {"/pl", "/bpl", "/rl", "/gl", "/le", "/rrl", "/rwl", "/cvl", "/eel"}))
        return DispatchLanCommand(argc, argv);
    if (IsOneOf(cmd, {"--install_winusb_driver", "/iw"})) return InstallWinUsb();
    if (IsOneOf(cmd, {"--uninstall_winusb_driver", "/uw"})) return UninstallWinUsb();
    if (IsOneOf(cmd, {"--get_usb_hubs", "/l"})) return ListHubs(false);
    if (std::strcmp(cmd, "/lp") == 0) return ListHubs(true);
    if (std::strcmp(cmd, "/i") == 0) return InstallBoth(argc, argv);
    if (std::strcmp(cmd, "/u") == 0) return UninstallBoth();
    // An unknown word ends with 18 and no message or help. A silent switch given as the first
    // argument ends here too, since it is taken as the command.
    return kExitBadArguments;
}
