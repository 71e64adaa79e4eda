#pragma once
// The control device that hf2main talks to: one for the driver, shared by every adapter whose
// DrvCmdMode is not 0, which it lists in a table of LAN_MAX_ADAPTERS slots.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"
#include "protocol/qen1200/LanIoctl.h"

struct ControlAdapterTable {
    AdapterContext* slots[LAN_MAX_ADAPTERS];
    ULONG occupancy[LAN_MAX_ADAPTERS / 32];  // slot i is bit i % 32 of word i / 32
    AdapterContext* defaultAdapter;          // the one that answers protocol 1.2
    LONG registeredAdapters;
    BOOLEAN deviceExists;
    NDIS_HANDLE deviceHandle;
    PDEVICE_OBJECT deviceObject;
    LONG volatile registrationLock;  // taken when an interlocked increment yields 1
};
extern ControlAdapterTable g_ControlTable;

VOID AcquireRegistrationLock();
VOID ReleaseRegistrationLock();

NDIS_STATUS RegisterControlDevice(AdapterContext* adapter);
ULONG DeregisterControlDevice(AdapterContext* adapter);
// Caller holds the registration lock.
VOID AddControlAdapter(AdapterContext* adapter);
VOID RemoveControlAdapter(AdapterContext* adapter);
// Halt's first step for a listed adapter: halting is set under the registration lock, so that a
// control request either sees it or holds its reference before halt waits for the work.
VOID MarkAdapterHalting(AdapterContext* adapter);

DRIVER_DISPATCH ControlDeviceDispatch;

// Runs one command for one adapter on the request's system buffer (at least 16 bytes of input,
// at least 17 of output) and sets the answer length, never above outLength.
NTSTATUS HandleControlCommand(AdapterContext* adapter, PUCHAR block, ULONG inLength, ULONG outLength,
                              ULONG* answerLength);

// Every answer carries the header and one byte.
inline constexpr ULONG CONTROL_MIN_ANSWER = LAN_IOCTL_HEADER_SIZE + 1;

// Little-endian fields of the command block.
inline ULONG BlockGet32(const UCHAR* b, ULONG at) {
    return b[at] | (ULONG{b[at + 1]} << 8) | (ULONG{b[at + 2]} << 16) | (ULONG{b[at + 3]} << 24);
}
inline USHORT BlockGet16(const UCHAR* b, ULONG at) { return static_cast<USHORT>(b[at] | (b[at + 1] << 8)); }
inline void BlockPut32(UCHAR* b, ULONG at, ULONG v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<UCHAR>(v >> (8 * i));
}
inline void BlockPut16(UCHAR* b, ULONG at, USHORT v) {
    b[at] = static_cast<UCHAR>(v);
    b[at + 1] = static_cast<UCHAR>(v >> 8);
}
// Where the fields lie: LanIoctlBlock's own layout.
inline constexpr ULONG BLOCK_VERSION = offsetof(LanIoctlBlock, version);
inline constexpr ULONG BLOCK_COMMAND = offsetof(LanIoctlBlock, command);
inline constexpr ULONG BLOCK_STATUS = offsetof(LanIoctlBlock, indexOrStatus);
inline constexpr ULONG BLOCK_PARAM = offsetof(LanIoctlBlock, param);
inline constexpr ULONG BLOCK_OFFSET = offsetof(LanIoctlBlock, param.range.offset);
inline constexpr ULONG BLOCK_LENGTH = offsetof(LanIoctlBlock, param.range.length);
inline constexpr ULONG BLOCK_DATA = offsetof(LanIoctlBlock, data);
