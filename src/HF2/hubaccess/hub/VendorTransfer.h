#pragma once
#include <cstdint>

#include "src/HF2/hubaccess/base/HubTypes.h"
#include "src/HF2/hubaccess/base/ReadTwice.h"

constexpr uint8_t kVendorOut = 0x41;  // vendor, interface, host to device
constexpr uint8_t kVendorIn = 0xC1;   // vendor, interface, device to host

// The WinUSB road's floor: one control transfer on the record's WinUSB handle, whole or failed. A
// transfer that moved fewer bytes than asked is a failure (the last error ERROR_GEN_FAILURE when the
// system named none); an IN transfer is taken twice when due (ReadAtFloor); after two answers
// differed no OUT transfer with data goes out.
Moved ControlTransfer(WINUSB_INTERFACE_HANDLE h, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                      uint8_t* buffer, uint16_t length);

bool HasWinUsb(const HubRecord& r);
// The code of a failed transfer: 4 when the system reported an error, 0xFFFF when it did not.
uint32_t TransferFailureCode();
// The direction of one of the hub's own memory forms (XDATA, OTP): one access, read or write.
enum class AccessDir : uint8_t { Read, Write };

// Memory spaces of request 0x0A.
enum MemorySpace : uint16_t { kSpaceXdata = 0, kSpaceCode = 2, kSpaceInternal = 3 };

// Request 0x0A: 0, 3 without a WinUSB handle, 0xFFFF off the WinUSB road or on chip type 2, or the
// code of the failed transfer.
uint32_t SelectMemorySpace(HubRecord* record, uint16_t space);
