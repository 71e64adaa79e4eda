#pragma once
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"

// The one implementation of the hub access interface.
class CLibUsbHub : public virtual CHubClassVirtual {
public:
    // Leaves the record tables as the storage holds them: GetHubInstance builds the one instance
    // over zeroed static storage.
    CLibUsbHub();

    /* 0 */ uint32_t EnumerateHubs(HubRecord** table) override;
    /* 1 */ uint32_t EnumerateHubsByVid(uint16_t vendorId) override;
    /* 2 */ uint32_t BridgeEnable(uint8_t index, uint8_t flag) override;
    /* 3 */ uint32_t BridgeConfigure(uint8_t index, uint16_t value) override;
    /* 4 */ uint32_t BridgeTransfer(uint8_t index, uint8_t readFlag, uint8_t address, uint8_t* buffer, uint16_t length,
                                    uint32_t* count) override;
    /* 5 */ uint32_t BridgeTransferEx(uint8_t index, uint8_t readFlag, uint8_t* buffer, uint16_t length,
                                      uint8_t address, uint8_t flag0, uint8_t flag1, uint8_t flag2) override;
    /* 6 */ uint32_t ChunkedVendorWrite(uint8_t index, const uint8_t* buffer, uint16_t length) override;
    /* 7 */ uint32_t VendorWrite6(uint8_t index, const uint8_t* block) override;
    /* 8 */ uint32_t ReadWithTimeout(ReadTimeoutBlock* block, uint32_t timeoutMs) override;
    /* 9 */ bool TlvnUsbClose(uint8_t index) override;
    /* 10 */ int NullOperationA(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;
    /* 11 */ bool OpenHubByVid(uint16_t vendorId, uint16_t productIdWord, uint8_t* index) override;
    /* 12 */ bool TlvnUsbOpen(uint8_t index) override;
    /* 13 */ void CloseHubHandles(uint8_t index) override;
    /* 14 */ bool LoadDefaultValueList(const char* settingsPath) override;
    /* 15 */ intptr_t CloseHceDevice(HceDeviceRecord* device) override;
    /* 16 */ void DecodeConfigBlock(uint16_t start, uint16_t length, const uint8_t* buffer, uint32_t family,
                                    std::vector<std::string>& names, std::vector<std::string>& values) override;
    /* 17 */ uint32_t EnableHubController(uint8_t index, uint8_t installFlag) override;
    /* 18 */ uint32_t VsmHubControllerEnable(uint8_t flag, uint8_t index) override;
    /* 19 */ bool SetSpiPassThru(HubRecord* record, bool enter) override;
    /* 20 */ bool SpiPassThruTransfer(HubRecord* record, bool readFlag, uint8_t* buffer, uint16_t length,
                                      uint16_t total) override;
    /* 21 */ bool VendorCommand(HubRecord* record, uint8_t request, uint16_t value, uint16_t indexField) override;
    /* 22 */ bool VendorDataWrite(HubRecord* record, uint16_t ignored, const uint8_t* buffer, uint16_t length,
                                  uint16_t value) override;
    /* 23 */ bool VendorWriteDword(HubRecord* record, uint32_t word) override;
    /* 24 */ bool SendRequest8(uint8_t index, uint16_t value) override;
    /* 25 */ bool SendVSMCommand(uint8_t index, uint8_t requestType, uint8_t* buffer, uint8_t request, uint16_t value,
                                 uint16_t indexField, uint16_t length) override;
    /* 26 */ int NullOperationB(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;
    /* 27 */ bool XDataRead(uint8_t index, uint16_t address, uint8_t* buffer, uint16_t length,
                            uint32_t* count) override;
    /* 28 */ bool XDataWrite(uint8_t index, uint16_t address, const uint8_t* buffer, uint16_t length,
                             uint32_t* count) override;
    /* 29 */ bool HasHubController(uint8_t index) override;
    /* 30 */ bool GetSkuName(uint8_t index, std::string& partName) override;
    /* 31 */ HubRecord* GetHubRecord(uint8_t index) override;
    /* 32 */ uint32_t OtpRead(uint8_t index, uint16_t offset, uint8_t* buffer, uint16_t length,
                              uint32_t* count) override;
    /* 33 */ uint32_t OtpWrite(uint8_t index, uint16_t offset, const uint8_t* buffer, uint16_t length,
                               uint32_t* count) override;
    /* 34 */ uint32_t ResetHub(uint8_t index) override;
    /* 35 */ uint32_t Device_Read_Code_Memory(uint8_t index, uint32_t address, uint8_t* buffer, uint16_t length,
                                              uint32_t* count) override;
    /* 36 */ uint32_t InternalMemoryRead(HubRecord* record, uint16_t address, uint8_t* buffer, uint16_t length,
                                         uint32_t* count) override;
    /* 37 */ uint32_t InternalMemoryWrite(HubRecord* record, uint16_t address, const uint8_t* buffer, uint16_t length,
                                          uint32_t* count) override;
    /* 38 */ uint32_t VendorControlTransfer(uint8_t index, uint8_t requestType, uint8_t* buffer, uint8_t request,
                                            uint16_t value, uint16_t indexField, uint16_t length) override;
    /* 39 */ uint32_t CodeMemoryReadUpper(HubRecord* record, uint32_t address, uint8_t* buffer, uint16_t length,
                                          uint32_t* count) override;
    /* 40 */ int HCEOpen(uint16_t vendorId, uint16_t productId, uint8_t mode, uint32_t timeoutMs) override;
    /* 41 */ bool VendorRead(HubRecord* record, uint8_t request, uint16_t value, uint8_t* buffer, uint16_t length,
                             uint32_t* count) override;
    /* 42 */ bool GetHubInfo(HubRecord* record, uint32_t* count) override;
    /* 43 */ bool VendorWrite(HubRecord* record, uint8_t request, uint16_t value, const uint8_t* buffer,
                              uint16_t length, uint32_t* count) override;
    /* 44 */ bool OpenHubController(uint8_t index) override;
    /* 45 */ uint8_t GetPortDisableBits(HubRecord* record) override;
    /* 46 */ uint8_t GetSignatureBits(HubRecord* record) override;

private:
    // Zeroes every hub record; one that is zero already is only read (a record is some 9 KB and
    // most of the table is usually blank).
    void ClearHubRecords();
    // A WinUSB handle that a device record of HCEOpen owns (a hub record only borrows it).
    bool OwnedByHceDevice(WINUSB_INTERFACE_HANDLE h) const;
    // Frees the handles and the filter access object a record holds, each once, and clears them.
    void ReleaseRecord(HubRecord& record);
    // After a walk that filled the table anew from before: each hub found again by its port chain
    // takes back what it had; the state of hubs that are gone is released.
    void KeepHubStateAcrossListing(std::vector<HubRecord>& before);
};
