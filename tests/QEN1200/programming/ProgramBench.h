#pragma once
// One adapter on a bench of the Ethernet services' tests, its memories as a case gives them; the
// case runs in a child, writes its input files into the working directory and enumerates and opens
// the adapter as the command handler does before a programming step.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "src/HF2/QEN1200/lan/LanContext.h"
#include "tests/QEN1200/lan/LanBench.h"

namespace hf2test {

constexpr char kProgramAdapter[] = "qenP";

struct ProgramBench {
    uint16_t chip = 0x1200;
    uint32_t eeprom = 512;             // 0 (none), 256 or 512
    std::vector<uint8_t> eepromBytes;  // empty: blank (0xFF)
    std::vector<uint8_t> otpBytes;     // empty: blank (0)
    std::string drvCmdMode = "2";
};

inline ProgramBench Bench(uint32_t eeprom, std::vector<uint8_t> eepromBytes, std::vector<uint8_t> otpBytes) {
    ProgramBench b;
    b.eeprom = eeprom;
    b.eepromBytes = std::move(eepromBytes);
    b.otpBytes = std::move(otpBytes);
    return b;
}

// size bytes of value, the first ones head.
inline std::vector<uint8_t> Filled(size_t size, uint8_t value, const std::vector<uint8_t>& head = {}) {
    std::vector<uint8_t> v(size, value);
    std::copy(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(std::min(size, head.size())), v.begin());
    return v;
}

// An EEPROM configured before the case: its signature, then 0x11.
inline const std::vector<uint8_t> kOldEeprom = Filled(512, 0x11, {0xA5});

// An OTP holding image at its first place.
inline std::vector<uint8_t> OtpFirst(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> otp = Filled(512, 0, image);
    otp[0] = 0xF3;
    return otp;
}

// An OTP holding first at its first place and second (a second-place image) from byte 0x100.
inline std::vector<uint8_t> OtpBoth(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second) {
    std::vector<uint8_t> otp = OtpFirst(first);
    std::copy(second.begin() + 1, second.end(), otp.begin() + 0x101);
    otp[0] = 0xF7;
    return otp;
}

inline LogRun RunProgramming(const ProgramBench& b, const std::function<void()>& body,
                             const std::function<void()>& files = {}) {
    lantest::LanAdapter a(kProgramAdapter);
    a.chip = b.chip;
    a.eeprom = b.eeprom;
    a.drvCmdMode = b.drvCmdMode;
    a.eepromImage = b.eepromBytes;
    a.otpImage = b.otpBytes;
    lantest::LanBench bench({a});
    return bench.Run([&] {
        if (files) files();
        body();
    });
}

inline std::vector<uint8_t> EepromNow() { return lantest::EepromOf(kProgramAdapter); }
inline std::vector<uint8_t> OtpNow() { return lantest::OtpOf(kProgramAdapter); }

// Enumerates and opens adapter 0.
inline void OpenTheAdapter() {
    std::vector<std::string> lines;
    get_qen1200_devices(g_LanContext, lines);
    ASSERT_EQ(lines.size(), 1u) << "record 0's last error " << g_LanContext.adapters[0].lastError;
    ASSERT_TRUE(TlvnLANOpen(g_LanContext, 0));
}

}  // namespace hf2test
