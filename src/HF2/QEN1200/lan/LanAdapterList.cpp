/*
 * Finds the controller's adapters and reports them on the console. The listing goes through the
 * driver: the enumeration works on the shared g_LanContext and fills the lines, and an empty or
 * short list is explained from what that context holds afterwards. The bus count is independent of
 * it and asks Windows SetupAPI which devices are present.
 */
#include "src/HF2/QEN1200/lan/LanAdapterList.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/win32/win32.h"
#include "src/HF2/QEN1200/base/LanErrorCode.h"
#include "src/HF2/QEN1200/lan/LanContext.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "src/HF2/hubaccess/base/TextFormat.h"

namespace {

void PrintNoAdapterReason(uint32_t code) {
    ConsolePrint("\nNo QEN12XX Ethernet Bridging Devices Found\n", g_CmdFlags.consoleSilent, 255);
    std::string reason;
    // Tested before the name table, whose range also covers this code, so that it gets the fuller
    // text.
    if (code == QEN1200_ERROR_FAIL)
        reason = "CreateFile failed!  Device Not Found\n";
    else if (code == LAN_ERROR_SYSTEM_ACCESS_DENIED)
        reason =
            "Open File QEN1200_IOCTL Failed! Application does not have enough access right, try to run this "
            "application as Administrator\n";
    else if (code < kEthErrorNameCount)
        reason = StringPrintf("ERROR : %s\n", eth_error_names[code]);
    else  // the names end at 6: other codes are shown as numbers
        reason = StringPrintf("ERROR : 0x%04x\n", static_cast<unsigned>(code));
    ConsolePrint(reason.c_str(), g_CmdFlags.consoleSilent, 12);
}

}  // namespace

uint32_t FindLanAdapters(std::vector<std::string>& lines) {
    lines.clear();
    get_qen1200_devices(g_LanContext, lines);
    if (!lines.empty()) return static_cast<uint32_t>(lines.size());
    // The caller must test lines, not the result, to tell a count from a code: 1 can mean either.
    const uint32_t code = g_LanContext.adapters[0].lastError;
    PrintNoAdapterReason(code);
    return code;
}

size_t AttachedLanAdapters() {
    // The instance IDs of the controller's chips as they enumerate unconfigured.
    static constexpr std::string_view kIds[] = {"USB\\VID_1D5C&PID_1200", "USB\\VID_1D5C&PID_1207",
                                                "USB\\VID_1D5C&PID_120A", "USB\\VID_1D5C&PID_1230"};
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return 0;
    size_t n = 0;
    SP_DEVINFO_DATA info{};
    // SetupDiEnumDeviceInfo fails unless cbSize holds the structure's size.
    info.cbSize = sizeof info;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        char id[512] = {};
        if (!SetupDiGetDeviceInstanceIdA(set, &info, id, sizeof id, nullptr)) continue;
        const std::string_view text(id);
        // An instance ID goes on after the product ID, so only its start is compared, ignoring
        // case. The prefixes are distinct and equally long, so a device is counted once at most.
        for (const std::string_view want : kIds)
            if (text.size() >= want.size() && std::equal(want.begin(), want.end(), text.begin(), [](char a, char b) {
                    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
                }))
                ++n;
    }
    SetupDiDestroyDeviceInfoList(set);
    return n;
}

uint32_t SayUnreadLanAdapter(uint32_t upTo) {
    uint32_t index = 0, code = 0;
    // With upTo 0, a stop at adapter 2 is passed over in silence.
    if (!lan_enumeration_stopped(g_LanContext, index, code) || index > upTo) return 0;
    ConsolePrint(StringPrintf("LAN adapter %u answered but could not be read, error 0x%04x",
                              static_cast<unsigned>(index), static_cast<unsigned>(code))
                     .c_str(),
                 g_CmdFlags.consoleSilent, 12);
    return code;
}

uint32_t PrintLanAdapterList() {
    std::vector<std::string> lines;
    const uint32_t found = FindLanAdapters(lines);
    // A listing that lacks an adapter which answered is no complete listing.
    if (lines.empty()) {
        const uint32_t unread = SayUnreadLanAdapter();
        // The code of an adapter that answered wins over the general one.
        return unread != 0 ? unread : found;
    }
    ConsolePrint("\nList of Connected QEN12XX Ethernet Bridging Devices\n", g_CmdFlags.consoleSilent, 255);
    for (const std::string& line : lines) {
        ConsoleFragment("|->", g_CmdFlags.consoleSilent, 255);
        // Drops the first and last characters, as "[abc]" would become "abc". The line must not be
        // empty: substr(1) throws on an empty string.
        ConsolePrint(line.substr(1, line.size() - 2).c_str(), g_CmdFlags.consoleSilent, 10);
    }
    TlvnLANCloseAll(g_LanContext);
    return SayUnreadLanAdapter();
}
