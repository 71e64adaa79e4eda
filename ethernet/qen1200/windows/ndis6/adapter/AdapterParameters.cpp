// Reading the keywords, the machine-wide override and the network address.
#include "ethernet/qen1200/windows/ndis6/adapter/AdapterParameters.h"

#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"

namespace {

// Fills the adapter's keyword fields from the registry and probes the device for one capability.
// The caller opens a configuration, passes it with a table row to ReadKeyword, and closes it
// afterwards. The machine-wide override is read separately, straight from the registry. Registry
// failures are not reported: a default, zero or the earlier value stands instead.
const WCHAR kOverrideKey[] = u"\\Registry\\Machine\\Software\\Telvane\\Qen1200";
const WCHAR kForceSharingFriendly[] = u"ForceSharingFriendly";
constexpr ULONG kOverrideBuffer = 16;

bool SameKeyword(const WCHAR* a, const WCHAR* b) {
    // Folds only A to Z; other characters must match exactly.
    auto lower = [](WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c - u'A' + u'a') : c; };
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    // True only if both strings ended together, so a keyword that is a prefix of another does not
    // match it.
    return *a == *b;
}

}  // namespace

const KeywordRow* FindKeywordRow(const WCHAR* keyword) {
    for (const auto& row : g_KeywordTable)
        if (SameKeyword(row.keyword, keyword)) return &row;
    // Callers that dereference the result directly must pass a keyword that is in the table.
    return nullptr;
}

NDIS_HANDLE OpenAdapterConfiguration(AdapterContext* a) {
    NDIS_CONFIGURATION_OBJECT object{};
    object.Header = {NDIS_OBJECT_TYPE_CONFIGURATION_OBJECT, NDIS_CONFIGURATION_OBJECT_REVISION_1,
                     NDIS_SIZEOF_CONFIGURATION_OBJECT_REVISION_1};
    object.NdisHandle = a->adapterHandle;
    object.Flags = 0;
    NDIS_HANDLE configuration = nullptr;
    if (NdisOpenConfigurationEx(&object, &configuration) != NDIS_STATUS_SUCCESS) return nullptr;
    return configuration;
}

VOID ReadKeyword(AdapterContext* a, NDIS_HANDLE configuration, const KeywordRow& row) {
    ULONG value = row.defaultValue;
    if (configuration) {
        NDIS_STRING keyword;
        NdisInitUnicodeString(&keyword, row.keyword);
        NDIS_STATUS status = NDIS_STATUS_FAILURE;
        PNDIS_CONFIGURATION_PARAMETER parameter = nullptr;
        NdisReadConfiguration(&status, &parameter, configuration, &keyword, static_cast<NDIS_PARAMETER_TYPE>(row.type));
        if (status == NDIS_STATUS_SUCCESS && parameter) {
            const ULONG read = parameter->ParameterData.IntegerData;
            // A value out of range is dropped, not clamped: with a range of 0 to 3 and a default
            // of 1, a stored 7 gives 1.
            if (read >= row.minimum && read <= row.maximum) value = read;
        }
    }
    a->*row.field = value;
}

VOID ReadMachineOverrides(AdapterContext* a) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, kOverrideKey);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE key = nullptr;
    // If the key does not open, ForceSharingFriendly keeps its present value; if the key opens but
    // the query fails, it becomes 0.
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes))) return;
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, kForceSharingFriendly);
    // Sixteen bytes hold the 12-byte header and one 32-bit value. Longer data makes the query
    // fail, and shorter data is filled out with zeros.
    alignas(ULONG) UCHAR buffer[kOverrideBuffer] = {};
    ULONG length = 0;
    ULONG value = 0;
    if (NT_SUCCESS(ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, buffer, sizeof buffer, &length))) {
        const auto* info = reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(buffer);
        const UCHAR* d = info->Data;
        value = ULONG{d[0]} | ULONG{d[1]} << 8 | ULONG{d[2]} << 16 | ULONG{d[3]} << 24;
        if (value > 1) value = 0;
    }
    a->ForceSharingFriendly = value;
    ZwClose(key);
}

// Sets the multi-frame bit, reads it back and takes the bit as supported if it stuck. A failed
// access also gives false, so the caller cannot tell the two apart.
bool MultiFrameSupported(AdapterContext* a) {
    ULONG first = 0, second = 0;
    if (ReadRegister(a, REG_HW_CONFIG, &first) != 0) return false;
    // Both writes below use this masked value, so the register is not put back with bit 15 set
    // even if it was read that way.
    first &= ~(HW_CONFIG_BIT15 | HW_CONFIG_COMMANDS);
    if (WriteRegister(a, REG_HW_CONFIG, first | HW_CONFIG_MULTI_FRAME) != 0) return false;
    const bool read = ReadRegister(a, REG_HW_CONFIG, &second) == 0;
    // Written even when the read-back failed, so that the trial bit does not stay behind.
    WriteRegister(a, REG_HW_CONFIG, first);
    return read && (second & HW_CONFIG_MULTI_FRAME) != 0;
}
