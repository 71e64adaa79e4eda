// N consecutive controller or PHY registers, and the soft reset after programming.
#include "src/HF2/QEN1200/lan/LanClientSend.h"
#include "src/HF2/QEN1200/lan/LanServiceChecks.h"
#include "src/HF2/hubaccess/base/DbgLog.h"

namespace {

// The checks and the loop the four services share; access(k) runs the client call on register k.
template <class Access>
bool ForEachRegister(LanContext& context, uint32_t index, uint32_t count, const char* name, Access access) {
    if (!LanServiceReaches(context, index, name)) return false;
    LanAdapterRecord& record = context.adapters[index];
    if (count == 0) {
        // Nothing asked is no success: the caller gets a code to report.
        record.lastError = QEN1200_ERROR_INVALID_PARAMETER;
        return false;
    }
    for (uint32_t k = 0; k < count; ++k) {
        record.lastError = access(k);
        if (record.lastError != 0) {
            WriteLog(0, "%s : failed,Error : 0x%x", name, record.lastError);
            return false;
        }
    }
    return true;
}

}  // namespace

bool lan_reg_read(LanContext& context, uint32_t index, uint32_t address, uint32_t count, uint32_t* values) {
    return ForEachRegister(context, index, count, "lan_reg_read",
                           [&](uint32_t k) { return read_register(context, index, address + 4 * k, &values[k]); });
}

bool lan_reg_write(LanContext& context, uint32_t index, uint32_t address, uint32_t count, const uint32_t* values) {
    return ForEachRegister(context, index, count, "lan_reg_write",
                           [&](uint32_t k) { return write_register(context, index, address + 4 * k, values[k]); });
}

bool lan_phy_read(LanContext& context, uint32_t index, uint32_t selector, uint32_t count, uint16_t* values) {
    return ForEachRegister(context, index, count, "lan_phy_read", [&](uint32_t k) {
        uint32_t value = 0;
        const uint32_t result = read_phy_register(context, index, selector + k, &value);
        values[k] = static_cast<uint16_t>(value);
        return result;
    });
}

bool lan_phy_write(LanContext& context, uint32_t index, uint32_t selector, uint32_t count, const uint16_t* values) {
    return ForEachRegister(context, index, count, "lan_phy_write",
                           [&](uint32_t k) { return write_phy_register(context, index, selector + k, values[k]); });
}

bool lan_soft_reset(LanContext& context, uint32_t index) {
    constexpr uint32_t kHardwareConfig = 0x10;
    uint32_t value = 0;
    if (!lan_reg_read(context, index, kHardwareConfig, 1, &value)) return false;
    // The controller resets at once and may not answer the write: its result says nothing.
    write_register(context, index, kHardwareConfig, value | 1);
    return true;
}
