// Statistics, driver version, the adapter bitmap and the device-property texts.
#include <algorithm>
#include <cstring>

#include "src/HF2/QEN1200/lan/LanClientSend.h"

namespace {

uint32_t ReadText(LanContext& context, uint32_t command, uint32_t index, WCHAR* text) {
    LanRequest request(context, command, index);
    const uint32_t result = request.Read(0);
    if (result != 0) return result;
    // The answer's own count, less the header, as far as the caller's buffer goes with room for
    // the terminator; a short or odd count takes what is whole.
    const DWORD returned = request.Returned();
    const size_t answered = returned > LAN_IOCTL_HEADER_SIZE ? returned - LAN_IOCTL_HEADER_SIZE : 0;
    const size_t chars = std::min<size_t>(answered / sizeof(WCHAR), kLanTextChars - 1);
    std::memcpy(text, request.Block().data, chars * sizeof(WCHAR));
    text[chars] = 0;
    return 0;
}

// A reading command whose answer is size bytes at byte 16.
uint32_t ReadData(LanContext& context, uint32_t command, uint32_t index, void* out, size_t size) {
    LanRequest request(context, command, index);
    const uint32_t result = request.Read(static_cast<DWORD>(size));
    if (result == 0) std::memcpy(out, request.Block().data, size);
    return result;
}

}  // namespace

uint32_t get_ethernet_statistics(LanContext& context, uint32_t index, EthernetStatisticsBlock* out) {
    return ReadData(context, LAN_CMD_STATISTICS, index, out, sizeof *out);
}

uint32_t get_usb_phy_statistics(LanContext& context, uint32_t index, UsbPhyStatisticsBlock* out) {
    return ReadData(context, LAN_CMD_USB_PHY_STATISTICS, index, out, sizeof *out);
}

uint32_t get_driver_version(LanContext& context, LanDriverVersion* out) {
    return ReadData(context, LAN_CMD_DRIVER_VERSION, 0, out, sizeof *out);
}

uint32_t get_adapter_bitmap(LanContext& context, uint32_t (*words)[3]) {
    return ReadData(context, LAN_CMD_ADAPTER_BITMAP, 0, *words, sizeof *words);
}

uint32_t get_adapter_location(LanContext& context, uint32_t index, WCHAR* text) {
    return ReadText(context, LAN_CMD_ADAPTER_LOCATION, index, text);
}

uint32_t get_adapter_registry_key(LanContext& context, uint32_t index, WCHAR* text) {
    return ReadText(context, LAN_CMD_ADAPTER_REGISTRY_KEY, index, text);
}

uint32_t get_adapter_pdo_name(LanContext& context, uint32_t index, WCHAR* text) {
    return ReadText(context, LAN_CMD_ADAPTER_PDO, index, text);
}

uint32_t get_adapter_port(LanContext& context, uint32_t index, uint32_t* out) {
    return LanReadWord(context, LAN_CMD_ADAPTER_PORT, index, 0, out);
}
