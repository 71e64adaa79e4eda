// The command protocol the class filter driver carries to the hub: command words, the polled status
// word, RAM, register and OTP transfers, and the commands that take their block from RAM offset 0.
//
// Requests that share a wire form are told apart as the program's callers use them:
// - an IN request 0x03 with value 1 is the hub information (no caller reads RAM at offset 1);
// - an IN request 0x03 with value 2 is an OTP read at the index, except the one-byte read at index 0
//   that fetches a byte-access result (RAM offset 2) right after a byte-access read command;
// - an OUT request 0x02 with value 0 whose first byte is 0x03 or 0x04 is a register or OTP write;
//   every RAM write the callers make at offset 0 starts with a block's direction byte (0 or 1), an
//   enable word (01 or 02) or zeros;
// - a register read of two bytes at index 0, 2 or 4 reads command word 0 (the status word), 1 or 2.
// The OTP commands carry no address or length: 0x8002 copies the whole OTP area to RAM from offset 0;
// 0x8001 burns the block at RAM offset 30 (up to its last non-zero byte, RAM having been cleared)
// behind the last programmed byte of the area.
#include <algorithm>
#include <cstdio>

#include "sim/Faults.h"
#include "sim/hub/HubDevice.h"

namespace sim {

namespace {
bool FlashWriteOpcode(uint8_t op) {
    switch (op) {
        case 0x01:
        case 0x02:
        case 0x20:
        case 0x52:
        case 0x60:
        case 0x98:
        case 0xAD:
        case 0xC7:
        case 0xD7:
        case 0xD8:
            return true;
        default:
            return false;
    }
}
}  // namespace

Reply HubDevice::HandleFilter(const Setup& s, std::span<uint8_t> data, size_t& transferred) {
    if (!s.vendor()) return kStall;
    const bool in = s.in();
    switch (s.request) {
        case 0x00:
            if (in || !data.empty()) return kStall;
            return FilterCommandWord(s);
        case 0x01:
        case 0x03:
            if (!in) return kStall;
            return FilterRead(s, data, transferred);
        case 0x02:
            if (in) return kStall;
            return FilterWrite(s, data, transferred);
        default:
            return kStall;
    }
}

Reply HubDevice::FilterCommandWord(const Setup& s) {
    if (s.index > 4 || (s.index & 1)) return kStall;
    const uint16_t code = static_cast<uint16_t>((s.value >> 8) | (s.value << 8));  // sent high byte first
    const size_t n = s.index / 2;
    words_[n] = code;
    if (n == 0) StartCommand(code);
    return kOk;
}

Reply HubDevice::FilterRead(const Setup& s, std::span<uint8_t> data, size_t& transferred) {
    const size_t n = data.size();
    if (s.request == 0x01) {
        if (n == 2 && s.index <= 4 && !(s.index & 1)) {
            const uint16_t w = s.index == 0 ? ReadStatusWord() : words_[s.index / 2];
            data[0] = static_cast<uint8_t>(w >> 8);
            data[1] = static_cast<uint8_t>(w & 0xFF);
        } else {
            if (!XdataRange(s.index, n)) return kStall;
            std::copy_n(xdata_.begin() + s.index, n, data.begin());
        }
        transferred = n;
        return kOk;
    }
    if (s.value == 1) {
        const auto info = InfoBytes();
        for (size_t i = 0; i < n; ++i) data[i] = s.index + i < info.size() ? info[s.index + i] : 0;
        transferred = n;
        return kOk;
    }
    if (s.value == 2 && !(byteResultPending_ && s.index == 0 && n == 1)) {
        if (s.index > otp_.size() || n > otp_.size() - s.index) return kStall;
        std::copy_n(otp_.begin() + s.index, n, data.begin());
        transferred = n;
        return kOk;
    }
    byteResultPending_ = false;
    const size_t at = size_t{s.value} + s.index;
    if (at + n > kRamSize) return kStall;
    std::copy_n(ram_.begin() + at, n, data.begin());
    transferred = n;
    return kOk;
}

Reply HubDevice::FilterWrite(const Setup& s, std::span<uint8_t> data, size_t& transferred) {
    const size_t n = data.size();
    if (s.value == 0 && n >= 1 && (data[0] == 0x03 || data[0] == 0x04)) {
        const auto bytes = data.subspan(1);
        if (data[0] == 0x03) {
            if (!XdataRange(s.index, bytes.size())) return kStall;
            WriteXdata(s.index, bytes);
        } else if (bytes.size() > 255 || !ProgramOtp(s.index, bytes)) {
            return kStall;
        }
        transferred = n;
        return kOk;
    }
    const size_t at = size_t{s.value} + s.index;
    if (at + n > kRamSize) return kStall;
    std::copy(data.begin(), data.end(), ram_.begin() + at);
    byteResultPending_ = false;
    if (at == 0 && n == 2)
        RamMailbox(data);
    else
        stagedEnable_ = false;
    transferred = n;
    return kOk;
}

// Two bytes at RAM offset 0 outside any command: 01 00 (or 02 00) asks for the hub controller
// function, 01 02 restarts the hub, with that function when it was asked for just before. The
// byte-access read block of internal address 0x02 looks the same; no caller reads that address.
void HubDevice::RamMailbox(std::span<const uint8_t> bytes) {
    if ((bytes[0] == 0x01 || bytes[0] == 0x02) && bytes[1] == 0x00) {
        stagedEnable_ = true;
        return;
    }
    if (bytes[0] == 0x01 && bytes[1] == 0x02) {
        RequestLeave(config_.resetDelayMs, stagedEnable_ ? Boot::EnableController : Boot::KeepController);
    }
    stagedEnable_ = false;
}

uint16_t HubDevice::CommandStatus() const {
    if (cmdNeverEnds_ || clock_.NowMs() < cmdReadyAtMs_) return cmdCode_;
    return cmdFinal_;
}

uint16_t HubDevice::ReadStatusWord() {
    const uint16_t status = CommandStatus();
    if (config_.hostile.endlessBusy) return 0x8000;
    auto hit = CheckFault("vsm:status");
    if (!hit || !hit->fails()) return status;
    if (hit->action == "busy") return cmdCode_ > 1000 ? cmdCode_ : 0x8000;
    if (hit->action == "zero") return 0;
    return static_cast<uint16_t>(hit->error);
}

void HubDevice::StartCommand(uint16_t code) {
    byteResultPending_ = false;
    stagedEnable_ = false;
    cmdCode_ = code;
    cmdNeverEnds_ = false;
    char name[24];
    std::snprintf(name, sizeof name, "vsm:cmd:%04x", code);
    auto hit = CheckFault(name);
    if (!hit) hit = CheckFault("vsm:cmd");
    if (hit && hit->fails()) {
        if (hit->action == "busy") {
            cmdNeverEnds_ = true;
        } else {
            uint32_t ignoredMs = 0;
            if (hit->action == "after") RunCommand(code, ignoredMs);  // did its work, then reports the error
            cmdFinal_ = static_cast<uint16_t>(hit->error);
            cmdReadyAtMs_ = clock_.NowMs() + config_.commandMs;
        }
        return;
    }
    uint32_t busyMs = config_.commandMs;
    cmdFinal_ = RunCommand(code, busyMs);
    cmdReadyAtMs_ = clock_.NowMs() + busyMs;
}

uint16_t HubDevice::RunCommand(uint16_t code, uint32_t& busyMs) {
    switch (code) {
        case 0x8001:
            busyMs = config_.otpProgramMs;
            return CmdOtpProgram();
        case 0x8002:
            return CmdOtpRead();
        case 0x8003:
            return CmdSpiTransfer();
        case 0x8004:
            return CmdRegisterAccess();
        case 0x8005:
            return CmdDataAccess();
        case 0x8006:
            return CmdBlockRead();
        case 0x8007:
            return CmdByteAccess();
        case 0x8008:
            return CmdExecute();
        case 0x8009:
            busyMs = 0;
            RequestLeave(config_.dfuDelayMs, Boot::Dfu);
            return 1;
        case 0x800A:
            busyMs = 0;
            ++postPrograms_;
            return 1;
        default:
            busyMs = 0;
            return kVsmUnknownCommand;
    }
}

// Block: direction, count, address high, address low, data. Reads leave the bytes at RAM offset 4.
uint16_t HubDevice::CmdRegisterAccess() {
    const uint8_t dir = ram_[0], count = ram_[1];
    const uint32_t addr = (uint32_t{ram_[2]} << 8) | ram_[3];
    if (dir > 1 || count == 0 || count > 128 || !XdataRange(addr, count)) return kVsmBadBlock;
    if (dir == 0)
        WriteXdata(addr, std::span<const uint8_t>(ram_).subspan(4, count));
    else
        std::copy_n(xdata_.begin() + addr, count, ram_.begin() + 4);
    return 1;
}

// Block: direction, count, 8-bit address, data; on the internal memory. Reads at RAM offset 3.
uint16_t HubDevice::CmdDataAccess() {
    const uint8_t dir = ram_[0], count = ram_[1], addr = ram_[2];
    if (dir > 1 || count == 0 || count > 128 || addr + count > kInternalSize) return kVsmBadBlock;
    if (dir == 0)
        std::copy_n(ram_.begin() + 3, count, internal_.begin() + addr);
    else
        std::copy_n(internal_.begin() + addr, count, ram_.begin() + 3);
    return 1;
}

// Block: direction, 8-bit address, the byte (writes); one internal-memory byte, read to RAM offset 2.
uint16_t HubDevice::CmdByteAccess() {
    const uint8_t dir = ram_[0], addr = ram_[1];
    if (dir > 1) return kVsmBadBlock;
    if (dir == 0) {
        internal_[addr] = ram_[2];
    } else {
        ram_[2] = internal_[addr];
        byteResultPending_ = true;
    }
    return 1;
}

// Block: 0, count, address high, address low; code memory, read to RAM offset 4.
uint16_t HubDevice::CmdBlockRead() {
    const uint8_t count = ram_[1];
    const uint32_t addr = (uint32_t{ram_[2]} << 8) | ram_[3];
    if (ram_[0] != 0 || count == 0) return kVsmBadBlock;
    for (uint32_t i = 0; i < count; ++i) ram_[4 + i] = CodeByte(addr + i);
    return 1;
}

// Block: direction, command length, command bytes 2-9, data length (high byte first) at 10-11, data
// from 12. One SPI transaction: the command, then the data sent (write) or clocked in (read, to RAM
// offset 12).
uint16_t HubDevice::CmdSpiTransfer() {
    const uint8_t dir = ram_[0], cmdLen = ram_[1];
    const size_t dataLen = (size_t{ram_[10]} << 8) | ram_[11];
    if (dir > 1 || cmdLen == 0 || cmdLen > 8 || dataLen > 1024) return kVsmBadBlock;
    char name[16];
    std::snprintf(name, sizeof name, "vsm:spi:%02x", ram_[2]);
    if (auto hit = CheckFault(name); hit && hit->fails()) return static_cast<uint16_t>(hit->error);  // by opcode
    if (runsFromSpi_ && FlashWriteOpcode(ram_[2])) return kVsmFlashInUse;
    std::vector<uint8_t> mosi(ram_.begin() + 2, ram_.begin() + 2 + cmdLen);
    if (dir == 0)
        mosi.insert(mosi.end(), ram_.begin() + 12, ram_.begin() + 12 + static_cast<long>(dataLen));
    else
        mosi.resize(cmdLen + dataLen, 0x00);
    const auto miso = flash_.Transfer(mosi);
    if (dir == 1) std::copy(miso.begin() + cmdLen, miso.end(), ram_.begin() + 12);
    return 1;
}

uint16_t HubDevice::CmdOtpProgram() {
    const auto window = std::span<const uint8_t>(ram_).subspan(kOtpWindow, 2048);
    size_t len = window.size();
    while (len && window[len - 1] == 0) --len;
    if (len == 0 || otp_.empty()) return kVsmNothingToProgram;
    size_t used = otp_.size();
    while (used && otp_[used - 1] == 0) --used;
    if (len > otp_.size() - used) {
        xdata_[0x523A] |= 0x20;  // the OTP-full flag the programmer looks at after a failure
        return kVsmOtpFull;
    }
    ProgramOtp(used, window.first(len));
    return 1;
}

uint16_t HubDevice::CmdOtpRead() {
    std::copy(otp_.begin(), otp_.end(), ram_.begin());
    return 1;
}

// The code at RAM offset 0 with its length in word 2 and its argument in word 1: kept, not run.
uint16_t HubDevice::CmdExecute() {
    const size_t count = words_[2];
    if (count == 0 || count > kRamSize) return kVsmBadBlock;
    executes_.push_back({std::vector<uint8_t>(ram_.begin(), ram_.begin() + static_cast<long>(count)), words_[1]});
    return 1;
}

}  // namespace sim
