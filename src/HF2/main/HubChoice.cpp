// Which hub a pass works on: the device path when one is given (also with a single hub attached,
// so a path never lands on another hub), else the only hub, else the index.

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/CommandPass.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "src/HF2/hubaccess/base/TextFormat.h"
#include "src/HF2/hubaccess/base/TextNumbers.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/usbtree/UsbTree.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/main/CommandHandlers.h"
#include "src/HF2/main/HubCommandFlow.h"

namespace {

// Appears only in the message text; the exit code for a wrong path is kHubExitNoHub.
constexpr int kWrongDevicePath = 0x12;

// The common end of a failed choice: the hubs are released before the message, and the code is
// passed back so that a caller can return it directly.
int Stop(const std::string& text, int code) {
    GetL3Services().release_all_hubs();
    ConsolePrint(text.c_str(), g_CmdFlags.consoleSilent, 12);
    return code;
}

// The hub's list text without its index and braces: "VID":"..","PID":"..","DID":"..".
std::string EntryText(const std::string& line) {
    std::string s = line;
    if (!s.empty() && s.front() == '{') s.erase(0, 1);
    if (!s.empty() && s.back() == '}') s.pop_back();
    // {"Index":"0","VID":"1D5C"} becomes "VID":"1D5C". An entry with an index and no comma has
    // nothing else to show and gives an empty text.
    if (s.rfind("\"Index\"", 0) == 0) {
        const size_t comma = s.find(',');
        s = comma == std::string::npos ? std::string() : s.substr(comma + 1);
    }
    return s;
}

// Splits the path into vendor, product and port chain, the first two in hexadecimal:
// 1D5C/6198/1-1-1 gives 0x1D5C, 0x6198 and "1-1-1". All three must match a record.
int DevicePathSearch(const HubCommandOptions& o, const std::vector<std::string>& hubs, int& index) {
    const std::string& path = o.devicePath;
    std::vector<std::string> fields;
    size_t from = 0;
    // At most two cuts are made, so a third slash stays in the chain and is refused below.
    for (int f = 0; f < 2; ++f) {
        const size_t slash = path.find('/', from);
        if (slash == std::string::npos) break;
        fields.push_back(path.substr(from, slash - from));
        from = slash + 1;
    }
    fields.push_back(path.substr(from));
    uint16_t vid = 0, pid = 0;
    std::string chain;
    // A path with fewer than three fields skips this check and the search loop, and ends in one of
    // the two failures at the bottom.
    if (fields.size() == 3) {
        vid = static_cast<uint16_t>(Strtol32(fields[0].c_str(), nullptr, 16) & 0xFFFF);
        pid = static_cast<uint16_t>(Strtol32(fields[1].c_str(), nullptr, 16) & 0xFFFF);
        chain = fields[2];
        if (vid == 0 || pid == 0 || chain.empty() || chain.find('/') != std::string::npos)
            return Stop(StringPrintf("Wrong Device Path 0x%04x", kWrongDevicePath), kHubExitNoHub);
    }
    for (int i = 0; i < g_CmdFlags.hubsFound && fields.size() == 3; ++i) {
        const HubRecord* r = GetHubInstance()->GetHubRecord(static_cast<uint8_t>(i));
        if (chain == r->szPortChain && r->wVendorId == vid && r->wProductId == pid) {
            // The record's own bIndex is the result, not the loop counter. If the list has no line
            // for it, the hub is still chosen and only the printed entry is empty.
            index = r->bIndex;
            const std::string entry = static_cast<size_t>(index) < hubs.size() ? EntryText(hubs[index]) : "";
            ConsolePrint(("Device detected - " + entry).c_str(), g_CmdFlags.consoleSilent, 255);
            return kCommandGoOn;
        }
    }
    // The hub may be the one the walk missed.
    if (!UsbTreeWalkComplete()) {
        GetL3Services().release_all_hubs();
        return ReportIncompleteHubList();
    }
    return Stop(StringPrintf("No matching devices found for the devpath %s,Error 0x%04x", path.c_str(), 1),
                kHubExitFailed);
}

}  // namespace

// index is both input and output: it holds the user's number when indexGiven is set, and is
// overwritten for a single hub or a device path match. Any result but kCommandGoOn is an exit
// code.
int ChooseHub(const HubCommandOptions& o, const std::vector<std::string>& hubs, int& index) {
    const int n = static_cast<int>(hubs.size());
    if (g_CmdFlags.portChainMode) return DevicePathSearch(o, hubs, index);
    if (!o.indexGiven && n == 1) {
        index = 0;
        return kCommandGoOn;
    }
    if (n > 1 && !o.indexGiven)
        return Stop("Detected more than one hub. Need index of programmable hub", kHubExitNoHub);
    // An empty list ends here as well: with index 0 the test is 0 >= 0, so hubs[index] below is
    // not reached.
    if (index >= n) return Stop("Invalid hub index", kHubExitNoHub);
    ConsolePrint(("New device detected - " + EntryText(hubs[index])).c_str(), g_CmdFlags.consoleSilent, 255);
    return kCommandGoOn;
}
