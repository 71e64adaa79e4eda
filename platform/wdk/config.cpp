// The adapter's configuration (its keywords, from its USB function's driver key), the device
// objects of an adapter, and registry keys by path on the machine's registry.
#include <cctype>
#include <cstring>

#include "platform/wdk/standin.h"
#include "sim/Machine.h"

using wdkstandin::Host;
using wdkstandin::K;

// Serves configuration, network address and registry reads from the simulated machine's state.
// NdisOpenConfigurationEx ties a new handle to an adapter's index, and the reads go from that
// handle through Keyword and AdapterFunction to the USB function's driver keywords; ZwOpenKey ties
// a handle to a path that ZwQueryValueKey looks up in the registry. Host() holds both handle
// tables. Values handed out by pointer belong to the open configuration, so they must not be used
// after NdisCloseConfiguration. Names pass through Narrow, which reads Length as bytes and keeps
// the low 7 bits of each character.
std::string wdkstandin::Narrow(const UNICODE_STRING* s) {
    std::string out;
    if (!s || !s->Buffer) return out;
    for (USHORT i = 0; i < s->Length / sizeof(WCHAR); ++i) out.push_back(static_cast<char>(s->Buffer[i] & 0x7F));
    return out;
}

namespace {
using wdkstandin::Narrow;

const sim::RegValue* Keyword(size_t adapter, const std::string& name) {
    const sim::UsbFunction* function = wdkstandin::AdapterFunction(adapter);
    if (!function) return nullptr;
    const auto& keywords = function->DriverKeywords();
    auto it = keywords.find(name);
    return it == keywords.end() ? nullptr : &it->second;
}

// A keyword text as the system converts it: base 10 or base 16, whole text, fitting 32 bits.
bool ParseInteger(const std::string& text, int base, ULONG& value) {
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char ch : text) {
        int d;
        if (ch >= '0' && ch <= '9')
            d = ch - '0';
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(ch)))
            d = std::tolower(static_cast<unsigned char>(ch)) - 'a' + 10;
        else
            return false;
        // For "1F" in base 16 this goes 1, then 1 * 16 + 15 = 31. Checking after each digit keeps
        // v within 32 bits before the next step, so the 64-bit arithmetic cannot wrap however long
        // the text is; "4294967296" is refused at its last digit. A sign, a space or an "0x"
        // prefix is refused above as a non-digit.
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (v > 0xFFFFFFFFull) return false;
    }
    value = static_cast<ULONG>(v);
    return true;
}

// A handle that was closed or never opened is reported as a violation under the calling function's
// name; the caller gets null and must return without touching the configuration.
wdkstandin::OpenConfiguration* FindConfiguration(NDIS_HANDLE handle, const char* call) {
    auto& c = Host().configurations;
    auto it = c.find(reinterpret_cast<uintptr_t>(handle));
    if (it == c.end()) {
        K().Violate("use-after-free", std::string(call) + " with a configuration handle that is not open");
        return nullptr;
    }
    return &it->second;
}

// "\Registry\Machine\..." as the machine's registry names it.
std::string MachineKeyPath(const std::string& path) {
    const std::string prefix = "\\registry\\machine\\";
    // Compared in lower case, while the rest of the path keeps its case:
    // "\Registry\Machine\System\X" becomes "HKLM\System\X". An empty result means the path lies
    // outside this root, and ZwOpenKey answers it with name not found.
    if (path.size() < prefix.size() || sim::Lower(path.substr(0, prefix.size())) != prefix) return {};
    return "HKLM\\" + path.substr(prefix.size());
}

}  // namespace

namespace wdkstandin {

sim::UsbFunction* AdapterFunction(size_t adapter) {
    auto& h = Host();
    if (adapter >= h.adapters.size()) return nullptr;
    AdapterRecord& a = h.adapters[adapter];
    const uint32_t node = a.description.usbNode;
    sim::Machine& m = K().GetMachine();
    // Node 0 stands for no node at all, and a node may no longer exist in the topology, so both
    // end in null before At is asked.
    if (node == 0 || !m.usb.Exists(node)) return nullptr;
    const std::string& id = m.usb.At(node).model;
    // Every control transfer asks: the function found last is taken again while nothing it was
    // found by has changed. Written only when it changes: with real threads, contexts ask at once.
    auto& f = a.functionFound;
    const bool same = f.machine == &m && f.stamp == m.FunctionsStamp() && f.node == node;
    // The order matters: the cached pointer is followed only when machine, stamp and node still
    // match. Its Id is compared as well because the node's model is read afresh and could differ
    // under the same node number.
    if (same && f.function && f.function->Id() == id) return f.function;
    sim::UsbFunction* found = m.FindFunction(id);
    if (!same || f.function != found) f = {&m, m.FunctionsStamp(), node, found};
    return found;
}

}  // namespace wdkstandin

