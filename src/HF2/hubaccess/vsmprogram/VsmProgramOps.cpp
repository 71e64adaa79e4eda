// The four filter-driver operations the hub services call, and the device open they share.
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/FileHelpers.h"
#include "src/HF2/hubaccess/filter/CVsmAccessImpl.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/vsmprogram/CTamboroParser.h"
#include "src/HF2/hubaccess/vsmprogram/VsmProgram.h"
#include "src/HF2/hubaccess/vsmprogram/VsmRetry.h"

namespace {

// ProgramSpiOverVsm writes 0x80 here before the settings of PrepareForProgramming; the OTP path
// leaves the register alone.
constexpr uint16_t kRingOscillatorRegister = 0x0950;

// Reads up to limit bytes of the file. True with the file's bytes, all of them, or with at least one
// byte more than limit for a file that is too large; an empty file gives true and 0. A read that
// delivered fewer bytes than the file holds is a failure.
bool LoadWholeFile(const char* path, uint8_t* buffer, uint32_t limit, uint32_t& got) {
    got = 0;
    uint32_t size = 0;
    // The size on disk is fetched first, because ReadBinfile is given only the limit and a short
    // read could not be told from a short file.
    if (!path || !FileSizeOnDisk32(path, size)) return false;
    if (size == 0) return true;
    if (!ReadBinfile(path, buffer, limit, &got)) return false;
    // A read that filled the limit is not compared with the size, so the caller can see the
    // excess. With a limit of 2049, a 5000-byte file passes with got 2049, while 900 bytes read of
    // a 1000-byte file fail.
    if (got < limit && got != size) {
        WriteLog(1, "Read %u of the %u bytes of %s\n", got, size, path);
        got = 0;
        return false;
    }
    return true;
}

// Created and opened on the path, or null with the operation's result in failure.
std::unique_ptr<IVsmAccess> OpenAccess(const char* path, int noObject, int& failure) {
    // The programming operations pass -9 as noObject and the reading ones -11. A failed open
    // becomes -11 in both cases, even when OpenVsmDevice answered -9 for a null path.
    std::unique_ptr<IVsmAccess> access(new (std::nothrow) CVsmAccessImpl);
    if (!access) {
        failure = noObject;
        return nullptr;
    }
    WriteLog(1, "Opening device %s", path ? path : "");
    if (OpenVsmDevice(access.get(), path) != 0) {
        failure = VSMP_NOT_OPENED;
        return nullptr;  // deleted unopened
    }
    return access;
}

// Needs an opened, non-null access: callers return early when OpenAccess gave null. Close comes
// first because reset deletes the object.
void CloseAccess(std::unique_ptr<IVsmAccess>& access) {
    access->Close();
    access.reset();
}

// The register settings programming runs under; results not checked.
void PrepareForProgramming(IVsmAccess* access) {
    struct Setting {
        uint16_t address;
        uint8_t count;
        uint8_t bytes[2];
    };
    static const Setting kSettings[] = {
        {0x0951, 1, {0x00, 0x00}}, {0x5204, 2, {0x00, 0x00}}, {0x5206, 2, {0x00, 0x00}},
        {0x084C, 2, {0x8B, 0x06}}, {0x084E, 2, {0x8B, 0x87}},
    };
    for (const Setting& s : kSettings) {
        // The bytes are copied to a local buffer so that RegisterAccess never gets a pointer into
        // the constant table. With a count of 1, as for 0x0951, the second byte is only filler.
        uint8_t bytes[2] = {s.bytes[0], s.bytes[1]};
        access->RegisterAccess(s.address, kVsmWrite, bytes, s.count);
    }
}

// An index of kMaxHubs or more gives null without asking the hub instance; the callers turn null
// into -11.
HubRecord* RecordOf(uint8_t hubIndex) {
    return hubIndex < kMaxHubs ? GetHubInstance()->GetHubRecord(hubIndex) : nullptr;
}

}  // namespace

