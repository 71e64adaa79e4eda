// The one-time-programmable configuration area of a hub.
#include <algorithm>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/filter/IVsmAccess.h"
#include "src/HF2/hubaccess/hub/CLibUsbHub.h"
#include "src/HF2/hubaccess/hub/HubRoad.h"
#include "src/HF2/hubaccess/hub/VendorTransfer.h"

namespace {}  // namespace

// Some hubs must be told before their OTP area can be reached: firmware revision 289 running from
// ROM with XDATA 0x411D bit 2 clear.
static bool OtpPatchCondition(CLibUsbHub& hub, uint8_t index, const HubRecord& r) {
    if ((r.Flags() & 1) != 0 || r.FirmwareRevision() != 289) return false;
    uint8_t b = 0;
    return hub.XDataRead(index, 0x411D, &b, 1, nullptr) && (b & 0x04) == 0;
}

namespace {
uint32_t OtpAccess(CLibUsbHub& hub, uint8_t index, uint16_t offset, uint8_t* buffer, uint16_t length, uint32_t* count,
                   AccessDir dir) {
    HubRecord* r = hub.GetHubRecord(index);
    if (!r) return HUB_ERR_OUT_OF_RANGE;
    const HubChipTraits& chip = ChipTraitsOf(*r);
    const HubRoad& road = RoadOf(*r);
    const uint32_t size = chip.otp.size;
    const uint32_t end = static_cast<uint32_t>(offset) + length;
    // The whole access lies inside the area, for every chip type and both directions.
    if (length == 0 || !buffer || length > size || offset >= size || end > size) return HUB_ERR_OUT_OF_RANGE;

    uint32_t result = HUB_SUCCESS;
    const uint16_t chunk = dir == AccessDir::Read ? road.otpReadChunk : road.otpWriteChunk;
    if (road.vendorRequests) {
        if (!HasWinUsb(*r)) return HUB_ERR_DEVICE_NOT_OPEN;
        // A chip without an OTP area was refused above by its size of 0.
        const bool patch = chip.otp.patch && OtpPatchCondition(hub, index, *r);
        if (dir == AccessDir::Write) ++hub.m_dwOtpWritesSent;
        if (patch && !hub.VendorCommand(r, 0x05, 0x8DFA, 0)) return TransferFailureCode();
        for (uint32_t done = 0; done < length;) {
            const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(chunk, length - done));
            const uint16_t at = static_cast<uint16_t>(offset + done);
            const bool ok = dir == AccessDir::Read ? hub.VendorRead(r, 0x01, at, buffer + done, n, nullptr)
                                                   : hub.VendorWrite(r, 0x00, at, buffer + done, n, nullptr);
            if (!ok) {
                result = TransferFailureCode();
                break;
            }
            done += n;
        }
        if (result != HUB_SUCCESS) return result;
        if (patch) {
            // Internal-memory byte 0xB8 gets bit 1, on chip types 4 and 5 alike (the internal
            // memory operations serve chip type 4 only), and is written back only after it was read.
            uint8_t b = 0;
            if (!hub.VendorCommand(r, 0x0A, kSpaceInternal, 0) || !hub.VendorRead(r, 0x04, 0xB8, &b, 1, nullptr))
                return TransferFailureCode();
            b |= 0x02;
            if (!hub.VendorWrite(r, 0x03, 0xB8, &b, 1, nullptr)) return TransferFailureCode();
        }
    } else if (road.filterDriver && r->dwFamily == HUB_FAMILY_QHB32XX) {
        if (!r->pVsmAccess) {
            WriteLog(1, "OtpAccess : no filter-driver access for hub %d", index);
            return HUB_ERR_DEVICE_NOT_OPEN;
        }
        if (dir == AccessDir::Write) ++hub.m_dwOtpWritesSent;
        for (uint32_t done = 0; done < length;) {
            const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(chunk, length - done));
            const uint16_t at = static_cast<uint16_t>(offset + done);
            // A chunk the filter could not move is a failure, not stale bytes reported as read.
            const bool ok = dir == AccessDir::Read ? r->pVsmAccess->ReadOtp(at, buffer + done, n)
                                                   : r->pVsmAccess->WriteOtp(at, buffer + done, n);
            if (!ok) return TransferFailureCode();
            done += n;
        }
    } else {
        // No road reaches this hub's area: moving nothing is not a read or a write.
        return HUB_ERR_UNSUPPORTED;
    }
    if (count) *count = length;
    return result;
}
}  // namespace

uint32_t CLibUsbHub::OtpRead(uint8_t index, uint16_t offset, uint8_t* buffer, uint16_t length, uint32_t* count) {
    return OtpAccess(*this, index, offset, buffer, length, count, AccessDir::Read);
}

uint32_t CLibUsbHub::OtpWrite(uint8_t index, uint16_t offset, const uint8_t* buffer, uint16_t length, uint32_t* count) {
    // The buffer is only read from on this road.
    return OtpAccess(*this, index, offset, const_cast<uint8_t*>(buffer), length, count, AccessDir::Write);
}
