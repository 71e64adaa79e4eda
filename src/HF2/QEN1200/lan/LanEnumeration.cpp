// Adapter enumeration: the control device is opened, the driver asked for adapter 0, 1, 2 ...
// and each adapter found gets its boot memory, identity and one listing line.
#include <cstdio>
#include <iterator>

#include "src/HF2/QEN1200/lan/LanClientSend.h"
#include "src/HF2/QEN1200/lan/LanContext.h"
#include "src/HF2/hubaccess/base/DbgLog.h"

namespace {

constexpr uint16_t kUnconfiguredVendorId = 0x1D5C;
constexpr uint16_t kDescriptorPointer = 0x36;  // word pointer of the USB 2.0 device descriptor

uint32_t OpenControlDevice(LanContext& context) {
    context.device = CreateFileA(LAN_IOCTL_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (LanDeviceHandleValid(context)) return 0;
    const DWORD error = GetLastError();
    context.device = nullptr;
    if (error == ERROR_FILE_NOT_FOUND) return QEN1200_ERROR_FAIL;
    if (error == ERROR_ACCESS_DENIED) return LAN_ERROR_SYSTEM_ACCESS_DENIED;
    return LAN_ERROR_SYSTEM;
}

// VID and PID from the device descriptor: the word pointer at 0x36 of the boot memory, the IDs at
// bytes 8-11 of the descriptor. The OTP is read at these offsets whichever of its configurations
// is in use, so a second configuration lists the first one's IDs.
uint32_t ReadConfiguredIds(LanContext& context, uint32_t index, LanAdapterRecord& record, uint8_t (&ids)[4]) {
    uint8_t pointer = 0;
    if (record.bootMemory == LAN_MEMORY_EEPROM) {
        uint32_t result = eeprom_read_byte(context, index, kDescriptorPointer, &pointer);
        if (result == 0) result = eeprom_read_block(context, index, static_cast<uint16_t>(2 * pointer + 8), 4, ids);
        if (result != 0) WriteLog(0, "Failed to read EEPROM, error: %d", static_cast<int>(result));
        return result;
    }
    uint32_t result = lan_otp_read(context, index, kDescriptorPointer, 1, &pointer);
    if (result == 0) result = lan_otp_read(context, index, static_cast<uint16_t>(2 * pointer + 8), 4, ids);
    if (result != 0) WriteLog(0, "Failed to read OTP, error: %d", static_cast<int>(result));
    return result;
}

// The codes of a boot-memory detection that read both memories and found no configuration.
bool LanUnconfiguredCode(uint32_t code) {
    return code == LAN_ERROR_NO_EEPROM_OTP_BLANK || code == LAN_ERROR_EEPROM_BLANK_OTP_BLANK ||
           code == LAN_ERROR_EEPROM_BLANK_OTP_INVALID || code == LAN_ERROR_NO_EEPROM_OTP_INVALID;
}

// Boot memory, identity and MAC address of adapter index; its line, or false when a read failed.
bool DescribeAdapter(LanContext& context, uint32_t index, std::string& line) {
    LanAdapterRecord& record = context.adapters[index];
    std::string kind;
    get_lan_memory(context, index, kind);
    // A probe write that went astray leaves the EEPROM unknown: no line for it.
    if (record.eepromProbeAstray) {
        record.lastError = LAN_ERROR_SYSTEM;
        return false;
    }
    // With an EEPROM that took the probe's writes, a failed memory read is no blank adapter: the
    // line would show it unconfigured. (Without one, a driver that refuses writes refuses the OTP
    // read too, and such an adapter is listed as unconfigured.)
    if (kind.empty() && record.eepromSize != 0 && !LanUnconfiguredCode(record.lastError)) return false;
    if (!kind.empty()) {
        uint8_t ids[4] = {};
        if (const uint32_t result = ReadConfiguredIds(context, index, record, ids); result != 0) {
            record.lastError = result;
            return false;
        }
        record.vendorId = static_cast<uint16_t>(ids[0] | ids[1] << 8);
        record.productId = static_cast<uint16_t>(ids[2] | ids[3] << 8);
    } else {
        // The product ID shown is the chip ID: one that could not be read is no line, as for the MAC.
        uint32_t chipRegister = 0;
        if (!lan_reg_read(context, index, 0, 1, &chipRegister)) {
            if (record.lastError == 0) record.lastError = LAN_ERROR_SYSTEM;
            WriteLog(0, "Failed to get chip ID, error:%d", static_cast<int>(record.lastError));
            return false;
        }
        record.vendorId = kUnconfiguredVendorId;
        record.productId = static_cast<uint16_t>(chipRegister >> 16);
    }
    uint32_t mac[2] = {};  // registers 0x118 and 0x11C
    if (!lan_reg_read(context, index, 0x118, 2, mac)) {
        record.lastError = LAN_ERROR_SYSTEM;
        WriteLog(0, "Failed to get MAC Address, error:%d", static_cast<int>(LAN_ERROR_SYSTEM));
        return false;
    }
    char text[160];
    std::snprintf(text, sizeof text,
                  "{\"Index\":\"%d\",\"VID\":\"%.4X\",\"PID\":\"%.4X\",\"Mac\":\"%02X:%02X:%02X:%02X:%02X:%02X\"}",
                  static_cast<int>(index), record.vendorId, record.productId, mac[1] & 0xFF, (mac[1] >> 8) & 0xFF,
                  (mac[1] >> 16) & 0xFF, (mac[1] >> 24) & 0xFF, mac[0] & 0xFF, (mac[0] >> 8) & 0xFF);
    line = text;
    return true;
}

// A location that could not be read ends the enumeration as an empty slot does only when the
// driver's adapter map shows the slot empty: an adapter the driver holds there answered and could
// not be read. False with code set when the slot holds one or the map could not be read.
bool SlotEmpty(LanContext& context, uint32_t index, uint32_t& code) {
    uint32_t words[3] = {};
    if (const uint32_t result = get_adapter_bitmap(context, &words); result != 0) {
        code = result;
        return false;
    }
    return index >= 32 * std::size(words) || ((words[index / 32] >> (index % 32)) & 1) == 0;
}

}  // namespace

void get_qen1200_devices(LanContext& context, std::vector<std::string>& lines) {
    lines.clear();
    for (auto& record : context.adapters) FillLanAdapterRecord(record, 0xFF);
    if (LanDeviceHandleValid(context)) CloseHandle(context.device);
    context.device = nullptr;
    // The count describes this enumeration only: a stale one would let services reach records
    // that no adapter filled.
    g_LanAdapterCount = 0;

    if (const uint32_t code = OpenControlDevice(context); code != 0) {
        context.adapters[0].lastError = code;
        WriteLog(0, "get_qen1200_devices(): Failed, Error : 0x%04x", code);
        return;
    }
    for (uint32_t i = 0; i < kLanAdapterTableSize; ++i) {
        LanAdapterRecord& record = context.adapters[i];
        record.state = LAN_ADAPTER_ASKED;
        WCHAR location[kLanTextChars];
        if (uint32_t code = get_adapter_location(context, i, location); code != 0) {
            if (SlotEmpty(context, i, code)) return;  // the normal end: no adapter here
            record.state = LAN_ADAPTER_FOUND;
            record.lastError = code;
            WriteLog(0, "get_qen1200_devices(): adapter %d gave no location, error 0x%04x", static_cast<int>(i), code);
            return;
        }
        record.state = LAN_ADAPTER_FOUND;
        g_LanAdapterCount = i + 1;  // the services below check the index against it
        std::string line;
        if (!DescribeAdapter(context, i, line)) {
            // An adapter without a line is not counted either.
            g_LanAdapterCount = i;
            return;
        }
        WriteLog(0, "get_qen1200_devices(): %s", line.c_str());
        lines.push_back(line);
    }
}

bool lan_enumeration_stopped(const LanContext& context, uint32_t& index, uint32_t& code) {
    index = g_LanAdapterCount;
    if (index >= kLanAdapterTableSize || context.adapters[index].state != LAN_ADAPTER_FOUND) return false;
    code = context.adapters[index].lastError != 0 ? context.adapters[index].lastError
                                                  : static_cast<uint32_t>(QEN1200_ERROR_FAIL);
    return true;
}
