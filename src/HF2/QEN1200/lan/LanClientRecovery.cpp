// Waiting out the driver's latched hardware error before a write is put back.
#include "src/HF2/QEN1200/lan/LanControlClient.h"

namespace {

// NDIS's hang check runs every two seconds; the reset it starts ends well within this.
constexpr DWORD kAdapterBackMs = 10000;
constexpr DWORD kAdapterPollMs = 250;

}  // namespace

bool lan_adapter_back_from_busy(LanContext& context, uint32_t index) {
    const DWORD start = GetTickCount();
    for (bool busy = false;; busy = true) {
        uint8_t byte = 0;
        const uint32_t code = eeprom_read_byte(context, index, 0, &byte);
        if (code != LAN_ERROR_DRIVER_STATUS) return busy && code == 0;
        if (GetTickCount() - start >= kAdapterBackMs) return false;
        Sleep(kAdapterPollMs);
    }
}
