/*
 * Turns a configuration file back into widget names and values. The file is read whole, then
 * TaggedDirectoryTop decides by its size: with a directory, its records are walked and the ones
 * that pass are decoded; without one, the image is decoded as a single block from offset 0. Each
 * load also resets g_SsDisableBlockInOtp, and a load of 8192 bytes sets it when a decoded block
 * matches the default block.
 */
#include "src/HF2/hubservices/inputs/ConfigurationImage.h"

#include <algorithm>
#include <span>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/ServiceHelpers.h"
#include "src/HF2/hubservices/inputs/InputFile.h"
#include "src/HF2/hubservices/otp/TaggedDirectory.h"

int g_SsDisableBlockInOtp = 0;

namespace {
constexpr uint32_t kImageLimit = 8192;
constexpr uint32_t kDefaultBlockLimit = 1024;
}  // namespace

bool ReadSsDisableDefaultBlock(std::vector<uint8_t>& bytes) {
    const std::string path = GetWorkingDir() + kSsDisableDefaultBlock;
    if (ReadInputFile(path.c_str(), kDefaultBlockLimit, bytes) == InputRead::Ok) return true;
    WriteLog(0, "Could not Read Input file %s", path.c_str());
    bytes.clear();
    return false;
}

bool HoldsDefaultBlock(std::span<const uint8_t> block, const std::vector<uint8_t>& defaultBlock) {
    if (defaultBlock.size() < 2 || block.size() < defaultBlock.size()) return false;
    // The default block's last byte is left out: a 10-byte default block matches on its first 9
    // bytes, though the block must still hold at least 10.
    return std::equal(defaultBlock.begin(), defaultBlock.end() - 1, block.begin());
}

bool LoadConfigurationImage(const char* path, uint32_t family, std::vector<std::string>& names,
                            std::vector<std::string>& values, InputRead* how) {
    // Reset ahead of the read, so that a failed load leaves 0 and not the answer of the load
    // before it.
    g_SsDisableBlockInOtp = 0;
    WriteLog(0, "Loading Configuration from Input file %s", path ? path : "");
    std::vector<uint8_t> image;
    const InputRead read = ReadInputFile(path, kImageLimit, image);
    // Stored before the failure returns, because false alone does not tell a caller an unreadable
    // file from one of the wrong size.
    if (how) *how = read;
    if (read == InputRead::Empty || read == InputRead::TooLarge) {
        WriteLog(0, "Invalid file size");
        return false;
    }
    if (read != InputRead::Ok) {
        WriteLog(0, "Could not Read Input file %s", path ? path : "");
        return false;
    }
    CHubClassVirtual* hub = GetHubInstance();
    const std::optional<size_t> top = TaggedDirectoryTop(image.size());
    if (!top) {
        hub->DecodeConfigBlock(0, static_cast<uint16_t>(image.size()), image.data(), family, names, values);
        return true;
    }
    const bool fullArea = image.size() == kImageLimit;
    // The default block only decides the flag: a load goes on without it.
    std::vector<uint8_t> defaultBlock;
    if (fullArea) ReadSsDisableDefaultBlock(defaultBlock);
    const int entries = WalkTaggedDirectory(image, *top, [&](const TaggedRecord& r) {
        if (!r.inImage) {
            WriteLog(0, "Record %d : Offset and length beyond the image", r.number);
            return;
        }
        if (!r.checksumOk) {
            WriteLog(0, "Record %d : Checksum Invalid", r.number);
            return;
        }
        hub->DecodeConfigBlock(r.offset, r.length, image.data(), family, names, values);
        // One match is enough: once the flag is 1, later records are decoded without being
        // compared.
        if (fullArea && g_SsDisableBlockInOtp == 0)
            g_SsDisableBlockInOtp = HoldsDefaultBlock(r.Block(image), defaultBlock);
    });
    return entries > 0;
}
