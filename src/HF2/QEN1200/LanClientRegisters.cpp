// Controller registers and PHY registers.
#include <cstring>

#include "src/HF2/QEN1200/LanClientSend.h"

uint32_t read_register(uint32_t index, uint32_t address, uint32_t* out) {
    LanRequest request(LAN_CMD_REG_READ, index);
    request.Block().param.value = address;
    const uint32_t result = request.Read();
    // The answer is the first four data bytes, copied as bytes because the data area is a plain
    // byte buffer. On failure *out is left as it was.
    if (result == 0) std::memcpy(out, request.Block().data, sizeof *out);
    return result;
}

uint32_t write_register(uint32_t index, uint32_t address, uint32_t value) {
    LanRequest request(LAN_CMD_REG_WRITE, index);
    request.Block().param.value = address;
    std::memcpy(request.Block().data, &value, sizeof value);
    // The driver takes the write only with its exact length.
    return request.Send(LAN_IOCTL_HEADER_SIZE + sizeof value);
}

// Works as read_register does, with the selector in place of the address.
uint32_t read_phy_register(uint32_t index, uint32_t selector, uint32_t* out) {
    LanRequest request(LAN_CMD_PHY_READ, index);
    request.Block().param.value = selector;
    const uint32_t result = request.Read();
    if (result == 0) std::memcpy(out, request.Block().data, sizeof *out);
    return result;
}

uint32_t write_phy_register(uint32_t index, uint32_t selector, uint32_t value) {
    LanRequest request(LAN_CMD_PHY_WRITE, index);
    request.Block().param.value = selector;
    std::memcpy(request.Block().data, &value, sizeof value);
    // All four bytes of value are in the block, but the length sent covers just the selector's
    // width. With a width of 2, the value 0x12345678 goes out as 78 56, the low half in
    // little-endian order.
    return request.Send(static_cast<DWORD>(LAN_IOCTL_HEADER_SIZE + PhySelValueWidth(selector)));
}
