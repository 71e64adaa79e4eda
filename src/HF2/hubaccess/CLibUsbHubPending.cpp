// Operations whose roads to the device are not part of this build yet. Each one fails and says
// so in the log, so that nothing can take an unbuilt operation for a working one.
#include "src/HF2/hubaccess/CLibUsbHub.h"
#include "src/HF2/hubaccess/DbgLog.h"

namespace {
// Logs the operation and hands back the failure value it was given, so each method can do both in
// one return statement. T is deduced from that value, and the result then converts to the method's
// own return type. Each caller therefore chooses what failure means for it: HUB_ERR_UNSUPPORTED
// for the uint32_t methods, false for the bool ones.
template <typename T>
T Pending(const char* operation, T failure) {
    // The name is passed in as text, so it has to be changed along with the method if that is
    // renamed.
    WriteLog(1, "CLibUsbHub::%s : operation not available", operation);
    return failure;
}
// Overload for methods that return nothing; with no failure value to pass, T could not be deduced
// for the template.
void Pending(const char* operation) { WriteLog(1, "CLibUsbHub::%s : operation not available", operation); }
}  // namespace

uint32_t CLibUsbHub::BridgeEnable(uint8_t, uint8_t) {
    return Pending("BridgeEnable", HUB_ERR_UNSUPPORTED);
}

uint32_t CLibUsbHub::BridgeConfigure(uint8_t, uint16_t) {
    return Pending("BridgeConfigure", HUB_ERR_UNSUPPORTED);
}

// The parameters are unnamed because they are not used: neither the buffer nor the count behind
// the last pointer is written. A caller must check the result before reading either, here and in
// the other methods that take output pointers.
uint32_t CLibUsbHub::BridgeTransfer(uint8_t, uint8_t, uint8_t, uint8_t*, uint16_t, uint32_t*) {
    return Pending("BridgeTransfer", HUB_ERR_UNSUPPORTED);
}

uint32_t CLibUsbHub::BridgeTransferEx(uint8_t, uint8_t, uint8_t*, uint16_t, uint8_t, uint8_t, uint8_t, uint8_t) {
    return Pending("BridgeTransferEx", HUB_ERR_UNSUPPORTED);
}

uint32_t CLibUsbHub::ChunkedVendorWrite(uint8_t, const uint8_t*, uint16_t) {
    return Pending("ChunkedVendorWrite", HUB_ERR_UNSUPPORTED);
}

uint32_t CLibUsbHub::VendorWrite6(uint8_t, const uint8_t*) {
    return Pending("VendorWrite6", HUB_ERR_UNSUPPORTED);
}

// Fails at once, whatever the timeout; the block is not touched.
uint32_t CLibUsbHub::ReadWithTimeout(ReadTimeoutBlock*, uint32_t) {
    return Pending("ReadWithTimeout", HUB_ERR_UNSUPPORTED);
}

bool CLibUsbHub::TlvnUsbClose(uint8_t) {
    return Pending("TlvnUsbClose", false);
}

// Nothing is stored through the pointer, so the caller's variable keeps its earlier content.
bool CLibUsbHub::OpenHubByVid(uint16_t, uint16_t, uint8_t*) {
    return Pending("OpenHubByVid", false);
}

bool CLibUsbHub::TlvnUsbOpen(uint8_t) {
    return Pending("TlvnUsbOpen", false);
}

// With no return value, the log line is the only sign that no handle was closed.
void CLibUsbHub::CloseHubHandles(uint8_t) {
    Pending("CloseHubHandles");
}

// The failure value here is 0, not an error code, and the record is left as it was.
intptr_t CLibUsbHub::CloseHceDevice(HceDeviceRecord*) {
    return Pending("CloseHceDevice", 0);
}

// Both vectors keep what they held before the call; they are not cleared, and the log line alone
// tells of the failure.
void CLibUsbHub::DecodeConfigBlock(uint16_t, uint16_t, const uint8_t*, std::vector<std::string>&, std::vector<std::string>&) {
    Pending("DecodeConfigBlock");
}

uint32_t CLibUsbHub::EnableHubController(uint8_t, uint8_t) {
    return Pending("EnableHubController", HUB_ERR_UNSUPPORTED);
}

uint32_t CLibUsbHub::VsmHubControllerEnable(uint8_t, uint8_t) {
    return Pending("VsmHubControllerEnable", HUB_ERR_UNSUPPORTED);
}

bool CLibUsbHub::SetSpiPassThru(HubRecord*, bool) {
    return Pending("SetSpiPassThru", false);
}

bool CLibUsbHub::SpiPassThruTransfer(HubRecord*, bool, uint8_t*, uint16_t, uint16_t) {
    return Pending("SpiPassThruTransfer", false);
}

