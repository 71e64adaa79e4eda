// The bridge requests and the chunked vendor writes.
#include <algorithm>

#include "src/HF2/hubaccess/hub/CLibUsbHub.h"
#include "src/HF2/hubaccess/hub/HubRoad.h"
#include "src/HF2/hubaccess/hub/VendorTransfer.h"

namespace {
constexpr uint16_t kBridgeMax = 512;
constexpr uint16_t kBridgeChunk = 64;

// All three conditions must hold; a chip with the older trait still uses the newer form once its
// firmware revision is above 275.
bool OlderBridgeAddressing(const HubRecord& r) {
    return ChipTraitsOf(r).bridge.olderAddressing && r.ConfigFormat() == 1 && r.FirmwareRevision() <= 275;
}

// The value of requests 0x71 and 0x72; false when the address cannot be sent.
bool BridgeWord(const HubRecord& r, uint8_t address, bool read, uint8_t flags, uint16_t& word) {
    // The older form ORs the address in unshifted and ignores flags: reading address 0x50 gives
    // 0x0200 | 0x50 | 1 = 0x0251. An address of 0x80 or more is refused.
    if (OlderBridgeAddressing(r)) {
        if (address >= 0x80) return false;
        word = static_cast<uint16_t>(0x0200 | address | (read ? 1 : 0));
        return true;
    }
    // Here the address moves up one bit to make room for the read bit, with the flags in the high
    // byte: address 0x50, read, flags 7 gives 0x0700 | 0xA0 | 1 = 0x07A1.
    word = static_cast<uint16_t>((flags << 8) | ((address << 1) & 0xFF) | (read ? 1 : 0));
    return true;
}
}  // namespace

uint32_t CLibUsbHub::BridgeEnable(uint8_t index, uint8_t flag) {
    return VendorWrite(GetHubRecord(index), flag ? 0x70 : 0x73, 0, nullptr, 0, nullptr) ? HUB_SUCCESS
                                                                                        : HUB_ERR_BRIDGE_ENABLE;
}

uint32_t CLibUsbHub::BridgeConfigure(uint8_t index, uint16_t value) {
    HubRecord* r = GetHubRecord(index);
    if (!r) return HUB_ERR_BRIDGE_TRANSFER;
    const uint8_t request = ChipTraitsOf(*r).bridge.configure;
    if (VendorWrite(r, request, value, nullptr, 0, nullptr)) return HUB_SUCCESS;
    // Saved at once, before another system call can replace it.
    m_dwLastOsError = GetLastError();
    return HUB_ERR_BRIDGE_TRANSFER;
}

uint32_t CLibUsbHub::BridgeTransfer(uint8_t index, uint8_t readFlag, uint8_t address, uint8_t* buffer, uint16_t length,
                                    uint32_t* count) {
    HubRecord* r = GetHubRecord(index);
    if (!r || length > kBridgeMax || (length && !buffer)) return HUB_ERR_OUT_OF_RANGE;
    uint16_t word = 0;
    if (!BridgeWord(*r, address, readFlag != 0, readFlag ? 7 : 3, word)) return HUB_ERR_OUT_OF_RANGE;
    // A hub that cannot carry the request, or a length of 0, counts as success with nothing sent
    // and count left as it was. The argument and address checks come first, so bad input is
    // reported on such hubs too.
    if (!HasWinUsb(*r) || !RoadOf(*r).vendorRequests || length == 0) return HUB_SUCCESS;
    const bool ok =
        readFlag ? VendorRead(r, 0x72, word, buffer, length, count) : VendorWrite(r, 0x71, word, buffer, length, count);
    if (ok) return HUB_SUCCESS;
    m_dwLastOsError = GetLastError();
    return HUB_ERR_BRIDGE_TRANSFER;
}

uint32_t CLibUsbHub::BridgeTransferEx(uint8_t index, uint8_t readFlag, uint8_t* buffer, uint16_t length,
                                      uint8_t address, uint8_t flagA, uint8_t flagB, uint8_t flagC) {
    HubRecord* r = GetHubRecord(index);
    if (!r || length > kBridgeMax || (length && !buffer)) return HUB_ERR_OUT_OF_RANGE;
    // flagA is bit 1, flagB bit 0 and flagC bit 2, so A and C together give 6. BridgeTransfer's
    // fixed values are 7 for a read (all three) and 3 for a write (A and B).
    const uint8_t flags = static_cast<uint8_t>((flagA ? 2 : 0) + (flagB ? 1 : 0) + (flagC ? 4 : 0));
    uint16_t word = 0;
    if (!BridgeWord(*r, address, readFlag != 0, flags, word)) return HUB_ERR_OUT_OF_RANGE;
    const bool ok = readFlag ? VendorRead(r, 0x72, word, buffer, length, nullptr)
                             : VendorWrite(r, 0x71, word, buffer, length, nullptr);
    return ok ? HUB_SUCCESS : HUB_ERR_BRIDGE_TRANSFER;
}

uint32_t CLibUsbHub::ChunkedVendorWrite(uint8_t index, const uint8_t* buffer, uint16_t length) {
    HubRecord* r = GetHubRecord(index);
    if (!r || (length && !buffer)) return HUB_ERR_OUT_OF_RANGE;
    // Goes on by the bytes actually moved, not by the chunk size, so the tail of a short write is
    // sent again with the next chunk. When every chunk moves whole, 150 bytes go out as 64, 64 and
    // 22. A chunk that moves nothing must end the loop, or it would never finish. Length 0
    // succeeds without a request.
    for (uint32_t done = 0; done < length;) {
        const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(kBridgeChunk, length - done));
        uint32_t moved = 0;
        if (!VendorWrite(r, 0x41, 0, buffer + done, n, &moved)) return r->dwLastError = HUB_ERR_CHUNK_FAILED;
        if (moved == 0) return r->dwLastError = HUB_ERR_CHUNK_EMPTY;
        done += moved;
    }
    return r->dwLastError = HUB_SUCCESS;
}

// The block carries no length, so the caller must supply at least 6 readable bytes.
uint32_t CLibUsbHub::VendorWrite6(uint8_t index, const uint8_t* block) {
    HubRecord* r = GetHubRecord(index);
    if (!r || !block) return HUB_ERR_OUT_OF_RANGE;
    r->dwLastError = VendorWrite(r, 0x40, 0, block, 6, nullptr) ? HUB_SUCCESS : HUB_ERR_VENDOR_WRITE6;
    return r->dwLastError;
}
