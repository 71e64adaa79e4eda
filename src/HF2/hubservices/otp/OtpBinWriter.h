// Encoder of one OTP configuration block: the compact stream of address, mode and data records
// that the hub controller applies to its XDATA registers.
//
// Stream grammar (a reader keeps a current address and a current mode, starting in mode 0):
//   0x00-0x7F  run of n = that byte data bytes for current, current+1, ...; then current += n
//   0x80 hi lo address record: current := hi * 256 + lo
//   0x81-0xFD  skip: current += (byte & 0x7F)
//   0xFE m     mode record: 0 write, 1 set bits, 2 clear bits, for the runs that follow
//   0xFF       end of the block
#pragma once
#include <cstdint>
#include <memory>

#include "src/HF2/hubservices/otp/OtpConfigRecord.h"

class OtpBinWriter {
public:
    static constexpr uint16_t kBufferSize = 8192;
    static constexpr uint16_t kMaxRunLength = 127;

    OtpBinWriter();
    OtpBinWriter(const OtpBinWriter&) = delete;
    OtpBinWriter& operator=(const OtpBinWriter&) = delete;

    // Appends one edit byte. Consecutive addresses continue the open run; other addresses get a
    // skip or an address record. A byte that would not fit in the buffer together with the end
    // marker, or a mode outside 0-2, spoils the block: it is logged once, later bytes are ignored
    // and FinishConfigBlock fails.
    void AddConfigByte(uint16_t address, OtpWriteMode mode, uint8_t value);

    // Ends the stream with its end marker; false when nothing was encoded or the block is spoilt.
    bool FinishConfigBlock();

    // Writes the m_wDataOffset bytes of the stream to path, replacing an existing file.
    bool CreateOtpBinFile(const char* path);

    // The encoded stream (m_pBinConfig) and its length so far (m_wDataOffset).
    const uint8_t* BinConfig() const { return m_pBinConfig.get(); }
    uint16_t DataOffset() const { return m_wDataOffset; }
    // True once a byte was refused; the stream then holds no usable block.
    bool Spoilt() const { return m_bSpoilt; }

private:
    void Put(uint8_t byte) { m_pBinConfig[m_wDataOffset++] = byte; }
    void OpenRun();
    void Spoil(const char* reason, uint16_t address, int mode);

    std::unique_ptr<uint8_t[]> m_pBinConfig;
    uint16_t m_wLastAddress = 0;
    bool m_bHasLastAddress = false;
    uint32_t m_dwCurrentMode = OTP_MODE_WRITE;
    uint16_t m_wDataOffset = 0;
    uint16_t m_wRunHeader = 0;
    uint16_t m_wRunCount = 0;
    uint8_t m_bRunOpen = 0;
    bool m_bSpoilt = false;
};
