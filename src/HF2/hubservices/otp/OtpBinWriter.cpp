#include "src/HF2/hubservices/otp/OtpBinWriter.h"

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/FileHelpers.h"

namespace {
constexpr uint8_t kAddressRecord = 0x80;
constexpr uint8_t kModeRecord = 0xFE;
constexpr uint8_t kEndMarker = 0xFF;
constexpr int kMaxSkip = 125;  // skip bytes 0x81-0xFD
}  // namespace

OtpBinWriter::OtpBinWriter() : m_pBinConfig(new uint8_t[kBufferSize]()) {}

void OtpBinWriter::OpenRun() {
    m_wRunHeader = m_wDataOffset;
    Put(0);
    m_wRunCount = 0;
    m_bRunOpen = 1;
}

void OtpBinWriter::Spoil(const char* reason, uint16_t address, int mode) {
    WriteLog(1, "OtpBinWriter : %s (address %04x, mode %d), the block is dropped\n", reason, address, mode);
    m_bSpoilt = true;
}

void OtpBinWriter::AddConfigByte(uint16_t address, OtpWriteMode mode, uint8_t value) {
    if (m_bSpoilt) return;
    // Mode 3 would read as a five-byte record to one of the decoders; only 0-2 are edits.
    if (mode < OTP_MODE_WRITE || mode > OTP_MODE_CLEAR_BITS) {
        Spoil("invalid write mode", address, mode);
        return;
    }
    const int last = m_wLastAddress;
    const bool continues = m_bHasLastAddress && address == last + 1;
    // A repeated or lower address needs a full address record; a skip only moves forward.
    const bool skip = !continues && m_bHasLastAddress && address > last && address - last - 1 <= kMaxSkip;
    const bool modeChange = static_cast<uint32_t>(mode) != m_dwCurrentMode;
    const bool runContinues = continues && m_bRunOpen && !modeChange;

    // Bytes this edit appends, plus one for the end marker (or the run header reserved after a full
    // run, which the end marker then takes over): the block must always stay closable.
    int need = continues ? 0 : (skip ? 1 : 3);
    need += modeChange ? 3 : (runContinues ? 0 : 1);
    need += 2;
    if (m_wDataOffset + need > kBufferSize) {
        Spoil("block buffer full", address, mode);
        return;
    }

    if (!continues) {
        if (m_bRunOpen) {
            m_pBinConfig[m_wRunHeader] = static_cast<uint8_t>(m_wRunCount);
            m_bRunOpen = 0;
        }
        if (skip) {
            Put(static_cast<uint8_t>(0x80 | (address - last - 1)));
        } else {
            Put(kAddressRecord);
            Put(static_cast<uint8_t>(address >> 8));
            Put(static_cast<uint8_t>(address & 0xFF));
        }
    }
    if (modeChange) {
        Put(kModeRecord);
        Put(static_cast<uint8_t>(mode));
        m_dwCurrentMode = static_cast<uint32_t>(mode);
        OpenRun();
    } else if (!m_bRunOpen) {
        OpenRun();
    }
    Put(value);
    ++m_wRunCount;
    m_wLastAddress = address;
    m_bHasLastAddress = true;
    if (m_wRunCount == kMaxRunLength) {
        m_pBinConfig[m_wRunHeader] = kMaxRunLength;
        OpenRun();
    }
    // The open run's header always holds its current count.
    m_pBinConfig[m_wRunHeader] = static_cast<uint8_t>(m_wRunCount);
}

bool OtpBinWriter::FinishConfigBlock() {
    if (m_bSpoilt || m_wDataOffset < 2) return false;
    if (m_bRunOpen && m_wRunCount == 0) {
        // The empty run reserved after a full one becomes the end marker.
        m_pBinConfig[m_wRunHeader] = kEndMarker;
    } else {
        Put(kEndMarker);
    }
    return true;
}

bool OtpBinWriter::CreateOtpBinFile(const char* path) {
    if (!m_pBinConfig || !m_wDataOffset) {
        WriteLog(1, "CreateOtpBinFile !m_pBinConfig || !m_wDataOffset condition fail\n");
        return false;
    }
    if (!path) {
        WriteLog(1, "CreateOtpBinFile : no file name given\n");
        return false;
    }
    if (m_bSpoilt) {
        WriteLog(1, "CreateOtpBinFile : the block is incomplete, %s not written\n", path);
        return false;
    }
    if (!WriteBinfile(path, m_pBinConfig.get(), m_wDataOffset)) {
        WriteLog(1, "CreateOtpBinFile   closing handle for the  file : %s\n", path);
        return false;
    }
    WriteLog(1, "CreateOtpBinFile   created the file : %s\n", path);
    return true;
}
