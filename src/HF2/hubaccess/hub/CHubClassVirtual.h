/*
 * Declares the abstract interface through which callers enumerate, open, read, program and reset
 * hubs, together with the tables and counters its operations work on. An enumeration records the
 * hubs first; later calls name one either by a small index or by its HubRecord, and GetHubRecord
 * leads from the first to the second, with null to be expected for an index that has no record.
 * Failures come back as a HUB_ code or as a plain false, depending on the operation, with further
 * detail kept in the record or in the object. GetHubInstance hands the same object to the whole
 * process, so its state is common to all callers.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "src/HF2/hubaccess/base/HubTypes.h"

// The XDATA register whose bit 2 a programmer sets before it resets the hub.
inline constexpr uint16_t kResetControl = 0x0804;

// The hub access interface: 47 operations in slot order, and the state they share.
class CHubClassVirtual {
public:
    // Virtual so that deleting through this base also runs the derived destructor. It stands ahead
    // of the operations, so the numbers below count operations, not raw vtable entries. Virtual
    // functions are laid out in the order they are declared: inserting, removing or moving one
    // shifts those after it, and code built against the earlier order would then call the wrong
    // operation. An added operation therefore belongs after the last one, and its declaration must
    // match in the implementing class.
    virtual ~CHubClassVirtual() = default;

    /* 0 */ virtual uint32_t EnumerateHubs(HubRecord** table) = 0;
    /* 1 */ virtual uint32_t EnumerateHubsByVid(uint16_t vendorId) = 0;
    /* 2 */ virtual uint32_t BridgeEnable(uint8_t index, uint8_t flag) = 0;
    /* 3 */ virtual uint32_t BridgeConfigure(uint8_t index, uint16_t value) = 0;
    /* 4 */ virtual uint32_t BridgeTransfer(uint8_t index, uint8_t readFlag, uint8_t address, uint8_t* buffer,
                                            uint16_t length, uint32_t* count) = 0;
    /* 5 */ virtual uint32_t BridgeTransferEx(uint8_t index, uint8_t readFlag, uint8_t* buffer, uint16_t length,
                                              uint8_t address, uint8_t flag0, uint8_t flag1, uint8_t flag2) = 0;
    /* 6 */ virtual uint32_t ChunkedVendorWrite(uint8_t index, const uint8_t* buffer, uint16_t length) = 0;
    /* 7 */ virtual uint32_t VendorWrite6(uint8_t index, const uint8_t* block) = 0;
    /* 8 */ virtual uint32_t ReadWithTimeout(ReadTimeoutBlock* block, uint32_t timeoutMs) = 0;
    /* 9 */ virtual bool TlvnUsbClose(uint8_t index) = 0;
    /* 10 */ virtual int NullOperationA(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;
    /* 11 */ virtual bool OpenHubByVid(uint16_t vendorId, uint16_t productIdWord, uint8_t* index) = 0;
    /* 12 */ virtual bool TlvnUsbOpen(uint8_t index) = 0;
    /* 13 */ virtual void CloseHubHandles(uint8_t index) = 0;
    /* 14 */ virtual bool LoadDefaultValueList(const char* settingsPath) = 0;
    /* 15 */ virtual intptr_t CloseHceDevice(HceDeviceRecord* device) = 0;
    // The block of length bytes at start, for a hub of this family (HubFamily).
    /* 16 */ virtual void DecodeConfigBlock(uint16_t start, uint16_t length, const uint8_t* buffer, uint32_t family,
                                            std::vector<std::string>& names, std::vector<std::string>& values) = 0;
    /* 17 */ virtual uint32_t EnableHubController(uint8_t index, uint8_t installFlag) = 0;
    /* 18 */ virtual uint32_t VsmHubControllerEnable(uint8_t flag, uint8_t index) = 0;
    /* 19 */ virtual bool SetSpiPassThru(HubRecord* record, bool enter) = 0;
    /* 20 */ virtual bool SpiPassThruTransfer(HubRecord* record, bool readFlag, uint8_t* buffer, uint16_t length,
                                              uint16_t total) = 0;
    /* 21 */ virtual bool VendorCommand(HubRecord* record, uint8_t request, uint16_t value, uint16_t indexField) = 0;
    /* 22 */ virtual bool VendorDataWrite(HubRecord* record, uint16_t ignored, const uint8_t* buffer, uint16_t length,
                                          uint16_t value) = 0;
    /* 23 */ virtual bool VendorWriteDword(HubRecord* record, uint32_t word) = 0;
    /* 24 */ virtual bool SendRequest8(uint8_t index, uint16_t value) = 0;
    /* 25 */ virtual bool SendVSMCommand(uint8_t index, uint8_t requestType, uint8_t* buffer, uint8_t request,
                                         uint16_t value, uint16_t indexField, uint16_t length) = 0;
    /* 26 */ virtual int NullOperationB(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;
    /* 27 */ virtual bool XDataRead(uint8_t index, uint16_t address, uint8_t* buffer, uint16_t length,
                                    uint32_t* count) = 0;
    /* 28 */ virtual bool XDataWrite(uint8_t index, uint16_t address, const uint8_t* buffer, uint16_t length,
                                     uint32_t* count) = 0;
    /* 29 */ virtual bool HasHubController(uint8_t index) = 0;
    /* 30 */ virtual bool GetSkuName(uint8_t index, std::string& partName) = 0;
    /* 31 */ virtual HubRecord* GetHubRecord(uint8_t index) = 0;
    /* 32 */ virtual uint32_t OtpRead(uint8_t index, uint16_t offset, uint8_t* buffer, uint16_t length,
                                      uint32_t* count) = 0;
    /* 33 */ virtual uint32_t OtpWrite(uint8_t index, uint16_t offset, const uint8_t* buffer, uint16_t length,
                                       uint32_t* count) = 0;
    /* 34 */ virtual uint32_t ResetHub(uint8_t index) = 0;
    /* 35 */ virtual uint32_t Device_Read_Code_Memory(uint8_t index, uint32_t address, uint8_t* buffer, uint16_t length,
                                                      uint32_t* count) = 0;
    /* 36 */ virtual uint32_t InternalMemoryRead(HubRecord* record, uint16_t address, uint8_t* buffer, uint16_t length,
                                                 uint32_t* count) = 0;
    /* 37 */ virtual uint32_t InternalMemoryWrite(HubRecord* record, uint16_t address, const uint8_t* buffer,
                                                  uint16_t length, uint32_t* count) = 0;
    /* 38 */ virtual uint32_t VendorControlTransfer(uint8_t index, uint8_t requestType, uint8_t* buffer,
                                                    uint8_t request, uint16_t value, uint16_t indexField,
                                                    uint16_t length) = 0;
    /* 39 */ virtual uint32_t CodeMemoryReadUpper(HubRecord* record, uint32_t address, uint8_t* buffer, uint16_t length,
                                                  uint32_t* count) = 0;
    /* 40 */ virtual int HCEOpen(uint16_t vendorId, uint16_t productId, uint8_t mode, uint32_t timeoutMs) = 0;
    /* 41 */ virtual bool VendorRead(HubRecord* record, uint8_t request, uint16_t value, uint8_t* buffer,
                                     uint16_t length, uint32_t* count) = 0;
    /* 42 */ virtual bool GetHubInfo(HubRecord* record, uint32_t* count) = 0;
    /* 43 */ virtual bool VendorWrite(HubRecord* record, uint8_t request, uint16_t value, const uint8_t* buffer,
                                      uint16_t length, uint32_t* count) = 0;
    /* 44 */ virtual bool OpenHubController(uint8_t index) = 0;
    /* 45 */ virtual uint8_t GetPortDisableBits(HubRecord* record) = 0;
    /* 46 */ virtual uint8_t GetSignatureBits(HubRecord* record) = 0;

    // Object state.
    HceDeviceRecord m_HceDevices[kMaxHceDevices];
    // Held in place rather than allocated, so a pointer to an entry keeps its address as long as
    // the object lives, though the hub it describes may change. Operations take the hub index as
    // uint8_t, which can tell at most 256 entries apart; kMaxHubs must stay within that. Results
    // that concern one hub, such as the dwLastError set by ChunkedVendorWrite, live in its entry.
    HubRecord m_Hubs[kMaxHubs];
    // One value for the whole object, not one per hub. BridgeConfigure and BridgeTransfer store it
    // only when the request itself fails and do not clear it on success, so after a failure on hub
    // 0 and a success on hub 1 it still holds hub 0's error. Read it only right after a reported
    // failure. Refused arguments leave it alone, as do BridgeEnable and BridgeTransferEx.
    uint32_t m_dwLastOsError = 0;  // of the last failed XDATA or bridge transfer
    // The array above always has its full size, so this count is what tells how much of it is in
    // use. It is 0 until an enumeration has run and must not exceed kMaxHubs.
    uint32_t m_dwHubCount = 0;     // hubs recorded by the last enumeration
    // OTP write requests sent to any hub: once one went out, its bytes may be burnt, whatever it answered.
    uint32_t m_dwOtpWritesSent = 0;
};

// The process-wide hub access object, created on first use and never freed.
CHubClassVirtual* GetHubInstance();