int OpenVsmDevice(IVsmAccess* access, const char* devicePath) {
    if (!access || !devicePath) return VSMP_NO_OBJECT;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (access->Open(devicePath) == 0) return 0;
        (void)GetLastError();
        WriteLog(1, "Cannot open device %s", devicePath);
        // The wait also follows the third failure, so a device that never opens costs at least
        // 2700 ms.
        Sleep(kVsmOpenRetryMs);
    }
    return VSMP_NOT_OPENED;
}

int ProgramOtpOverVsm(uint8_t hubIndex, const char* configPath) {
    HubRecord* record = RecordOf(hubIndex);
    if (!record) return VSMP_NOT_OPENED;
    // The one extra byte lets a file that is too large show itself: a size above
    // kConfigBlockMaxSize can then be read and refused.
    std::array<uint8_t, kConfigBlockMaxSize + 1> block{};
    uint32_t size = 0;
    if (!LoadWholeFile(configPath, block.data(), static_cast<uint32_t>(block.size()), size)) {
        record->dwLastError = HUB_ERR_FILE;
        WriteLog(1, "Load binary file failed %d\n", 1);
        // A failed load may have left a count in size. Zeroing it sends this case through the
        // empty-file return below, so the caller gets -8 with HUB_ERR_FILE in the record.
        size = 0;
    } else if (size > kConfigBlockMaxSize) {
        record->dwLastError = HUB_ERR_FILE_SIZE;
        WriteLog(1, "Invalid file size %d\n", static_cast<int>(size));
        return VSMP_INVALID_BLOCK;
    }
    if (size == 0) {
        WriteLog(1, "Both Configuration block size is ZERO(0)\n");
        return VSMP_EMPTY_FILE;
    }
    std::unique_ptr<IParser> parser(CreateParser());
    // Without a parser the block cannot be checked, so that case is refused like a bad block,
    // before any device is opened.
    if (!parser || parser->CheckConfigBlock(block.data(), size) != 0) {
        WriteLog(1, "Invalid Configuration block\n");
        return VSMP_INVALID_BLOCK;
    }
    parser.reset();

    int result = 0;
    auto access = OpenAccess(record->szDevicePath, VSMP_NO_OBJECT, result);
    if (!access) return result;
    PrepareForProgramming(access.get());
    const bool inFlash = record->bFirmwareInSpi != 0;
    // The narrowing loses nothing, since larger sizes have already been refused above.
    const auto length = static_cast<uint16_t>(size);
    result = inFlash ? VsmFlashProgram(access.get(), kVsmPseudoOtpAddress, block.data(), length)
                     : VsmOtpProgram(access.get(), record->szDevicePath, block.data(), length);
    if (result == 0) {
        WriteLog(0, inFlash ? "Pseudo OTP Program success\n" : "OTP Program success\n");
        // Runs only after a successful programming. If it fails the result is -1, although the
        // block is already in the OTP or the flash.
        if (access->PostProgram() != 0) result = VSMP_POST_PROGRAM_FAILED;
    } else if (!inFlash && result == VSMP_OTP_FULL) {
        // Only the OTP engine's -6 means a full area; a flash command can fail with the same number.
        WriteLog(1, "Failed Program: Insufficient OTP space\n");
        result = VSMP_NO_OTP_SPACE;
    } else {
        // Other engine failures are folded into -13 and the exact number survives only in the log.
        // The engine's own -14 ends here too, so -14 from this function means a full area.
        WriteLog(1, "Failed Program: %d\n", result);
        result = VSMP_FAILED;
    }
    CloseAccess(access);
    return result;
}

