// The statistics and device-property commands of the control device.
#include "ethernet/qen1200/windows/ndis6/control/ControlCommands.h"
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/device/Statistics.h"

namespace {
// Answers the statistics and device-property commands by checking the room in the caller's buffer,
// fetching the data and writing it behind the block's header. Each routine sets the success status
// and the full answer length only at its end, so an early return leaves the failure and short
// answer that the handler prepared.
constexpr UCHAR kRequestUsbPhyStatistics = 0xA3;
constexpr ULONG kStatisticsAnswer = BLOCK_DATA + sizeof(EthernetStatisticsBlock);
constexpr ULONG kUsbPhyAnswer = BLOCK_DATA + sizeof(UsbPhyStatisticsBlock);
constexpr ULONG kPropertyBuffer = 256;

DEVICE_REGISTRY_PROPERTY PropertyOf(ULONG command) {
    switch (command) {
        case LAN_CMD_ADAPTER_LOCATION:
            return DevicePropertyLocationInformation;
        case LAN_CMD_ADAPTER_REGISTRY_KEY:
            return DevicePropertyDriverKeyName;
        case LAN_CMD_ADAPTER_PDO:
            return DevicePropertyPhysicalDeviceObjectName;
        // Takes LAN_CMD_ADAPTER_PORT, the remaining command that the table sends here.
        default:
            return DevicePropertyAddress;
    }
}
}  // namespace

// The adapter's own counters (the watchdog folds the controller's block into them each second), or
// with UseRawStats the last block as the controller gave it.
void CmdStatistics(ControlCall& c) {
    if (!c.OutHolds(kStatisticsAnswer)) return;
    EthernetStatisticsBlock answer{};
    BuildStatisticsAnswer(c.adapter, &answer);
    // Written counter by counter to fix the byte order as little-endian: counter 3 goes to bytes
    // 28 to 31 of the block.
    for (ULONG i = 0; i < ETHERNET_STATISTICS_COUNTERS; ++i) BlockPut32(c.Data(), 4 * i, answer.counter[i]);
    c.status = LAN_STATUS_SUCCESS;
    c.answer = kStatisticsAnswer;
}

void CmdDeviceProperty(ControlCall& c) {
    const ULONG command = BlockGet32(c.block, BLOCK_COMMAND);
    const DEVICE_REGISTRY_PROPERTY property = PropertyOf(command);
    UCHAR value[kPropertyBuffer];
    ULONG length = 0;
    // Read into a local buffer first, because the room needed is known only once the length comes
    // back. The address is a single ULONG, the other properties are strings.
    const NTSTATUS status =
        IoGetDeviceProperty(c.adapter->physicalDeviceObject, property,
                            property == DevicePropertyAddress ? sizeof(ULONG) : kPropertyBuffer, value, &length);
    if (!NT_SUCCESS(status)) {
        // Here the request itself fails with the system's own status, for instance when a string
        // is longer than 256 bytes.
        c.result = status;
        return;
    }
    // An address of 4 bytes needs 20 bytes of output; with 19 the command fails and nothing is
    // copied.
    if (length > kPropertyBuffer || !c.OutHolds(BLOCK_DATA + length)) return;
    NdisMoveMemory(c.Data(), value, length);
    c.status = LAN_STATUS_SUCCESS;
    c.answer = BLOCK_DATA + length;
}

void CmdUsbPhyStatistics(ControlCall& c) {
    if (!c.OutHolds(kUsbPhyAnswer) || !c.adapter->usbDevice) return;
    // The data goes straight into the caller's block, so the room check has to come first.
    if (ReadVendorBlock(c.adapter, kRequestUsbPhyStatistics, c.Data(), sizeof(UsbPhyStatisticsBlock)) != 0) return;
    c.status = LAN_STATUS_SUCCESS;
    c.answer = kUsbPhyAnswer;
}
