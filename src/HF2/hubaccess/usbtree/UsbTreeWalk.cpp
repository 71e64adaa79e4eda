// The walk of the USB tree: host controllers, their root hubs and every hub below.
#include <cstring>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/TextFormat.h"
#include "src/HF2/hubaccess/usbtree/DevNode.h"
#include "src/HF2/hubaccess/usbtree/UsbIoctl.h"
#include "src/HF2/hubaccess/usbtree/UsbTree.h"

// Never taken apart: at exit it is only memory (the last walk's lines and indentations).
UsbTreeState& g_UsbTree = *new UsbTreeState;

namespace {

// The maker's hubs that are listed but never recorded.
bool IsUnrecordedMakerHub(const USB_DEVICE_DESCRIPTOR& d) {
    return d.idVendor == kMakerVendorId && (d.idProduct == 0x6376 || d.idProduct == 0x6379 || d.idProduct == 0x6378);
}

void Append(std::string fragment) { g_UsbTree.treeLines.push_back(std::move(fragment)); }

// Something that could hold hubs was not read: the walk goes on, but its indexes are not trusted.
void MarkIncomplete(const char* what, ULONG port = 0) {
    const DWORD error = GetLastError();
    if (!g_UsbTree.incomplete)
        WriteLog(1, "USB tree walk: %s failed (port %lu, error %lu); the hub list is incomplete", what,
                 static_cast<unsigned long>(port), static_cast<unsigned long>(error));
    g_UsbTree.incomplete = true;
}

// A controller refused to this caller is refused every time it is asked: a refusal that passes is
// told from it by asking once more.
HANDLE OpenController(const char* path) {
    HANDLE hc = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hc == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        hc = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    return hc;
}

HANDLE OpenHub(const std::string& name, DWORD access, DWORD share) {
    return CreateFileA(("\\\\.\\" + name).c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

void RecordHub(HubCursor& cursor, const USB_DEVICE_DESCRIPTOR& d, const USB_NODE_INFORMATION& childInfo, HANDLE child,
               ULONG port, const std::string& chainOfPort, const std::string& childName,
               const std::string& instanceId) {
    auto& g = g_UsbTree;
    HubRecord& r = *cursor.next;
    r.wVendorId = d.idVendor;
    r.wProductId = d.idProduct;
    r.wDeviceRelease = d.bcdDevice;
    r.bPortCount = childInfo.u.HubInformation.HubDescriptor.bNumberOfPorts;
    r.dwState = HUB_STATE_FOUND;
    r.hHub = child;
    r.dwPortNumber = port;
    r.bIndex = static_cast<uint8_t>(g.runningIndex);
    const std::string chain = chainOfPort.substr(0, chainOfPort.size() - 1);
    CopyField(r.szPortChain, chain);
    g.hubLinePos.resize(g.runningIndex + 1);
    g.hubLinePos[g.runningIndex] = g.treeLines.size();
    if (g_CmdFlags.portChainMode)
        Append(HubLineEnding("PortChain:", chain.c_str(), d.idVendor, d.idProduct));
    else
        Append(
            HubLineEnding("Index:", std::to_string(static_cast<int>(g.runningIndex)).c_str(), d.idVendor, d.idProduct));
    CopyField(r.szDevicePath, "\\\\.\\" + childName);
    CopyField(r.szInstanceId, instanceId);
    ++g_CmdFlags.hubsFound;
    ++g.runningIndex;
    ++cursor.next;
}

}  // namespace

const std::vector<std::string>& GetUsbTreeLines() { return g_UsbTree.treeLines; }

bool UsbTreeWalkComplete() { return !g_UsbTree.incomplete; }

std::string HubLineEnding(const char* label, const char* place, uint16_t vendorId, uint16_t productId) {
    // " (%s%s ,VID:%04x,PID:%04x)\n", without a format to parse: every recorded hub has one.
    static constexpr char digits[] = "0123456789abcdef";
    const auto hex4 = [](char* out, uint16_t v) {
        for (int i = 0; i < 4; ++i) out[i] = digits[(v >> (12 - 4 * i)) & 0xF];
    };
    char vid[4], pid[4];
    hex4(vid, vendorId);
    hex4(pid, productId);
    const size_t labelSize = std::strlen(label), placeSize = std::strlen(place);
    std::string line;
    line.reserve(labelSize + placeSize + 23);
    line.append(" (", 2).append(label, labelSize).append(place, placeSize).append(" ,VID:", 6);
    line.append(vid, 4).append(",PID:", 5).append(pid, 4).append(")\n", 2);
    return line;
}

void WalkHub(uintptr_t parentKey, const std::optional<std::string>& hubName, int childFlag, HubCursor& cursor,
             const std::string& parentChain) {
    auto& g = g_UsbTree;
    if (!hubName) return MarkIncomplete("hub name");
    HANDLE h = OpenHub(*hubName, GENERIC_WRITE, FILE_SHARE_WRITE);
    if (h == INVALID_HANDLE_VALUE) return MarkIncomplete("hub open");
    USB_NODE_INFORMATION info;
    if (!GetNodeInformation(h, info)) {
        MarkIncomplete("hub node information");
        CloseHandle(h);
        return;
    }
    const uintptr_t key = reinterpret_cast<uintptr_t>(h);
    const ULONG ports = info.u.HubInformation.HubDescriptor.bNumberOfPorts;
    for (ULONG p = 1; p <= ports; ++p) {
        USB_DEVICE_DESCRIPTOR d;
        if (!GetPortDeviceDescriptor(h, p, d)) {
            // Empty ports give no line. A device that did not answer moves no index unless it may be a
            // hub: only hubs are numbered, and only a hub has hubs below it. An empty port's answer
            // (no device connected) is also what a hub that left the bus for a moment gives: only the
            // port's connection information tells the two apart.
            if (PortContentOf(h, p) == PortContent::MayBeHub) MarkIncomplete("device descriptor", p);
            continue;
        }
        const bool isHub = d.bDeviceClass == USB_DEVICE_CLASS_HUB;
        bool lineOpen = false;
        std::string instanceId;
        const auto driverKey = GetConnectionDriverKey(h, p);
        // A request that failed tells nothing of the device: it is not the answer of one without a driver.
        if (!driverKey) MarkIncomplete("connection driver key", p);
        if (driverKey && !driverKey->empty()) {
            std::string description;
            FindDeviceByDriverKey(driverKey->c_str(), instanceId, description);
            std::string& prefix = g.prefixMap[key];
            prefix = g.prefixMap[parentKey] + (childFlag ? "| " : " ");
            // "%s|->Port:%d : %s", without a format to parse
            const size_t prefixSize = std::strlen(prefix.c_str()), descriptionSize = std::strlen(description.c_str());
            const std::string port = std::to_string(static_cast<int>(p));
            std::string line;
            line.reserve(prefixSize + port.size() + descriptionSize + 11);
            line.append(prefix.c_str(), prefixSize).append("|->Port:", 8).append(port).append(" : ", 3);
            line.append(description.c_str(), descriptionSize);
            Append(std::move(line));
            lineOpen = isHub;
            if (!isHub) Append("\n");
        }
        if (!isHub) continue;

        const auto childName = GetConnectionName(h, p);
        HANDLE child = childName ? OpenHub(*childName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE)
                                 : INVALID_HANDLE_VALUE;
        USB_NODE_INFORMATION childInfo;
        if (child == INVALID_HANDLE_VALUE || !GetNodeInformation(child, childInfo)) {
            MarkIncomplete(!childName                      ? "hub connection name"
                           : child == INVALID_HANDLE_VALUE ? "hub open"
                                                           : "hub node information",
                           p);
            if (child != INVALID_HANDLE_VALUE) CloseHandle(child);
            if (lineOpen) Append("\n");  // the next port's line must not run on from this one
            continue;
        }
        const std::string chain = parentChain + std::to_string(p) + "-";

        bool record = d.bcdUSB < 0x300 && !IsUnrecordedMakerHub(d);
        if (record && cursor.next == cursor.end) {
            if (!g.tableFullLogged)
                WriteLog(1, "Hub table is full (%d hubs), further hubs are listed but not recorded", kMaxHubs);
            g.tableFullLogged = true;
            record = false;
        }
        if (record) {
            RecordHub(cursor, d, childInfo, child, p, chain, *childName, instanceId);
        } else {
            if (lineOpen) Append("\n");
            CloseHandle(child);  // only recorded hubs keep a handle
        }
        WalkHub(key, GetConnectionName(h, p), 1, cursor, chain);
    }
    CloseHandle(h);
}

bool EnumerateUsbTree(HubRecord* table) {
    auto& g = g_UsbTree;
    g.prefixMap.clear();
    g.hubLinePos.clear();
    g.hubLinePos.reserve(kMaxHubs);  // one position a recorded hub
    g.treeLines.reserve(64);         // a line a device and a controller, on most machines
    g.tableFullLogged = false;
    g.incomplete = false;
    g_CmdFlags.hubsFound = 0;
    g.runningIndex = 0;
    Append("MyComputer\n");

    HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USB_HOST_CONTROLLER, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        MarkIncomplete("host controller list");
        return true;
    }
    HubCursor cursor{table, table + kMaxHubs};
    const DevNodeLookupScope lookups;  // every device of the tree is looked up by its driver key
    uintptr_t number = 0;
    for (DWORD member = 0;; ++member) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USB_HOST_CONTROLLER, member, &data)) break;
        DWORD need = 0;
        if (SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &need, nullptr) ||
            GetLastError() != ERROR_INSUFFICIENT_BUFFER || need < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
            MarkIncomplete("host controller path");
            break;
        }
        std::vector<uint8_t> buf(need, 0);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buf.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, need, &need, nullptr)) {
            MarkIncomplete("host controller path");
            break;
        }
        HANDLE hc = OpenController(detail->DevicePath);
        if (hc == INVALID_HANDLE_VALUE) {
            // A controller refused to this caller twice is refused in every run: it gets no number, and
            // the numbering stays the same from run to run. Any other failure may pass: the controller
            // keeps its number, so that the port chains after it are a whole walk's, but its hubs are
            // missing.
            if (GetLastError() == ERROR_ACCESS_DENIED) continue;
            MarkIncomplete("host controller open");
            ++number;
            continue;
        }
        ++number;
        std::string instanceId, description;
        if (auto key = GetHcdDriverKey(hc)) FindDeviceByDriverKey(key->c_str(), instanceId, description);
        Append(StringPrintf("- %s\n", description.c_str()));
        if (auto rootHub = GetRootHubName(hc))
            WalkHub(number, rootHub, 0, cursor, std::to_string(number) + "-");
        else
            MarkIncomplete("root hub name");
        CloseHandle(hc);
    }
    SetupDiDestroyDeviceInfoList(set);
    return true;
}