int ProgramSpiOverVsm(const char* devicePath, const char* imagePath) {
    std::vector<uint8_t> image;
    try {
        image.resize(kVsmSpiImageMaxSize + 1);
    } catch (const std::bad_alloc&) {
        WriteLog(1, "Memory allocation failed\n");
        // Running out of memory is reported with the same code as a file that could not be read.
        return HUB_ERR_FILE;
    }
    uint32_t size = 0;
    if (!LoadWholeFile(imagePath, image.data(), static_cast<uint32_t>(image.size()), size)) {
        WriteLog(1, "Load binary file failed %d\n", 1);
        return HUB_ERR_FILE;
    }
    if (size > kVsmSpiImageMaxSize) {
        WriteLog(1, "Invalid file size %d\n", static_cast<int>(size));
        return HUB_ERR_FILE_SIZE;
    }
    if (size == 0) {
        WriteLog(1, "Binary file size is 0");
        return VSMP_EMPTY_IMAGE;
    }

    int result = 0;
    auto access = OpenAccess(devicePath, VSMP_NO_OBJECT, result);
    if (!access) return result;
    uint8_t keepRunning = 0x80;
    // Up to four tries with 300 ms between them. A final failure is logged and programming goes
    // on.
    if (RetryVsmStep(
            4, [&] { return access->RegisterAccess(kRingOscillatorRegister, kVsmWrite, &keepRunning, 1); }, VsmZero) !=
        0)
        WriteLog(1, "Not able to prevent main loop ring oscillator from\t\t\t\tstopping for device %s", devicePath);
    PrepareForProgramming(access.get());
    result = VsmFlashProgram(access.get(), 0, image.data(), size);
    if (result == 0)
        WriteLog(0, "SPI program success(%x)\n", 0);
    else
        WriteLog(0, "SPI program failed (%x)\n", static_cast<unsigned>(result));
    CloseAccess(access);
    // The engine's result goes back unchanged, unlike in ProgramOtpOverVsm, which folds failures
    // into -13.
    return result;
}

int ReadOtpOverVsm(uint8_t hubIndex, uint8_t* buffer, uint32_t size) {
    HubRecord* record = RecordOf(hubIndex);
    if (!record) return VSMP_NOT_OPENED;
    if (!buffer || size != kVsmOtpImageSize) {
        WriteLog(1, "ReadOtpOverVsm : a buffer of %u bytes for an OTP area of %u\n", size, kVsmOtpImageSize);
        return VSMP_NO_OBJECT;
    }
    int result = 0;
    auto access = OpenAccess(record->szDevicePath, VSMP_NOT_OPENED, result);
    if (!access) return result;
    // The area is read into a local image and copied out only when complete, which keeps the
    // caller's buffer untouched on failure.
    std::array<uint8_t, kVsmOtpImageSize> image{};
    const int32_t read = RetryVsmStep(
        4, [&] { return access->ReadOtpToRam(0, image.data(), kVsmOtpImageSize); },
        [](int32_t r) { return r == kVsmOtpImageSize; });
    if (read == kVsmOtpImageSize) {
        std::memcpy(buffer, image.data(), image.size());
    } else {
        WriteLog(1, "Not able to read OTP, error code is %d\n", read);
        result = VSMP_FAILED;
    }
    CloseAccess(access);
    return result;
}

int ReadSpiOverVsm(uint8_t hubIndex, uint8_t* buffer, uint32_t size) {
    HubRecord* record = RecordOf(hubIndex);
    if (!record) return VSMP_NOT_OPENED;
    if (!buffer || size == 0 || size > kVsmFlashAddressSpace) {
        WriteLog(1, "ReadSpiOverVsm : no buffer for %u bytes\n", size);
        return VSMP_NO_OBJECT;
    }
    int result = 0;
    auto access = OpenAccess(record->szDevicePath, VSMP_NOT_OPENED, result);
    if (!access) return result;
    // The flash is read straight into the caller's buffer, so chunks read before a failure stay in
    // it.
    result = VsmFlashRead(access.get(), 0, buffer, size);
    if (result != 0) WriteLog(1, "Not able to read the SPI flash, error %d\n", result);
    CloseAccess(access);
    return result;
}
