#include "src/HF2/hubaccess/usbtree/DevNode.h"

#include <cctype>
#include <vector>

#include "src/HF2/hubaccess/base/DbgLog.h"

namespace {

constexpr size_t kTextLimit = 260;  // instance IDs and descriptions as the records keep them

// Device classes under which a hub controller's function is installed.
constexpr const char* kHceClassGuids[] = {
    "{78a1c341-4539-11d3-b88d-00c04fad5171}",
    "{4f7d1a36-2c95-4e08-9b1d-63a5e0f27c81}",
    "{88bae032-5a81-49f0-bc3d-a4ff138216d6}",
};

// The last text read from a device node; FindHceInstance hands out a pointer into it.
std::string g_DevNodeBuffer;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool ReadProperty(DEVINST node, ULONG property, std::string& text) {
    ULONG length = 0;
    if (CM_Get_DevNode_Registry_PropertyA(node, property, nullptr, nullptr, &length, 0) != CR_BUFFER_SMALL ||
        length == 0)
        return false;
    std::vector<char> buf(length + 1, '\0');
    if (CM_Get_DevNode_Registry_PropertyA(node, property, nullptr, buf.data(), &length, 0) != CR_SUCCESS) return false;
    text = buf.data();
    return true;
}

bool ReadInstanceId(DEVINST node, std::string& id) {
    std::vector<char> buf(MAX_DEVICE_ID_LEN + 1, '\0');
    if (CM_Get_Device_IDA(node, buf.data(), static_cast<ULONG>(buf.size()), 0) != CR_SUCCESS) return false;
    id = buf.data();
    return true;
}

bool DriverKeyIs(DEVINST node, const std::string& wantedLower) {
    std::string key;
    return ReadProperty(node, CM_DRP_DRIVER, key) && Lower(key) == wantedLower;
}

bool Search(DEVINST node, const std::string& wantedLower, DEVINST& found) {
    if (DriverKeyIs(node, wantedLower)) {
        found = node;
        return true;
    }
    DEVINST child = 0;
    if (CM_Get_Child(&child, node, 0) != CR_SUCCESS) return false;
    do {
        if (Search(child, wantedLower, found)) return true;
    } while (CM_Get_Sibling(&child, child, 0) == CR_SUCCESS);
    return false;
}

CONFIGRET FindNode(const char* driverKey, DEVINST& found) {
    DEVINST root = 0;
    const CONFIGRET r = CM_Locate_DevNodeA(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL);
    if (r != CR_SUCCESS) return r;
    return driverKey && Search(root, Lower(driverKey), found) ? CR_SUCCESS : CR_NO_SUCH_DEVNODE;
}

bool HasHceClass(DEVINST node) {
    std::string key;
    if (!ReadProperty(node, CM_DRP_DRIVER, key)) return false;
    key = Lower(key);
    for (const char* guid : kHceClassGuids)
        if (key.find(guid) != std::string::npos) return true;
    return false;
}

const char* Hold(DEVINST node) {
    std::string id;
    if (!ReadInstanceId(node, id)) return nullptr;
    g_DevNodeBuffer = id;
    return g_DevNodeBuffer.c_str();
}

}  // namespace

CONFIGRET FindDeviceByDriverKey(const char* driverKey, std::string& instanceId, std::string& description) {
    DEVINST node = 0;
    const CONFIGRET r = FindNode(driverKey, node);
    if (r != CR_SUCCESS) return r;
    std::string id, text;
    if (!ReadInstanceId(node, id)) return CR_FAILURE;
    ReadProperty(node, CM_DRP_DEVICEDESC, text);
    instanceId = id.substr(0, kTextLimit - 1);
    description = text.substr(0, kTextLimit - 1);
    return CR_SUCCESS;
}

const char* FindHceInstance(const char* driverKey, uint8_t deviceClass) {
    DEVINST node = 0;
    if (FindNode(driverKey, node) != CR_SUCCESS) return nullptr;
    if (deviceClass != 0x00 && deviceClass != 0xEF) return Hold(node);
    // The device itself, then its first child and that child's next two siblings. A device without
    // children is not looked past: its siblings are other devices of the same hub.
    std::vector<DEVINST> candidates{node};
    DEVINST next = 0;
    if (CM_Get_Child(&next, node, 0) == CR_SUCCESS) {
        candidates.push_back(next);
        for (int i = 0; i < 2 && CM_Get_Sibling(&next, next, 0) == CR_SUCCESS; ++i) candidates.push_back(next);
    }
    for (DEVINST c : candidates)
        if (HasHceClass(c)) return Hold(c);
    WriteLog(1, "There are no sibling and child found");
    return nullptr;
}
