/*
 * Opens the LAN control device for as long as the object lives and turns each statistics request
 * into one synchronous DeviceIoControl call.
 */
#include "tests/driver/StatisticsClient.h"

#include <cstring>

#include "platform/win32/win32.h"
#include "protocol/qen1200/LanIoctl.h"

namespace statstest {

StatisticsClient::StatisticsClient()
    : handle_(CreateFileA(LAN_IOCTL_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {
}

StatisticsClient::~StatisticsClient() {
    if (Opened()) CloseHandle(handle_);
}

bool StatisticsClient::Opened() const { return handle_ != INVALID_HANDLE_VALUE; }

StatisticsReply StatisticsClient::Ask(uint32_t adapterIndex) {
    LanIoctlBlock b{};
    b.version = LAN_IOCTL_VERSION;
    b.command = LAN_CMD_STATISTICS;
    b.indexOrStatus = adapterIndex;
    DWORD returned = 0;
    StatisticsReply r;
    // The same block serves as input and output: 16 bytes go in, the whole block may come back,
    // and the field that carried the adapter index then holds the status.
    r.ok = DeviceIoControl(handle_, IOCTL_LAN_COMMAND, &b, 16, &b, sizeof b, &returned, nullptr) != FALSE;
    r.status = b.indexOrStatus;
    r.returned = returned;
    r.counters.resize(ETHERNET_STATISTICS_COUNTERS);
    std::memcpy(r.counters.data(), b.data, sizeof(EthernetStatisticsBlock));
    return r;
}

}  // namespace statstest
