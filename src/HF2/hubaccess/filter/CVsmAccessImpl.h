#pragma once
#include <memory>

#include "src/HF2/hubaccess/filter/IVsmAccess.h"
#include "src/HF2/hubaccess/filter/MyFile.h"

class CVsmAccessImpl : public IVsmAccess {
public:
    CVsmAccessImpl() = default;
    ~CVsmAccessImpl() override { Close(); }
    CVsmAccessImpl(const CVsmAccessImpl&) = delete;
    CVsmAccessImpl& operator=(const CVsmAccessImpl&) = delete;

    int32_t Open(const char* devicePath) override;
    int32_t Close() override;
    int32_t ReadRam(uint16_t ramOffset, uint8_t* buffer, uint16_t count) override;
    int32_t WriteRam(uint16_t ramOffset, const uint8_t* data, uint16_t count) override;
    int32_t GetInfo(uint8_t* info6) override;
    int32_t ControlTransfer(uint8_t requestType, uint8_t* buffer, uint8_t request, uint16_t value, uint16_t index,
                            uint16_t length) override;
    bool ReadRegister(uint16_t address, uint16_t count, uint8_t* buffer) override;
    bool WriteRegister(uint16_t address, uint16_t count, const uint8_t* data) override;
    int32_t ReadStatusWord(uint16_t n, uint16_t* word) override;
    bool ReadOtp(uint16_t address, uint8_t* buffer, uint16_t count) override;
    bool WriteOtp(uint16_t address, const uint8_t* data, uint16_t count) override;
    int32_t RegisterAccess(uint16_t address, uint8_t direction, uint8_t* buffer, uint8_t count) override;
    int32_t DataAccess(uint8_t address, uint8_t direction, uint8_t* buffer, uint8_t count) override;
    int32_t ByteAccess(uint8_t address, uint8_t direction, uint8_t* byte) override;
    int32_t BlockRead(uint16_t address, uint8_t* buffer, uint8_t count) override;
    int32_t SendCommand(uint16_t code, bool wait) override;
    int32_t ProgramOtpFromRam(uint16_t ramOffset, const uint8_t* data, uint16_t count) override;
    int32_t ReadOtpToRam(uint16_t ramOffset, uint8_t* buffer, uint16_t count) override;
    int32_t PageProgram(uint32_t address, const uint8_t* data, uint16_t count) override;
    int32_t BlockErase(uint32_t address) override;
    int32_t SectorErase(uint32_t address) override;
    int32_t ChipErase() override;
    int32_t WriteEnable() override;
    int32_t ReadJedecId(uint8_t* manufacturer, uint8_t* memoryType, uint8_t* capacity) override;
    int32_t WriteStatus(uint8_t value) override;
    int32_t ReadStatus(uint8_t* status) override;
    int32_t WaitReady(uint32_t boundMs, uint32_t firstMs, uint32_t pollMs) override;
    int32_t FastRead(uint32_t address, uint8_t* buffer, uint16_t count) override;
    int32_t RebootToDfu() override;
    int32_t PostProgram() override;
    int32_t SpiTransfer(const uint8_t* command, uint8_t commandLength, uint8_t direction, uint8_t* data,
                        uint16_t dataLength) override;
    int32_t Execute(const uint8_t* data, uint16_t count, uint16_t argument, uint32_t boundMs) override;

    bool IsOpen() const { return file_ != nullptr; }

    // Writes a command word: request 0x00, the code most significant byte first, wIndex 2n.
    int32_t WriteCommandWord(uint16_t code, uint16_t n);
    // Polls the status word: 0 done, minus a device code, the failed read's HRESULT, or a time-out.
    int32_t WaitForCommand(uint32_t firstMs, uint32_t pollMs, uint32_t boundMs);
    // The last system error as an HRESULT; 0 and values that are negative already stay as they are.
    static int32_t HresultFromLastError();

private:
    // One request; retried on a semaphore time-out when asked. 0 or the HRESULT.
    int32_t Transfer(uint8_t requestType, uint8_t request, uint16_t wireValue, uint16_t index, uint8_t* data,
                     uint16_t length, bool retry);
    // One request through the file, retried on a semaphore time-out when asked.
    int32_t Exchange(const uint8_t* setup, uint8_t* data, uint16_t length, bool retry);
    int32_t ChunkedRam(uint8_t requestType, uint8_t request, uint16_t ramOffset, uint8_t* data, uint16_t count);
    // Writes the data to RAM and compares it with what reads back.
    int32_t WriteRamVerified(uint16_t ramOffset, const uint8_t* data, uint16_t count);
    // Command with a block at RAM offset 0; a read takes resultCount bytes from resultOffset.
    // 0, or the failure of a step; *got is the RAM read's own result.
    int32_t BlockCommand(uint16_t code, const uint8_t* block, uint16_t blockLength, uint32_t firstMs, uint32_t pollMs,
                         uint32_t boundMs, uint16_t resultOffset, uint8_t* result, uint16_t resultCount, int32_t* got);
    // WriteEnable, the command, then WaitReady; the failure of WriteEnable stops it.
    int32_t FlashWrite(const uint8_t* command, uint8_t commandLength, const uint8_t* data, uint16_t dataLength,
                       uint32_t boundMs, uint32_t firstMs, uint32_t pollMs);

    std::unique_ptr<MyFile> file_;
};