bool CLibUsbHub::VendorCommand(HubRecord*, uint8_t, uint16_t, uint16_t) {
    return Pending("VendorCommand", false);
}

bool CLibUsbHub::VendorDataWrite(HubRecord*, uint16_t, const uint8_t*, uint16_t, uint16_t) {
    return Pending("VendorDataWrite", false);
}

bool CLibUsbHub::VendorWriteDword(HubRecord*, uint32_t) {
    return Pending("VendorWriteDword", false);
}

bool CLibUsbHub::SendRequest8(uint8_t, uint16_t) {
    return Pending("SendRequest8", false);
}

bool CLibUsbHub::SendVSMCommand(uint8_t, uint8_t, uint8_t*, uint8_t, uint16_t, uint16_t, uint16_t) {
    return Pending("SendVSMCommand", false);
}

bool CLibUsbHub::XDataRead(uint8_t, uint16_t, uint8_t*, uint16_t, uint32_t*) {
    return Pending("XDataRead", false);
}

bool CLibUsbHub::XDataWrite(uint8_t, uint16_t, const uint8_t*, uint16_t, uint32_t*) {
    return Pending("XDataWrite", false);
}

// The string is left unchanged, so an empty name is no test for failure; the bool is.
bool CLibUsbHub::GetSkuName(uint8_t, std::string&) {
    return Pending("GetSkuName", false);
}

uint32_t CLibUsbHub::OtpRead(uint8_t, uint16_t, uint8_t*, uint16_t, uint32_t*) {
    return Pending("OtpRead", HUB_ERR_UNSUPPORTED);
}

// Nothing is written to the OTP memory, and the count behind the last pointer is not set to 0
// either.
uint32_t CLibUsbHub::OtpWrite(uint8_t, uint16_t, const uint8_t*, uint16_t, uint32_t*) {
    return Pending("OtpWrite", HUB_ERR_UNSUPPORTED);
}

uint32_t CLibUsbHub::ResetHub(uint8_t) {
    return Pending("ResetHub", HUB_ERR_UNSUPPORTED);
}

uint32_t CLibUsbHub::Device_Read_Code_Memory(uint8_t, uint32_t, uint8_t*, uint16_t, uint32_t*) {
    return Pending("Device_Read_Code_Memory", HUB_ERR_UNSUPPORTED);
}

uint32_t CLibUsbHub::InternalMemoryRead(HubRecord*, uint16_t, uint8_t*, uint16_t, uint32_t*) {
    return Pending("InternalMemoryRead", HUB_ERR_UNSUPPORTED);
}

uint32_t CLibUsbHub::InternalMemoryWrite(HubRecord*, uint16_t, const uint8_t*, uint16_t, uint32_t*) {
    return Pending("InternalMemoryWrite", HUB_ERR_UNSUPPORTED);
}

uint32_t CLibUsbHub::VendorControlTransfer(uint8_t, uint8_t, uint8_t*, uint8_t, uint16_t, uint16_t, uint16_t) {
    return Pending("VendorControlTransfer", HUB_ERR_UNSUPPORTED);
}

uint32_t CLibUsbHub::CodeMemoryReadUpper(HubRecord*, uint32_t, uint8_t*, uint16_t, uint32_t*) {
    return Pending("CodeMemoryReadUpper", HUB_ERR_UNSUPPORTED);
}

// Answers -1 rather than 0 or false, so callers have to test for a negative result.
int CLibUsbHub::HCEOpen(uint16_t, uint16_t, uint8_t, uint32_t) {
    return Pending("HCEOpen", -1);
}

bool CLibUsbHub::VendorRead(HubRecord*, uint8_t, uint16_t, uint8_t*, uint16_t, uint32_t*) {
    return Pending("VendorRead", false);
}

// The value behind the pointer is not set; only a true answer would make it usable.
bool CLibUsbHub::GetHubInfo(HubRecord*, uint32_t*) {
    return Pending("GetHubInfo", false);
}

bool CLibUsbHub::VendorWrite(HubRecord*, uint8_t, uint16_t, const uint8_t*, uint16_t, uint32_t*) {
    return Pending("VendorWrite", false);
}

bool CLibUsbHub::OpenHubController(uint8_t) {
    return Pending("OpenHubController", false);
}

// The failure value 0 is also what a register with no bits set would give, so the result alone
// does not show a failure; only the log does.
uint8_t CLibUsbHub::GetPortDisableBits(HubRecord*) {
    return Pending("GetPortDisableBits", 0);
}

// As with GetPortDisableBits, 0 cannot be told apart from a real reading of no bits.
uint8_t CLibUsbHub::GetSignatureBits(HubRecord*) {
    return Pending("GetSignatureBits", 0);
}
