// Opening and closing adapters, the part name, the target memory and the last error.
#include <cstdio>

#include "src/HF2/QEN1200/lan/LanClientSend.h"
#include "src/HF2/QEN1200/lan/LanContext.h"
#include "src/HF2/hubaccess/base/DbgLog.h"

namespace {
// With a count of 0 no index passes, so nothing can be opened before an enumeration has set the
// count.
bool IndexListed(uint32_t index) { return g_LanAdapterCount != 0 && index < g_LanAdapterCount; }
}  // namespace

// Moves a found or closed adapter to open; one that is already open is refused with
// QEN1200_ERROR_FAIL. Failures leave their code in the adapter's record, but an index past the
// table has no record and is only logged.
bool TlvnLANOpen(LanContext& context, uint32_t index) {
    if (!LanDeviceHandleValid(context)) {
        WriteLog(0, "TlvnLANOpen : Invalid Driver handle");
        if (index < kLanAdapterTableSize) context.adapters[index].lastError = QEN1200_ERROR_INVALID_HANDLE;
        return false;
    }
    if (!IndexListed(index)) {
        if (index < kLanAdapterTableSize) context.adapters[index].lastError = QEN1200_ERROR_DEVICE_NOT_FOUND;
        WriteLog(0, "TlvnLANOpen : Invalid LAN adapter index %d,Total lan adapters were found %d",
                 static_cast<int>(index), static_cast<int>(g_LanAdapterCount));
        return false;
    }
    LanAdapterRecord& record = context.adapters[index];
    if (record.state == LAN_ADAPTER_FOUND || record.state == LAN_ADAPTER_CLOSED) {
        record.state = LAN_ADAPTER_OPEN;
        std::string partName;
        // Called for what it stores in the record, the chip ID and family. Its answer is not used:
        // an adapter with an unreadable or unknown chip still opens.
        get_sku(context, index, partName);
        WriteLog(0, "TlvnLANOpen Success: LANAdapterIndex : %d", static_cast<int>(index));
        return true;
    }
    WriteLog(0, "TlvnLANOpen failed : Adaptor Index: %d was not initialized", static_cast<int>(index));
    record.lastError = QEN1200_ERROR_FAIL;
    return false;
}

// Changes the adapter's state only; the driver handle is shared and stays open until
// TlvnLANCloseAll. A bad handle or unlisted index is recorded without returning, so an open record
// is still marked closed. When both apply, the second code replaces the first.
void TlvnLANClose(LanContext& context, uint32_t index) {
    if (index >= kLanAdapterTableSize) return;
    LanAdapterRecord& record = context.adapters[index];
    if (!LanDeviceHandleValid(context)) {
        WriteLog(0, "TlvnLANClose : Invalid Driver handle");
        record.lastError = QEN1200_ERROR_INVALID_HANDLE;
    }
    if (!IndexListed(index)) {
        record.lastError = QEN1200_ERROR_DEVICE_NOT_FOUND;
        WriteLog(0, "TlvnLANClose : Invalid lan adapter index %d,Total lan adapters were found %d",
                 static_cast<int>(index), static_cast<int>(g_LanAdapterCount));
    }
    if (record.state == LAN_ADAPTER_OPEN) {
        record.state = LAN_ADAPTER_CLOSED;
        WriteLog(0, "TlvnLANClose : Sucesss , LANAdapterIndex : %d", static_cast<int>(index));
    }
}

void TlvnLANCloseAll(LanContext& context) {
    for (uint32_t i = 0; i < g_LanAdapterCount && i < kLanAdapterTableSize; ++i) {
        if (context.adapters[i].state == LAN_ADAPTER_OPEN) context.adapters[i].state = LAN_ADAPTER_CLOSED;
    }
    if (LanDeviceHandleValid(context)) CloseHandle(context.device);
    // Cleared so that the context keeps no closed handle; the driver must be opened again before
    // TlvnLANOpen can succeed.
    context.device = nullptr;
    WriteLog(0, "TlvnLANCloseAll : Success");
}

// The result tells only whether the memory kind is valid: an index past the table also gives true,
// with nothing stored.
bool select_memory(LanContext& context, uint32_t index, uint32_t memory) {
    if (memory != LAN_MEMORY_EEPROM && memory != LAN_MEMORY_OTP) {
        WriteLog(3, "Invalid Memory Selection");
        return false;
    }
    if (index < kLanAdapterTableSize) context.adapters[index].targetMemory = memory;
    return true;
}

// An adapter that is not there (no handle, or not listed) reports 1, whatever its record holds.
uint32_t get_lan_last_error(LanContext& context, uint32_t index) {
    if (index >= kLanAdapterTableSize) return QEN1200_ERROR_FAIL;
    const uint32_t stored = context.adapters[index].lastError;
    // Tested before the handle, since without a valid one the next line would turn this code into
    // QEN1200_ERROR_FAIL and lose the reason.
    if (stored == LAN_ERROR_SYSTEM_ACCESS_DENIED) return stored;
    if (!LanDeviceHandleValid(context) || !IndexListed(index)) return QEN1200_ERROR_FAIL;
    return stored;
}

// Derives the part name from the chip ID in register 0. A failed read leaves partName and the
// record's chip ID and family untouched; an unknown chip still gets its name and ID stored,
// although the answer is false.
bool get_sku(LanContext& context, uint32_t index, std::string& partName) {
    uint32_t chipRegister = 0;
    if (!lan_reg_read(context, index, 0, 1, &chipRegister)) return false;
    LanAdapterRecord& record = context.adapters[index];
    // The upper half is the chip ID: 0x12070010 gives 0x1207 and the name QEN1207.
    record.chipId = static_cast<uint16_t>(chipRegister >> 16);
    char name[16];
    std::snprintf(name, sizeof name, "QEN%04X", record.chipId);
    partName = name;
    switch (record.chipId) {
        case 0x1200:
        case 0x1207:
        case 0x120A:
        case 0x1230:
            record.family = kLanFamilySupported;
            WriteLog(0, "get_sku() , LANAdapterIndex %d,SKU Name : %s ", static_cast<int>(index), name);
            return true;
        default:
            record.family = kLanFamilyUnknown;
            WriteLog(0, "get_sku() , Failed, LANAdapterIndex %d", static_cast<int>(index));
            return false;
    }
}
