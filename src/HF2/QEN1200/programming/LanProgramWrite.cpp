// Writing the image into the EEPROM or an OTP place, and reading it back.
#include <array>
#include <cstring>

#include "src/HF2/QEN1200/lan/LanControlClient.h"
#include "src/HF2/QEN1200/programming/LanProgramParts.h"
#include "src/HF2/QEN1200/programming/LanProgramming.h"
#include "src/HF2/QEN1200/user/InputRefusal.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/TextFormat.h"

namespace {

bool Fail(LanAdapterRecord& record, uint32_t code) {
    record.lastError = code;
    return false;
}

// Reads length bytes from EEPROM byte 0 and compares them with expected.
bool CompareEeprom(LanContext& context, LanAdapterRecord& record, uint32_t index, uint32_t length,
                   const uint8_t* expected) {
    if (length > kLanEepromMaxSize) {
        WriteLog(0, "%s", "Invalid eeprom size\n");
        return Fail(record, QEN1200_ERROR_ADAPTER_BUSY);
    }
    std::array<uint8_t, kLanEepromMaxSize> device{};
    if (eeprom_read_block(context, index, 0, static_cast<uint16_t>(length), device.data()) != 0) {
        WriteLog(0, "%s", "Failed to read eeprom\n");
        return Fail(record, QEN1200_ERROR_ACCESS_DENIED);
    }
    if (std::memcmp(device.data(), expected, length) != 0) {
        WriteLog(0, "%s", "Failed to verify eeprom contents\n");
        return Fail(record, QEN1200_ERROR_FAIL);
    }
    return true;
}

// What byte 0 holds while the rest of an image goes in: no signature, so that the controller
// loads no configuration from an EEPROM whose write broke off.
constexpr uint8_t kNoSignature = 0xFF;

bool ReadsBack(LanContext& context, uint32_t index, uint32_t size, const uint8_t* expected) {
    std::array<uint8_t, kLanEepromMaxSize> device{};
    return eeprom_read_block(context, index, 0, static_cast<uint16_t>(size), device.data()) == 0 &&
           std::memcmp(device.data(), expected, size) == 0;
}

// Writes size bytes from data with kNoSignature in byte 0; its code. The caller reads them back
// before it writes byte 0.
uint32_t WriteWithoutSignature(LanContext& context, uint32_t index, uint32_t size, const uint8_t* data,
                               std::array<uint8_t, kLanEepromMaxSize>& staged) {
    std::memcpy(staged.data(), data, size);
    staged[0] = kNoSignature;
    return eeprom_write_block(context, index, static_cast<uint16_t>(size), staged.data());
}

// Puts the content read before programming back, its byte 0 last, once the adapter is back when
// it was busy; once it reads back so, the image is no longer on the device. The command has failed
// whatever this achieves.
void PutBack(LanContext& context, uint32_t index, uint32_t size, const uint8_t* earlier) {
    std::array<uint8_t, kLanEepromMaxSize> staged{};
    uint32_t code = WriteWithoutSignature(context, index, size, earlier, staged);
    if (code != 0 && lan_adapter_back_from_busy(context, index))
        code = WriteWithoutSignature(context, index, size, earlier, staged);
    if (code != 0 || !ReadsBack(context, index, size, staged.data())) return;
    if ((earlier[0] == kNoSignature || eeprom_write_byte(context, index, 0, earlier[0]) == 0) &&
        ReadsBack(context, index, size, earlier))
        context.adapters[index].imageSent = false;
}

// The content read before programming, owed back from the moment the image may reach the EEPROM
// until its signature is in: put back on a returned failure and on an exception's way out alike, so
// that nothing leaves the EEPROM without a signature over the old configuration.
class EarlierContent {
public:
    EarlierContent(LanContext& context, uint32_t index, uint32_t size)
        : context_(context), index_(index), size_(size) {}
    EarlierContent(const EarlierContent&) = delete;
    EarlierContent& operator=(const EarlierContent&) = delete;
    ~EarlierContent() {
        try {
            if (owed_) PutBack(context_, index_, size_, bytes_.data());
        } catch (...) {
            WriteLog(0, "Failed to put the EEPROM content back after programming broke off");
        }
    }
    uint8_t* data() { return bytes_.data(); }
    void Owe() { owed_ = true; }
    void Settle() { owed_ = false; }
    // Still owed until the put-back returns: one that throws is made again on the way out.
    void PutBackNow() {
        PutBack(context_, index_, size_, bytes_.data());
        owed_ = false;
    }

private:
    LanContext& context_;
    uint32_t index_;
    uint32_t size_;
    std::array<uint8_t, kLanEepromMaxSize> bytes_{};
    bool owed_ = false;
};

// The EEPROM is rewritten whole. The bytes after the image keep what the EEPROM holds, read just
// before and twice alike: nothing is written from a buffer that was not read in full. The signature goes in last,
// once the rest reads back. A write that fails or does not read back puts the earlier content
// back, so the EEPROM is left as it was or as programmed.
bool ProgramEeprom(LanContext& context, uint32_t index) {
    LanAdapterRecord& record = context.adapters[index];
    const LanIniSettings& s = record.settings;
    record.image[0] = kImageSignatureEeprom;
    const uint32_t size = static_cast<uint32_t>(s.memorySize);
    if (s.imageLength < 0 || s.imageLength > s.memorySize || size > kLanEepromMaxSize) {
        RefuseInput(StringPrintf("The size of binary file is greater than eeprom size. Error: %d\n",
                                 LAN_ERROR_IMAGE_TOO_LARGE));
        return Fail(record, LAN_ERROR_IMAGE_TOO_LARGE);
    }
    EarlierContent earlier(context, index, size);
    // These bytes decide what goes after the image and what is put back: taken twice.
    record.lastError = eeprom_read_block_twice(context, index, 0, static_cast<uint16_t>(size), earlier.data());
    if (record.lastError != 0) {
        WriteLog(0, "Failed to read EEPROM Block before programming. Error: %d\n", static_cast<int>(record.lastError));
        return false;
    }
    std::memcpy(record.image.data() + s.imageLength, earlier.data() + s.imageLength, size - s.imageLength);
    std::array<uint8_t, kLanEepromMaxSize> staged{};
    record.imageSent = true;
    earlier.Owe();
    record.lastError = WriteWithoutSignature(context, index, size, record.image.data(), staged);
    // Unverified, the image stays without its signature: the earlier content goes back whatever the
    // reason.
    if (record.lastError == 0 && !CompareEeprom(context, record, index, size, staged.data())) {
        WriteLog(0, "Failed to Verify EEPROM Block.Error: %d \n", static_cast<int>(record.lastError));
        earlier.PutBackNow();
        return false;
    }
    if (record.lastError == 0) record.lastError = eeprom_write_byte(context, index, 0, record.image[0]);
    if (record.lastError != 0) {
        WriteLog(0, "Failed to program EEPROM Block. Error: %d\n", static_cast<int>(record.lastError));
        earlier.PutBackNow();
        return false;
    }
    // Signed: a read-back that could not be made leaves the image as programmed.
    earlier.Settle();
    if (!verify_eeprom(context, index, size)) {
        WriteLog(0, "Failed to Verify EEPROM Block.Error: %d \n", static_cast<int>(record.lastError));
        if (record.lastError == QEN1200_ERROR_FAIL) earlier.PutBackNow();
        return false;
    }
    return true;
}

// The OTP bytes of a place can take the image only where programming sets bits: a place that
// holds other bits is not free.
bool PlaceFree(const LanAdapterRecord& record, uint32_t base, uint32_t length) {
    if ((record.otpSnapshot[0] & ~record.image[0]) != 0) return false;
    for (uint32_t k = 1; k < length; ++k)
        if ((record.otpSnapshot[base + k] & ~record.image[k]) != 0) return false;
    return true;
}

// Reads back the n bytes after the signature of the image's place, and the signature when asked.
bool CompareOtp(LanContext& context, uint32_t index, uint32_t n, bool signature) {
    LanAdapterRecord& record = context.adapters[index];
    if (n > kLanOtpSize) {
        WriteLog(0, "%s", "Invalid eeprom size\n");
        return Fail(record, QEN1200_ERROR_ADAPTER_BUSY);
    }
    const uint16_t base = LanSecondPlace(record.image) ? kLanOtpSecondBase : 0;
    if (base + n + 1 > kLanOtpSize) {
        WriteLog(0, "%s", "Invalid eeprom size\n");
        return Fail(record, QEN1200_ERROR_ADAPTER_BUSY);
    }
    uint8_t first = 0;
    if (signature && lan_otp_read(context, index, 0, 1, &first) != 0) {
        WriteLog(0, "%s", "VerifyOTP: Failed to read offset 0\n");
        return Fail(record, LAN_ERROR_OTP_UNREADABLE);
    }
    std::array<uint8_t, kLanOtpSize> device{};
    if (lan_otp_read(context, index, base, static_cast<uint16_t>(n + 1), device.data()) != 0) {
        WriteLog(0, "%s", "VerifyOTP: Failed to read OTP\n");
        return Fail(record, LAN_ERROR_OTP_UNREADABLE);
    }
    if (signature && first != record.image[0]) {
        WriteLog(0, "%s", "Failed to verify signature\n");
        return Fail(record, QEN1200_ERROR_FAIL);
    }
    for (uint32_t k = 1; k <= n; ++k) {
        if (device[k] != record.image[k]) {
            WriteLog(0, "Failed to verify OTP contents: offset %d, memory: %x  device: %x\n", static_cast<int>(k),
                     record.image[k], device[k]);
            return Fail(record, QEN1200_ERROR_FAIL);
        }
    }
    return true;
}

// The data go first and are read back before the signature is written: until the signature
// changes, the controller keeps loading the configuration it had, and a place left half written
// can be completed by programming the same image again.
bool ProgramOtp(LanContext& context, uint32_t index) {
    LanAdapterRecord& record = context.adapters[index];
    const LanIniSettings& s = record.settings;
    const bool second = s.OtpSignature == kImageSignatureOtpSecond;
    record.image[0] = second ? kImageSignatureOtpSecond : kImageSignatureOtpFirst;
    const uint32_t offset = second ? kLanOtpSecondOffset : 1;
    if (s.imageLength < 1 || static_cast<uint32_t>(s.imageLength) - 1 > kLanOtpSize - offset) {
        RefuseInput(StringPrintf("The size of binary image is greater than available OTP size. Error: %d\n",
                                 LAN_ERROR_IMAGE_TOO_LARGE));
        return Fail(record, LAN_ERROR_IMAGE_TOO_LARGE);
    }
    const uint32_t length = static_cast<uint32_t>(s.imageLength);
    if (!PlaceFree(record, offset - 1, length)) {
        WriteLog(0, "OTP bytes from offset 0x%x are already programmed, cannot write OTP\n", offset);
        return Fail(record, LanEepromFitted(record) ? LAN_ERROR_OTP_FULL_EEPROM : LAN_ERROR_OTP_FULL_NO_EEPROM);
    }
    // Burnt bits stay: from here a failure may leave the image's values on the device.
    record.imageSent = true;
    record.lastError = lan_otp_write(context, index, static_cast<uint16_t>(offset), static_cast<uint16_t>(length - 1),
                                     record.image.data() + 1);
    if (record.lastError != 0) {
        WriteLog(0, "Failed to program device OTP offset %d, size = %d\n", static_cast<int>(offset),
                 static_cast<int>(length - 1));
        return false;
    }
    if (!CompareOtp(context, index, length - 1, false)) {
        WriteLog(0, "Failed to Verify OTP Block. error: %d \n", static_cast<int>(record.lastError));
        return false;
    }
    record.lastError = lan_otp_write(context, index, 0, 1, record.image.data());
    if (record.lastError != 0) {
        WriteLog(0, "Failed to program device OTP offset 0 (Signature byte). Error: %d\n",
                 static_cast<int>(record.lastError));
        return false;
    }
    if (!VerifyOTP(context, index, length - 1)) {
        WriteLog(0, "Failed to Verify OTP Block. error: %d \n", static_cast<int>(record.lastError));
        return false;
    }
    return true;
}

}  // namespace

bool verify_eeprom(LanContext& context, uint32_t index, uint32_t length) {
    LanAdapterRecord& record = context.adapters[index];
    return CompareEeprom(context, record, index, length, record.image.data());
}

bool VerifyOTP(LanContext& context, uint32_t index, uint32_t length) {
    return CompareOtp(context, index, length, true);
}

bool program_and_verify(LanContext& context, uint32_t index, uint32_t target) {
    if (target == LAN_MEMORY_EEPROM) return ProgramEeprom(context, index);
    if (target == LAN_MEMORY_OTP) return ProgramOtp(context, index);
    return Fail(context.adapters[index], QEN1200_ERROR_INVALID_PARAMETER);
}
