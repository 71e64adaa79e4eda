#include "src/HF2/hubservices/L3Services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/hub/HceOpenHooks.h"
#include "src/HF2/hubaccess/usbtree/UsbTree.h"
#include "src/HF2/hubmodel/PartFamilyMap.h"

namespace {
constexpr const char* kLibVersion = "\"lib_version\":\"0.1.8\"";

std::string HubListText(uint32_t index, const HubRecord& r) {
    // {"Index":"%d","VID":"%04X","PID":"%04X","DID":"%04X"}, without a format to parse.
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto hex4 = [](std::string& out, uint16_t v) {
        for (int shift = 12; shift >= 0; shift -= 4) out += digits[(v >> shift) & 0xF];
    };
    std::string text;
    text.reserve(64);  // the whole text, whatever the index
    text.append("{\"Index\":\"").append(std::to_string(static_cast<int>(index))).append("\",\"VID\":\"");
    hex4(text, r.wVendorId);
    text.append("\",\"PID\":\"");
    hex4(text, r.wProductId);
    text.append("\",\"DID\":\"");
    hex4(text, r.wDeviceRelease);
    text.append("\"}");
    return text;
}
}  // namespace

L3Services::L3Services() {
    GetHubInstance();
    FillPartFamilyMap(PartFamilyMap);
    // The direct open of the hub access layer reports the part it identified and its hub count to
    // the process's service object.
    g_HceOpenHooks.partName = [](const std::string& part) { GetL3Services().m_CurrentPartName = part; };
    g_HceOpenHooks.hubCount = [](uint32_t count) { GetL3Services().hubCount = count; };
}

L3Services& GetL3Services() {
    // Never taken apart: at exit it is only memory (its tables and name lists), and it has nothing
    // to close or write.
    static L3Services& services = *new L3Services;
    return services;
}

// Built before main, as the program's start-up expects; the hub access object comes with it.
namespace {
const bool g_ServicesBuilt = (GetL3Services(), true);
}

void L3Services::get_lib_version(std::string& text) {
    text = kLibVersion;
    WriteLog(0, "%s", text.c_str());
}

bool L3Services::ValidIndex(uint32_t index, const char* operation) {
    if (hubCount != 0 && index < hubCount) return true;
    WriteLog(0, "%s : Invalid hub index %d,Total Hubs were found %d", operation, static_cast<int>(index),
             static_cast<int>(hubCount));
    return false;
}

void L3Services::Enumerate(const char* logName) {
    WriteLog(3, "%s", logName);
    hubCount = GetHubInstance()->EnumerateHubs(&m_pHubTable);
    if (hubCount == 0) WriteLog(0, "get_usb_hubs(): Zero Hubs found");
}

void L3Services::get_usb_tree(std::vector<std::string>& lines) {
    Enumerate("get_usb_tree()");
    lines = GetUsbTreeLines();
    for (uint32_t i = 0; i < hubCount; ++i) WriteLog(0, "get_usb_hubs(): %s", HubListText(i, m_pHubTable[i]).c_str());
}

void L3Services::get_usb_hubs(std::vector<std::string>& hubs) {
    Enumerate("get_usb_hubs()");
    hubs.clear();
    for (uint32_t i = 0; i < hubCount; ++i) hubs.push_back(HubListText(i, m_pHubTable[i]));
    for (const auto& h : hubs) WriteLog(0, "get_usb_hubs(): %s", h.c_str());
}

bool L3Services::TlvnUsbOpen(uint32_t index, bool installFilter, int timeoutMs, uint32_t* openedIndex) {
    if (openedIndex) *openedIndex = index;
    if (!ValidIndex(index, "TlvnUsbOpen Failed")) return false;
    HubRecord* rec = GetHubInstance()->GetHubRecord(static_cast<uint8_t>(index));
    if (rec->dwState != HUB_STATE_FOUND && rec->dwState != HUB_STATE_CLOSED) {
        WriteLog(0, "TlvnUsbOpen Failed: hub index %d,Device was not initialized", static_cast<int>(index));
        rec->dwLastError = HUB_ERR_NOT_OPENED;
        return false;
    }
    uint8_t reached = static_cast<uint8_t>(index);
    const bool ok = CheckAndEnableUDC(static_cast<uint8_t>(index), installFilter, timeoutMs, &reached);
    // The enable may have listed the hubs again: what is marked and reported is the hub itself,
    // wherever it is now. A hub that never came back has no record; the one at its index is
    // another hub's and is left alone.
    const bool gone = reached >= hubCount;
    if (!gone) {
        index = reached;
        rec = GetHubInstance()->GetHubRecord(reached);
    }
    if (openedIndex) *openedIndex = gone ? kNoHubIndex : index;
    if (ok) {
        rec->dwState = HUB_STATE_OPENED;
        BuildWidgetRegisterTable(static_cast<int>(rec->dwFamily), *this);
        WriteLog(0, "TlvnUsbOpen Success : hub index %d", static_cast<int>(index));
    } else {
        // A failed open always leaves a reason for the front end to print.
        if (!gone && rec->dwLastError == HUB_SUCCESS) rec->dwLastError = HUB_ERR_NOT_OPENED;
        WriteLog(0, "TlvnUsbOpen Failed : hub index %d", static_cast<int>(index));
    }
    return ok;
}

void L3Services::TlvnUsbClose(uint32_t index) {
    if (!ValidIndex(index, "TlvnUsbClose")) return;
    HubRecord* rec = GetHubInstance()->GetHubRecord(static_cast<uint8_t>(index));
    if (rec->dwState != HUB_STATE_OPENED) {
        WriteLog(0, "TlvnUsbClose Failed: Trying to close the device for non opened device");
        rec->dwLastError = HUB_ERR_DEVICE_NOT_OPEN;
        return;
    }
    GetHubInstance()->TlvnUsbClose(static_cast<uint8_t>(index));
    rec->dwState = HUB_STATE_CLOSED;
}

uint32_t L3Services::GetTlvnUsbLastErr(uint32_t index) {
    if (!ValidIndex(index, "GetTlvnUsbLastErr")) return 1;
    return GetHubInstance()->GetHubRecord(static_cast<uint8_t>(index))->dwLastError;
}

bool L3Services::GetHubIndexOrPortChain(uint32_t* index, char* portChain) {
    if (*index == 255) {
        for (uint32_t i = 0; i < hubCount; ++i) {
            if (std::strcmp(GetHubInstance()->GetHubRecord(static_cast<uint8_t>(i))->szPortChain, portChain) == 0) {
                *index = i;
                return true;
            }
        }
        WriteLog(3, "Unable to find the device from the given port chain %s\n", portChain);
        return false;
    }
    if (!ValidIndex(*index, "GetHubIndexOrPortChain")) return false;
    HubRecord* rec = GetHubInstance()->GetHubRecord(static_cast<uint8_t>(*index));
    if (rec->dwState == HUB_STATE_FOUND || rec->dwState == HUB_STATE_OPENED) {
        // The caller's text holds 256 characters; a longer chain is cut, never written past it.
        const size_t n = std::min(std::strlen(rec->szPortChain), static_cast<size_t>(kPortChainTextSize - 1));
        std::memcpy(portChain, rec->szPortChain, n);
        portChain[n] = '\0';
        return true;
    }
    WriteLog(0, "GetHubIndexOrPortChain Failed: Device was not opened or initialized\n");
    rec->dwLastError = HUB_ERR_DEVICE_NOT_OPEN;
    return false;
}
