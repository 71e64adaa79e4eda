// Controller registers and PHY registers.
#include "src/HF2/QEN1200/lan/LanClientSend.h"

uint32_t read_register(LanContext& context, uint32_t index, uint32_t address, uint32_t* out) {
    return LanReadWord(context, LAN_CMD_REG_READ, index, address, out);
}

uint32_t write_register(LanContext& context, uint32_t index, uint32_t address, uint32_t value) {
    // The driver takes a write only with its exact length.
    return LanWriteWord(context, LAN_CMD_REG_WRITE, index, address, value, LAN_IOCTL_HEADER_SIZE + sizeof value);
}

uint32_t read_phy_register(LanContext& context, uint32_t index, uint32_t selector, uint32_t* out) {
    return LanReadWord(context, LAN_CMD_PHY_READ, index, selector, out, PhySelValueWidth(selector));
}

uint32_t write_phy_register(LanContext& context, uint32_t index, uint32_t selector, uint32_t value) {
    // The selector's form decides whether the value is 16 or 32 bits wide.
    return LanWriteWord(context, LAN_CMD_PHY_WRITE, index, selector, value,
                        static_cast<DWORD>(LAN_IOCTL_HEADER_SIZE + PhySelValueWidth(selector)));
}
