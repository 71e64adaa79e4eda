// The register, PHY, version and adapter-state commands of the control device.
#include "ethernet/qen1200/windows/ndis6/control/ControlCommands.h"

#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"

namespace {
constexpr ULONG kHighestRegister = 0xFFFF;  // the vendor request carries a 16-bit address
constexpr UCHAR kDumpTooShort = 7;
}  // namespace

void CmdNop(ControlCall& c) { c.status = LAN_STATUS_SUCCESS; }

void CmdDriverVersion(ControlCall& c) {
    constexpr ULONG answer = BLOCK_DATA + sizeof LAN_DRIVER_VERSION;
    if (!c.OutHolds(answer)) return;
    for (ULONG i = 0; i < 4; ++i) BlockPut32(c.block, BLOCK_DATA + 4 * i, LAN_DRIVER_VERSION[i]);
    c.status = LAN_STATUS_SUCCESS;
    c.answer = answer;
}

void CmdRegisterRead(ControlCall& c) {
    if (!c.OutHolds(BLOCK_DATA + 4)) return;
    ULONG value = 0;
    // An address the request cannot carry would read another register: refused, as failed.
    const ULONG result = c.Param() > kHighestRegister ? 1 : ReadRegister(c.adapter, USHORT(c.Param()), &value);
    BlockPut32(c.block, BLOCK_DATA, value);
    c.Result(result);
    c.answer = BLOCK_DATA + 4;
}

void CmdRegisterWrite(ControlCall& c) {
    if (c.inLength != BLOCK_DATA + 4 || c.Param() > kHighestRegister) return;
    c.Result(WriteRegister(c.adapter, USHORT(c.Param()), BlockGet32(c.block, BLOCK_DATA)));
}

void CmdPhyRead(ControlCall& c) {
    const PhyAddressWord selector = c.Param();
    const ULONG width = PhySelValueWidth(selector);
    if (!c.OutHolds(BLOCK_DATA + width)) return;
    ULONG value = 0;
    c.Result(ReadPhyRegister(c.adapter, selector, &value));
    if (width == 4)
        BlockPut32(c.block, BLOCK_DATA, value);
    else
        BlockPut16(c.block, BLOCK_DATA, USHORT(value));
    c.answer = BLOCK_DATA + width;
}

void CmdPhyWrite(ControlCall& c) {
    const PhyAddressWord selector = c.Param();
    const ULONG width = PhySelValueWidth(selector);
    if (c.inLength != BLOCK_DATA + width) return;
    const ULONG value = width == 4 ? BlockGet32(c.block, BLOCK_DATA) : BlockGet16(c.block, BLOCK_DATA);
    c.Result(WritePhyRegister(c.adapter, selector, value));
}

// The record's size and a copy in which no kernel address appears: only the keyword block, which
// holds numbers alone, is copied; the rest of the record reads as zero.
void CmdAdapterDump(ControlCall& c) {
    constexpr ULONG size = sizeof(AdapterContext);
    if (!c.OutHolds(BLOCK_DATA + 4 + size)) {
        c.status = LAN_STATUS_BUFFER_TOO_SMALL;
        c.Data()[0] = kDumpTooShort;
        return;
    }
    BlockPut32(c.block, BLOCK_DATA, size);
    PUCHAR copy = c.Data() + 4;
    NdisZeroMemory(copy, size);
    NdisMoveMemory(copy, static_cast<const AdapterKeywords*>(c.adapter), sizeof(AdapterKeywords));
    c.status = LAN_STATUS_SUCCESS;
    c.answer = BLOCK_DATA + 12;
}

void CmdAdapterFlags(ControlCall& c) {
    if (!c.OutHolds(BLOCK_DATA + 4)) return;
    BlockPut32(c.block, BLOCK_DATA, AdapterFlags(c.adapter));
    c.status = LAN_STATUS_SUCCESS;
    c.answer = BLOCK_DATA + 4;
}

void CmdAdapterBitmap(ControlCall& c) {
    constexpr ULONG answer = BLOCK_DATA + sizeof g_ControlTable.occupancy;
    if (!c.OutHolds(answer)) return;
    for (ULONG w = 0; w < LAN_MAX_ADAPTERS / 32; ++w)
        BlockPut32(c.block, BLOCK_DATA + 4 * w, g_ControlTable.occupancy[w]);
    c.status = LAN_STATUS_SUCCESS;
    c.answer = answer;
}
