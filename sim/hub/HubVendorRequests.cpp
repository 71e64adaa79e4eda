// The hub controller's vendor requests (the WinUSB road). Anything the controller does not know,
// or a request out of range, stalls.
#include <algorithm>

#include "sim/hub/HubDevice.h"

namespace sim {

Reply HubDevice::HandleVendor(const Setup& s, std::span<uint8_t> data, size_t& transferred) {
    if (!s.vendor()) return kStall;
    switch (s.request) {
        case 0x00:
        case 0x01:
        case 0x03:
        case 0x04:
        case 0x0A:
        case 0x65:
            return VendorMemory(s, data, transferred);
        case 0x60:
        case 0x61:
        case 0x62:
        case 0x63:
            return VendorSpi(s, data, transferred);
        case 0x70:
        case 0x71:
        case 0x72:
        case 0x73:
        case 0x74:
            return VendorBridge(s, data, transferred);
        default:
            return VendorMisc(s, data, transferred);
    }
}

// OTP, XDATA, code and internal memory, and the memory-space selection that stays set until changed.
Reply HubDevice::VendorMemory(const Setup& s, std::span<uint8_t> data, size_t& transferred) {
    const bool in = s.in();
    const size_t n = data.size();
    const uint8_t chip = config_.info.chipType;
    switch (s.request) {
        case 0x00:  // OTP write: bits only ever go from 0 to 1
            if (in || n > 1024 || !ProgramOtp(s.value, data)) return kStall;
            transferred = n;
            return kOk;
        case 0x01:
            if (!in || n > 1024 || s.value > otp_.size() || n > otp_.size() - s.value) return kStall;
            std::copy_n(otp_.begin() + s.value, n, data.begin());
            transferred = n;
            return kOk;
        case 0x0A:  // chip type 2 has one memory space and no selection
            if (in || n || (chip != 4 && chip != 5) || (s.value != 0 && s.value != 2 && s.value != 3)) return kStall;
            space_ = static_cast<uint8_t>(s.value);
            return kOk;
        case 0x03:
            if (in) return kStall;
            if (space_ == 0) {
                if (!XdataRange(s.value, n)) return kStall;
                WriteXdata(s.value, data);
            } else if (space_ == 3) {
                if (s.value + n > kInternalSize) return kStall;
                std::copy(data.begin(), data.end(), internal_.begin() + s.value);
            } else {
                return kStall;  // code memory cannot be written
            }
            transferred = n;
            return kOk;
        case 0x04:
            if (!in) return kStall;
            if (space_ == 0) {
                if (!XdataRange(s.value, n)) return kStall;
                std::copy_n(xdata_.begin() + s.value, n, data.begin());
            } else if (space_ == 3) {
                if (s.value + n > kInternalSize) return kStall;
                std::copy_n(internal_.begin() + s.value, n, data.begin());
            } else {
                for (size_t i = 0; i < n; ++i) data[i] = CodeByte(s.value + static_cast<uint32_t>(i));
            }
            transferred = n;
            return kOk;
        case 0x65:  // code memory from 0x10000: the value is the address above it
            if (!in) return kStall;
            for (size_t i = 0; i < n; ++i) data[i] = CodeByte(0x10000u + s.value + static_cast<uint32_t>(i));
            transferred = n;
            return kOk;
        default:
            return kStall;
    }
}

// The SPI pass-through: entered and left by request, one transaction per 0x61 whose bytes clocked in
// are left at XDATA 0x4A10; and 0x63, the firmware's own erase of a flash sector (its signature).
Reply HubDevice::VendorSpi(const Setup& s, std::span<uint8_t> data, size_t& transferred) {
    if (s.in()) return kStall;
    const size_t n = data.size();
    switch (s.request) {
        case 0x60:  // the flash cannot be lent out while the firmware runs from it
            if (n || runsFromSpi_) return kStall;
            passThrough_ = true;
            return kOk;
        case 0x62:
            if (n) return kStall;
            passThrough_ = false;
            return kOk;
        case 0x61: {
            // The transaction clocks every byte sent and, beyond them, fillers up to the announced total.
            const size_t len = std::max<size_t>(n, s.value);
            if (!passThrough_ || len == 0 || kSpiResponse + len > kXdataSize) return kStall;
            // Fillers only when announced beyond the bytes sent; otherwise the sent bytes as they are.
            std::vector<uint8_t> padded;
            std::span<const uint8_t> mosi = data;
            if (len > n) {
                padded.assign(data.begin(), data.end());
                padded.resize(len, 0x00);
                mosi = padded;
            }
            const auto miso = flash_.Transfer(mosi);
            std::copy(miso.begin(), miso.end(), xdata_.begin() + kSpiResponse);
            transferred = n;
            return kOk;
        }
        case 0x63: {
            if (n != 4 || !flash_.Present()) return kStall;
            const uint32_t word =
                (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
            const uint32_t sector = (word % flash_.Size()) & ~uint32_t{0xFFF};
            auto mem = flash_.MutableMemory();
            std::fill(mem.begin() + sector, mem.begin() + std::min<size_t>(sector + 0x1000, mem.size()), 0xFF);
            transferred = n;
            return kOk;
        }
        default:
            return kStall;
    }
}

// The bridge: on and off, configured, and data to and from the targets behind it. A target keeps
// what was last written to it and answers reads with it.
Reply HubDevice::VendorBridge(const Setup& s, std::span<uint8_t> data, size_t& transferred) {
    const size_t n = data.size();
    const bool in = s.in();
    switch (s.request) {
        case 0x70:
            if (in || n) return kStall;
            bridgeOn_ = true;
            bridgeConfig_ = s.value;
            return kOk;
        case 0x73:
            if (in || n) return kStall;
            bridgeOn_ = false;
            return kOk;
        case 0x74:
            if (in || n) return kStall;
            bridgeConfig_ = s.value;
            return kOk;
        case 0x71: {
            if (in || !bridgeOn_ || n > 512) return kStall;
            bridgeTargets_[static_cast<uint8_t>(s.value & 0xFE)].assign(data.begin(), data.end());
            transferred = n;
            return kOk;
        }
        case 0x72: {
            if (!in || !bridgeOn_ || n > 512) return kStall;
            const auto& stored = bridgeTargets_[static_cast<uint8_t>(s.value & 0xFE)];
            for (size_t i = 0; i < n; ++i) data[i] = i < stored.size() ? stored[i] : 0xFF;
            transferred = n;
            return kOk;
        }
        default:
            return kStall;
    }
}

// Hub information, routines, and the requests whose purpose lies in the firmware (0x08, 0x40,
// 0x41/0x42 as a loop-back with a trailing status byte, 0x64).
Reply HubDevice::VendorMisc(const Setup& s, std::span<uint8_t> data, size_t& transferred) {
    const size_t n = data.size();
    const bool in = s.in();
    switch (s.request) {
        case 0x09: {
            if (!in) return kStall;
            const auto info = InfoBytes();
            transferred = std::min(n, info.size());
            std::copy_n(info.begin(), transferred, data.begin());
            return kOk;
        }
        case 0x05:
            if (in || n) return kStall;
            return StartRoutine(s.value);
        case 0x08:
            if (in || n) return kStall;
            return kOk;
        case 0x40:
            if (in || n > 64) return kStall;
            transferred = n;
            return kOk;
        case 0x64:
            if (in) return kStall;
            transferred = n;
            return kOk;
        case 0x41:
            if (in || n > 64) return kStall;
            fifo_.insert(fifo_.end(), data.begin(), data.end());
            transferred = n;
            return kOk;
        case 0x42: {
            if (!in || n > 64) return kStall;
            if (n == 0) return kOk;
            const size_t k = std::min(n - 1, fifo_.size());
            for (size_t i = 0; i < k; ++i) {
                data[i] = fifo_.front();
                fifo_.pop_front();
            }
            data[k] = 0;  // status: good
            transferred = k + 1;
            return kOk;
        }
        default:
            return kStall;
    }
}

}  // namespace sim
