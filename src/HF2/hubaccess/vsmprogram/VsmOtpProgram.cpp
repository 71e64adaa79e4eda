// Burning a configuration block into the OTP area through the filter driver. The area cannot be
// erased: the block is burnt only over an area that was read whole, a failed burn is tried again only
// while the area is still as it was, and the block is then found and compared in what reads back.
#include <algorithm>
#include <array>
#include <cstring>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/ReadTwice.h"
#include "src/HF2/hubaccess/vsmprogram/VsmProgram.h"
#include "src/HF2/hubaccess/vsmprogram/VsmRetry.h"

namespace {
constexpr uint16_t kOtpStatusRegister = 0x523A;
constexpr uint8_t kOtpFullBit = 0x20;

using OtpImage = std::array<uint8_t, kVsmOtpImageSize>;

// The whole area, or the last result when it did not come back whole.
int32_t ReadWholeOtp(IVsmAccess* access, OtpImage& image) {
    return RetryVsmStep(
        4, [&] { return access->ReadOtpToRam(0, image.data(), kVsmOtpImageSize); },
        [](int32_t r) { return r == kVsmOtpImageSize; });
}

// After a failed burn: the area may be burnt again only when it reads whole and unchanged.
bool UnchangedSince(IVsmAccess* access, const OtpImage& before) {
    const ReadMark compared(ReadTrust::CheckedByValue);
    OtpImage now{};
    const int32_t r = ReadWholeOtp(access, now);
    if (r != kVsmOtpImageSize) {
        WriteLog(1, "Not able to read OTP after a failed program, error code is %d; not programmed again\n", r);
        return false;
    }
    if (now != before) {
        WriteLog(1, "OTP changed by a failed program; not programmed again\n");
        return false;
    }
    return true;
}

// The block in the area read after the burn, where it first differs from the area before.
int FindBurntBlock(IVsmAccess* access, const OtpImage& before, const uint8_t* block, uint16_t size) {
    const ReadMark readBack(ReadTrust::CheckedByValue);
    OtpImage after{};
    if (ReadWholeOtp(access, after) != kVsmOtpImageSize) {
        WriteLog(1, "Not able to read OTP after programming OTP\n");
        return VSMP_NO_OTP_SPACE;
    }
    const auto diff = std::mismatch(before.begin(), before.end(), after.begin());
    const size_t offset = static_cast<size_t>(diff.first - before.begin());
    // A block that ends exactly at the end of the area is a block that fits.
    if (offset == before.size() || offset + size > kVsmOtpImageSize) {
        WriteLog(1, "Not able to determine the configuration block offset in OTP\n");
        return VSMP_INVALID_BLOCK;
    }
    // Every other byte is as it was: a byte burnt beside the block is as wrong as one in it.
    if (std::memcmp(after.data() + offset, block, size) != 0 ||
        !std::equal(after.begin() + static_cast<long>(offset + size), after.end(),
                    before.begin() + static_cast<long>(offset + size))) {
        WriteLog(1, "Mismatch in data written and read from OTP\n");
        return VSMP_MISMATCH;
    }
    return VSMP_OK;
}

// Zeros over the RAM the burn takes the block from: the device burns up to the block's last
// non-zero byte, so anything left behind it would be burnt with it. The clear counts only when the
// RAM reads back as zeros: a byte garbled on its way would be burnt for good.
bool ClearRam(IVsmAccess* access, const char* path) {
    static const uint8_t kZeros[kVsmOtpImageSize] = {};
    const int32_t cleared = RetryVsmStep(
        4,
        [&] {
            int32_t r = access->WriteRam(0, kZeros, kVsmOtpImageSize);
            if (r != kVsmOtpImageSize) return r;
            OtpImage ram{};
            const ReadMark compared(ReadTrust::CheckedByValue);
            r = access->ReadRam(0, ram.data(), kVsmOtpImageSize);
            if (r != kVsmOtpImageSize) return r;
            return std::memcmp(ram.data(), kZeros, kVsmOtpImageSize) == 0 ? r : VSM_E_FAIL;
        },
        [](int32_t r) { return r == kVsmOtpImageSize; });
    if (cleared == kVsmOtpImageSize) return true;
    WriteLog(1, "Not able to clear RAM in device %s", path);
    return false;
}
}  // namespace

int VsmOtpProgram(IVsmAccess* access, const char* devicePath, const uint8_t* block, uint16_t size) {
    if (!access) {
        WriteLog(1, "Vsm initialization failed\n");
        return VSMP_NO_OBJECT;
    }
    if (!block || size == 0 || size > kVsmOtpImageSize) {
        WriteLog(1, "Invalid Configuration block\n");
        return VSMP_INVALID_BLOCK;
    }
    const char* path = devicePath ? devicePath : "";

    // The area before the burn is what the burnt block is found against, and what tells whether a
    // failed burn may be tried again: the floor takes it twice.
    OtpImage before{};
    if (const int32_t read = ReadWholeOtp(access, before); read != kVsmOtpImageSize) {
        WriteLog(1, "Not able to read OTP, error code is %d\n", read);
        return VSMP_FAILED;
    }

    // A RAM that is not all zeros behind the block would burn with it.
    if (!ClearRam(access, path)) return VSMP_FAILED;

    int32_t programmed = access->ProgramOtpFromRam(kVsmOtpBlockRamOffset, block, size);
    // The read that finds the area unchanged copies it into the RAM: cleared again before the second
    // burn, which is not made over RAM that could not be cleared.
    if (programmed != 0 && UnchangedSince(access, before) && ClearRam(access, path)) {
        Sleep(kVsmRetryMs);
        programmed = access->ProgramOtpFromRam(kVsmOtpBlockRamOffset, block, size);
    }
    if (programmed != 0) {
        uint8_t status = 0;
        const ReadMark poll(ReadTrust::Poll);  // it only names the failure
        const int32_t got = RetryVsmStep(
            4, [&] { return access->RegisterAccess(kOtpStatusRegister, kVsmRead, &status, 1); }, VsmZero);
        if (got == 0 && (status & kOtpFullBit)) return VSMP_OTP_FULL;
        WriteLog(1, "Not able to program OTP, error code is %d\n", programmed);
        return VSMP_FAILED;
    }

    // A read-back that does not show the block is read once more: one faulted read is no failure
    // that a second burn would answer.
    int found = VSMP_OK;
    for (int attempt = 0; attempt < 2; ++attempt) {
        found = FindBurntBlock(access, before, block, size);
        if (found == VSMP_OK || found == VSMP_NO_OTP_SPACE) break;
    }
    return found;
}