NDIS_STATUS NdisOpenConfigurationEx(PNDIS_CONFIGURATION_OBJECT ConfigObject, PNDIS_HANDLE ConfigurationHandle) {
    *ConfigurationHandle = nullptr;
    K().RequirePassive("NdisOpenConfigurationEx");
    bool failed = false;
    const NTSTATUS st = wdkstandin::FaultStatus("NdisOpenConfigurationEx", failed);
    if (failed) return st;
    if (!ConfigObject || ConfigObject->Header.Type != NDIS_OBJECT_TYPE_CONFIGURATION_OBJECT ||
        ConfigObject->Header.Size < NDIS_SIZEOF_CONFIGURATION_OBJECT_REVISION_1)
        return NDIS_STATUS_INVALID_PARAMETER;
    auto& h = Host();
    const auto* a = wdkstandin::FindAdapter(ConfigObject->NdisHandle);
    if (!a) return NDIS_STATUS_INVALID_PARAMETER;
    // ZwOpenKey draws from the same counter, so a configuration handle and a key handle do not
    // share a value.
    const uintptr_t handle = h.nextConfigHandle += 0x100;
    h.configurations[handle].adapter = static_cast<size_t>(a - h.adapters.data());
    *ConfigurationHandle = reinterpret_cast<NDIS_HANDLE>(handle);
    return NDIS_STATUS_SUCCESS;
}

VOID NdisCloseConfiguration(NDIS_HANDLE ConfigurationHandle) {
    K().Point();
    if (FindConfiguration(ConfigurationHandle, "NdisCloseConfiguration"))
        Host().configurations.erase(reinterpret_cast<uintptr_t>(ConfigurationHandle));
}

VOID NdisReadConfiguration(PNDIS_STATUS Status, PNDIS_CONFIGURATION_PARAMETER* ParameterValue,
                           NDIS_HANDLE ConfigurationHandle, PNDIS_STRING Keyword, NDIS_PARAMETER_TYPE ParameterType) {
    *Status = NDIS_STATUS_FAILURE;
    *ParameterValue = nullptr;
    K().RequirePassive("NdisReadConfiguration");
    auto* c = FindConfiguration(ConfigurationHandle, "NdisReadConfiguration");
    if (!c) return;
    const std::string name = Narrow(Keyword);
    if (K().Fails("NdisReadConfiguration:" + name)) return;
    // The leading :: is needed because the parameter called Keyword hides the function.
    const sim::RegValue* v = ::Keyword(c->adapter, name);
    if (!v) return;
    ULONG value = 0;
    if (ParameterType != NdisParameterInteger && ParameterType != NdisParameterHexInteger) return;
    // A DWORD is taken as it is, whichever of the two integer types was asked for; the type
    // chooses the base for text alone, so "10" reads as 10 or as 16. Any other registry type
    // leaves the failure set at the top.
    if (v->type == sim::kRegDword && v->data.size() == 4) {
        std::memcpy(&value, v->data.data(), 4);
    } else if (v->type == sim::kRegSz) {
        if (!ParseInteger(v->AsSz(), ParameterType == NdisParameterHexInteger ? 16 : 10, value)) return;
    } else {
        return;
    }
    auto p = std::make_unique<NDIS_CONFIGURATION_PARAMETER>();
    p->ParameterType = NdisParameterInteger;
    p->ParameterData.IntegerData = value;
    *ParameterValue = p.get();
    // The configuration takes ownership, and since the parameter is a heap object of its own,
    // pointers given out by earlier reads stay good as more are added.
    c->parameters.push_back(std::move(p));
    *Status = NDIS_STATUS_SUCCESS;
}

