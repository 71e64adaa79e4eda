// What the driver takes from the boot configuration at initialisation: the permanent MAC address,
// the two PHY settings and the LTM values.
#include "ethernet/qen1200/windows/ndis6/device/ConfigMemory.h"
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/device/MacBringUp.h"

namespace {

constexpr ULONG kAddressLoaded = 0x1000;  // REG_HW_CONFIG
const UCHAR kDefaultAddress[6] = {0x00, 0x3B, 0x5C, 0x11, 0x70, 0x00};
bool AllBytes(const UCHAR* address, UCHAR value) {
    for (int i = 0; i < 6; ++i)
        if (address[i] != value) return false;
    return true;
}

bool Unusable(const UCHAR* address) { return AllBytes(address, 0) || AllBytes(address, 0xFF) || (address[0] & 1); }

void WordsFrom(const UCHAR* bytes, ULONG* words, ULONG count) {
    for (ULONG i = 0; i < count; ++i)
        words[i] =
            bytes[4 * i] | ULONG{bytes[4 * i + 1]} << 8 | ULONG{bytes[4 * i + 2]} << 16 | ULONG{bytes[4 * i + 3]} << 24;
}

// The two PHY settings of one image; a failed read leaves the settings read so far.
void ReadPhySettings(AdapterContext* a, ULONG base, ULONG (*read)(AdapterContext*, ULONG, ULONG, UCHAR*)) {
    const ULONG offsets[2] = {IMAGE_PHY_SETTING_29, IMAGE_PHY_SETTING_30};
    for (int i = 0; i < 2; ++i) {
        UCHAR b[2] = {};
        if (read(a, base + offsets[i], 2, b) != 0) return;
        a->phyConfigWords[i] = static_cast<USHORT>(b[0] | b[1] << 8);
    }
}

}  // namespace

VOID LoadPhyConfigWords(AdapterContext* a) {
    if (EepromHoldsConfiguration(a)) {
        ReadPhySettings(a, 0, ReadEepromBlock);
        return;
    }
    ULONG base = 0;
    bool inUse = false;
    if (FindOtpImage(a, &base, &inUse) == 0 && inUse) ReadPhySettings(a, base, OtpReadBlock);
}

ULONG LoadMacAddress(AdapterContext* a) {
    ULONG hi = 0, lo = 0, hw = 0;
    UCHAR address[6] = {};
    const bool read = ReadRegister(a, REG_MAC_ADDR_HI, &hi) == 0 && ReadRegister(a, REG_MAC_ADDR_LO, &lo) == 0 &&
                      ReadRegister(a, REG_HW_CONFIG, &hw) == 0;
    for (int i = 0; i < 4; ++i) address[i] = static_cast<UCHAR>(lo >> (8 * i));
    address[4] = static_cast<UCHAR>(hi);
    address[5] = static_cast<UCHAR>(hi >> 8);
    // A group address is never a station's: it is passed over as an empty one is.
    if (read && !Unusable(address) && (hw & kAddressLoaded)) {
        NdisMoveMemory(a->permanentAddress, address, 6);
        return 0;
    }
    NdisZeroMemory(address, 6);
    // A unit without an EEPROM configuration (none fitted, or no signature) is no failure: the
    // address comes from the OTP or is the default.
    if (a->GetNodeAddrFromEep == 1 && EepromHoldsConfiguration(a)) {
        if (ULONG st = ReadEepromBlock(a, IMAGE_MAC_ADDRESS, 6, address)) return st;
    } else if (a->GetNodeAddrFromOtp == 1) {
        ULONG base = 0;
        bool inUse = false;
        if (ULONG st = FindOtpImage(a, &base, &inUse)) return st;
        if (inUse)
            if (ULONG st = OtpReadBlock(a, base + IMAGE_MAC_ADDRESS, 6, address)) return st;
    }
    NdisMoveMemory(a->permanentAddress, Unusable(address) ? kDefaultAddress : address, 6);
    return 0;
}

ULONG LoadLtmSettings(AdapterContext* a) {
    ULONG hw = 0, values[LTM_REGISTERS] = {};
    bool read = ReadRegister(a, REG_HW_CONFIG, &hw) == 0;
    bool anySet = false;
    for (ULONG i = 0; i < LTM_REGISTERS; ++i) {
        read = ReadRegister(a, LTM_REGISTER_ADDRESSES[i], &values[i]) == 0 && read;
        anySet = anySet || (values[i] & 0xFF) != 0;
    }
    if (read && (hw & kAddressLoaded) && anySet) {
        NdisMoveMemory(a->ltmValues, values, sizeof values);
        a->ltmLoaded = 1;
        return 0;
    }
    UCHAR block[LTM_BLOCK_LENGTH] = {};
    UCHAR signature = 0, length = 0, pointer = 0;
    if (ReadEepromByte(a, 0, &signature) == 0 && ReadEepromByte(a, IMAGE_LTM_LENGTH, &length) == 0 &&
        ReadEepromByte(a, IMAGE_LTM_POINTER, &pointer) == 0 && signature == EEPROM_SIGNATURE) {
        if (length != LTM_BLOCK_LENGTH) return 0;
        if (ULONG st = ReadEepromBlock(a, 2u * pointer, LTM_BLOCK_LENGTH, block)) return st;
    } else {
        ULONG base = 0;
        bool inUse = false;
        if (ULONG st = FindOtpImage(a, &base, &inUse)) return st;
        if (!inUse) return 0;
        if (ULONG st = OtpReadBlock(a, base + IMAGE_LTM_LENGTH, 1, &length)) return st;
        if (ULONG st = OtpReadBlock(a, base + IMAGE_LTM_POINTER, 1, &pointer)) return st;
        if (length != LTM_BLOCK_LENGTH) return 0;
        // The pointer counts 16-bit words from the start of the memory, not of the image.
        if (ULONG st = OtpReadBlock(a, 2u * pointer, LTM_BLOCK_LENGTH, block)) return st;
    }
    WordsFrom(block, a->ltmValues, LTM_REGISTERS);
    a->ltmLoaded = 1;
    return 0;
}
