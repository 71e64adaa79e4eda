// The Configuration Manager's device-node tree over the machine's USB topology. A device that is
// not attached has no device node. A fault armed against a call answers its error as the result.
#include <cstring>

#include "platform/win32/standin_usb.h"

namespace {
using sim::usb::NodeId;

using standin::Usb;

// An empty result means carry on with the normal answer; an armed fault whose fails() is false
// also lets the call proceed.
std::optional<CONFIGRET> Faulted(const char* call) {
    auto f = standin::Fault(call);
    if (f && f->fails()) return static_cast<CONFIGRET>(f->error);
    return std::nullopt;
}

// Existence is checked before presence, so an unknown number and an unplugged device get different
// errors. Success is 0, which lets callers write "if (CONFIGRET r = CheckNode(...))" and enter
// only on an error.
CONFIGRET CheckNode(DEVINST dn) {
    if (dn == 0 || !Usb().Exists(dn)) return CR_INVALID_DEVNODE;
    if (!Usb().IsPresent(dn)) return CR_NO_SUCH_DEVNODE;
    return CR_SUCCESS;
}

// Sizes include the terminating zero: "USB" needs 4. A null buffer or a short one copies nothing
// and reports the needed size, so a caller can ask first and allocate after. The length pointer
// must not be null.
CONFIGRET Answer(const std::string& text, PVOID buffer, PULONG length) {
    const ULONG need = static_cast<ULONG>(text.size() + 1);
    if (!buffer || *length < need) {
        *length = need;
        return CR_BUFFER_SMALL;
    }
    std::memcpy(buffer, text.c_str(), need);
    *length = need;
    return CR_SUCCESS;
}
}  // namespace

// A null or empty id means the root of the tree, the usual start of a walk. The output is zeroed
// before anything can fail, so an error never leaves an old node in it.
CONFIGRET CM_Locate_DevNodeA(PDEVINST devInst, LPSTR deviceId, ULONG) {
    if (!devInst) return CR_INVALID_POINTER;
    *devInst = 0;
    if (auto r = Faulted("CM_Locate_DevNodeA")) return *r;
    if (!deviceId || !*deviceId) {
        *devInst = Usb().Root();
        return CR_SUCCESS;
    }
    const NodeId id = Usb().FindByInstanceId(deviceId);
    if (!id || !Usb().IsPresent(id)) return CR_NO_SUCH_DEVNODE;
    *devInst = id;
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Child(PDEVINST child, DEVINST devInst, ULONG) {
    if (!child) return CR_INVALID_POINTER;
    *child = 0;
    if (auto r = Faulted("CM_Get_Child")) return *r;
    if (CONFIGRET r = CheckNode(devInst)) return r;
    const NodeId first = Usb().FirstPresentChild(devInst);
    if (!first) return CR_NO_SUCH_DEVNODE;
    *child = first;
    return CR_SUCCESS;
}

// Listing a node's children takes CM_Get_Child once, then this until it returns
// CR_NO_SUCH_DEVNODE. The same code comes back when the starting node is no longer present.
CONFIGRET CM_Get_Sibling(PDEVINST sibling, DEVINST devInst, ULONG) {
    if (!sibling) return CR_INVALID_POINTER;
    *sibling = 0;
    if (auto r = Faulted("CM_Get_Sibling")) return *r;
    if (CONFIGRET r = CheckNode(devInst)) return r;
    const NodeId next = Usb().NextPresentSibling(devInst);
    if (!next) return CR_NO_SUCH_DEVNODE;
    *sibling = next;
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST devInst, ULONG) {
    if (!parent) return CR_INVALID_POINTER;
    *parent = 0;
    if (auto r = Faulted("CM_Get_Parent")) return *r;
    if (CONFIGRET r = CheckNode(devInst)) return r;
    // A parent of 0 marks the top of the tree and ends an upward walk.
    const NodeId p = Usb().At(devInst).parent;
    if (!p) return CR_NO_SUCH_DEVNODE;
    *parent = p;
    return CR_SUCCESS;
}

CONFIGRET CM_Get_DevNode_Registry_PropertyA(DEVINST devInst, ULONG property, PULONG regType, PVOID buffer,
                                            PULONG length, ULONG) {
    if (!length) return CR_INVALID_POINTER;
    if (auto r = Faulted("CM_Get_DevNode_Registry_PropertyA")) return *r;
    if (CONFIGRET r = CheckNode(devInst)) return r;
    const sim::usb::Node& n = Usb().At(devInst);
    const std::string* text = nullptr;
    if (property == CM_DRP_DEVICEDESC)
        text = &n.description;
    else if (property == CM_DRP_DRIVER)
        text = &n.driverKey;
    else
        return CR_INVALID_DATA;  // only these two properties are kept
    // An empty text counts as a property that was not set, instead of being returned as a string
    // of length 0.
    if (text->empty()) return CR_NO_SUCH_VALUE;
    // Set ahead of the copy, so a size query that ends in CR_BUFFER_SMALL still learns the type.
    if (regType) *regType = REG_SZ;
    return Answer(*text, buffer, length);
}

CONFIGRET CM_Get_Device_IDA(DEVINST devInst, LPSTR buffer, ULONG length, ULONG) {
    if (!buffer) return CR_INVALID_POINTER;
    if (auto r = Faulted("CM_Get_Device_IDA")) return *r;
    if (CONFIGRET r = CheckNode(devInst)) return r;
    // The length arrives by value, so the needed size lands in this local copy and the caller sees
    // only CR_BUFFER_SMALL; CM_Get_Device_ID_Size supplies the number.
    ULONG len = length;
    return Answer(Usb().At(devInst).instanceId, buffer, &len);
}

// The count leaves out the terminating zero: for an id of 20 characters it gives 20, while
// CM_Get_Device_IDA needs a buffer of 21.
CONFIGRET CM_Get_Device_ID_Size(PULONG length, DEVINST devInst, ULONG) {
    if (!length) return CR_INVALID_POINTER;
    *length = 0;
    if (auto r = Faulted("CM_Get_Device_ID_Size")) return *r;
    if (CONFIGRET r = CheckNode(devInst)) return r;
    *length = static_cast<ULONG>(Usb().At(devInst).instanceId.size());
    return CR_SUCCESS;
}