VOID NdisReadNetworkAddress(PNDIS_STATUS Status, PVOID* NetworkAddress, PUINT NetworkAddressLength,
                            NDIS_HANDLE ConfigurationHandle) {
    *Status = NDIS_STATUS_FAILURE;
    *NetworkAddress = nullptr;
    *NetworkAddressLength = 0;
    K().RequirePassive("NdisReadNetworkAddress");
    auto* c = FindConfiguration(ConfigurationHandle, "NdisReadNetworkAddress");
    if (!c) return;
    const sim::RegValue* v = ::Keyword(c->adapter, "NetworkAddress");
    if (!v || v->type != sim::kRegSz) return;
    // Hexadecimal digits only, in pairs; anything else is no address at all.
    const std::string text = v->AsSz();
    // "0A1B2C" gives the three bytes 0A, 1B and 2C, while an odd length or a dash inside a pair is
    // refused. The number of bytes is not checked here, so the caller must compare the returned
    // length with the one it expects.
    if (text.empty() || text.size() % 2) return;
    std::vector<UCHAR> bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        ULONG b = 0;
        if (!ParseInteger(text.substr(i, 2), 16, b)) return;
        bytes.push_back(static_cast<UCHAR>(b));
    }
    c->addresses.push_back(std::move(bytes));
    *NetworkAddress = c->addresses.back().data();
    *NetworkAddressLength = static_cast<UINT>(c->addresses.back().size());
    *Status = NDIS_STATUS_SUCCESS;
}

VOID NdisMGetDeviceProperty(NDIS_HANDLE MiniportAdapterHandle, PDEVICE_OBJECT* PhysicalDeviceObject,
                            PDEVICE_OBJECT* FunctionalDeviceObject, PDEVICE_OBJECT* NextDeviceObject, PVOID, PVOID) {
    K().Point();
    auto* a = wdkstandin::FindAdapter(MiniportAdapterHandle);
    if (PhysicalDeviceObject) *PhysicalDeviceObject = a ? a->pdo.get() : nullptr;
    if (FunctionalDeviceObject) *FunctionalDeviceObject = a ? a->fdo.get() : nullptr;
    if (NextDeviceObject) *NextDeviceObject = a ? a->next.get() : nullptr;
}

NTSTATUS ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK, POBJECT_ATTRIBUTES ObjectAttributes) {
    *KeyHandle = nullptr;
    K().RequirePassive("ZwOpenKey");
    bool failed = false;
    const NTSTATUS st = wdkstandin::FaultStatus("ZwOpenKey", failed);
    if (failed) return st;
    if (!ObjectAttributes || !ObjectAttributes->ObjectName) return STATUS_INVALID_PARAMETER;
    const std::string path = MachineKeyPath(Narrow(ObjectAttributes->ObjectName));
    if (path.empty() || !K().GetMachine().registry.KeyExists(64, path)) return STATUS_OBJECT_NAME_NOT_FOUND;
    auto& h = Host();
    const uintptr_t handle = h.nextConfigHandle += 0x100;
    h.keys[handle] = path;
    *KeyHandle = reinterpret_cast<HANDLE>(handle);
    return STATUS_SUCCESS;
}

NTSTATUS ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                         KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass, PVOID KeyValueInformation, ULONG Length,
                         PULONG ResultLength) {
    *ResultLength = 0;
    K().RequirePassive("ZwQueryValueKey");
    auto it = Host().keys.find(reinterpret_cast<uintptr_t>(KeyHandle));
    if (it == Host().keys.end()) return STATUS_INVALID_HANDLE;
    if (KeyValueInformationClass != KeyValuePartialInformation) return STATUS_INVALID_PARAMETER;
    const auto v = K().GetMachine().registry.Get(64, it->second, Narrow(ValueName));
    if (!v) return STATUS_OBJECT_NAME_NOT_FOUND;
    constexpr ULONG kHeader = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
    // The header's three ULONGs take 12 bytes, so a 4-byte value needs 16. The needed size is
    // reported before the length checks, which lets a caller ask with length 0 and come back with
    // a buffer that fits; with 12 to 15 bytes it gets the type and length but no data.
    const ULONG needed = kHeader + static_cast<ULONG>(v->data.size());
    *ResultLength = needed;
    if (Length < kHeader) return STATUS_BUFFER_TOO_SMALL;
    auto* info = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(KeyValueInformation);
    info->TitleIndex = 0;
    info->Type = v->type;
    info->DataLength = static_cast<ULONG>(v->data.size());
    // The header always; the data only when it all fits.
    if (Length < needed) return STATUS_BUFFER_OVERFLOW;
    if (!v->data.empty()) std::memcpy(info->Data, v->data.data(), v->data.size());
    return STATUS_SUCCESS;
}

NTSTATUS ZwClose(HANDLE Handle) {
    K().Point();
    if (Host().keys.erase(reinterpret_cast<uintptr_t>(Handle)) == 0) {
        K().Violate("use-after-free", "ZwClose with a handle that is not open");
        return STATUS_INVALID_HANDLE;
    }
    return STATUS_SUCCESS;
}
