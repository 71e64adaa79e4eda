// Appends one configuration block to a hub's OTP area: read the whole area, find room behind the
// data, add the block, its directory entry and a counter bit, write, read back and compare.
#include <algorithm>
#include <cstring>
#include <new>

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/ReadTwice.h"
#include "src/HF2/hubaccess/base/RefusalNote.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/hub/HubRoad.h"
#include "src/HF2/hubservices/otp/OtpArea.h"

namespace {
constexpr const char* kSizeUntrusted =
    "OTP block programmed and verified, but the OTP area size did not read back the same twice: the size "
    "register is not trusted, do not program this hub again";

// Logged, and shown by the command before its failure line.
void RefuseOtpProgram(const char* reason) {
    WriteLog(1, "OTPProgramHandler : %s", reason);
    NoteRefusal(reason);
}

uint8_t Xor(const uint8_t* bytes, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) x ^= bytes[i];
    return x;
}

void PutEntry(const OtpLayout& l, std::vector<uint8_t>& image, uint16_t slot, uint8_t checksum, uint16_t offset,
              uint16_t length) {
    if (l.format == OTP_DIR_FIVE_BYTE) {
        const uint8_t entry[kFiveByteEntrySize] = {checksum, static_cast<uint8_t>(offset >> 8),
                                                   static_cast<uint8_t>(offset), static_cast<uint8_t>(length >> 8),
                                                   static_cast<uint8_t>(length)};
        std::memcpy(image.data() + slot, entry, sizeof entry);
    } else {
        const ConfigRecordIndexEntry entry = ConfigRecordIndexEntry::Make(checksum, offset, length);
        std::memcpy(image.data() + slot, &entry, sizeof entry);
    }
}

// The size register after the write: the hub finds the block through the directory that this
// size places at the top of its area, so it must read as the size the block was placed by. A read
// that differs is read once more before it counts; two reads that differ from each other too leave
// a size that cannot be trusted over a verified block, with a code of its own, as a second
// programming would burn a second copy.
uint32_t CheckSizeWhereHubLooks(uint8_t hubIndex, const OtpLayout& layout) {
    const ReadMark compared(ReadTrust::CheckedByValue);
    uint16_t first = 0, sizeNow = 0;
    if (GetOtpSize(hubIndex, &first) == HUB_SUCCESS && first == layout.size) return HUB_SUCCESS;
    const bool read = GetOtpSize(hubIndex, &sizeNow) == HUB_SUCCESS;
    if (read && sizeNow == layout.size) return HUB_SUCCESS;
    if (!read || sizeNow != first) {
        RefuseOtpProgram(kSizeUntrusted);
        return HUB_ERR_OTP_SIZE_UNTRUSTED;
    }
    WriteLog(1, "OTPProgramHandler : OTP area size read as %u bytes after the write, %u before",
             static_cast<unsigned>(sizeNow), static_cast<unsigned>(layout.size));
    return HUB_ERR_OS;
}

// The whole area into image: 0; the read's code; 0xFFFF for a read that delivered less.
uint32_t ReadWholeArea(CHubClassVirtual* hub, uint8_t hubIndex, std::span<uint8_t> image) {
    uint32_t got = 0;
    const auto size = static_cast<uint16_t>(image.size());
    if (hub->OtpRead(hubIndex, 0, image.data(), size, &got) != HUB_SUCCESS) return HUB_ERR_OS;
    // Only an image read whole may decide what is burnt: OTP keeps whatever is.
    if (got != size) {
        WriteLog(1, "OTPProgramHandler : OTP area read delivered %u of %u bytes", static_cast<unsigned>(got),
                 static_cast<unsigned>(size));
        return HUB_ERR_UNSUPPORTED;
    }
    return HUB_SUCCESS;
}

// Whether burning image over what reads there gives image: no bit it needs clear is set.
bool Burnable(const std::vector<uint8_t>& read, const std::vector<uint8_t>& image, size_t at, size_t n) {
    for (size_t i = at; i < at + n; ++i)
        if ((read[i] & ~image[i]) != 0) return false;
    return true;
}

// Sends the bytes to send, each run of them with one write, in the order of the area.
uint32_t WriteRuns(CHubClassVirtual* hub, uint8_t hubIndex, const std::vector<uint8_t>& image,
                   const std::vector<bool>& send) {
    for (size_t at = 0; at < send.size();) {
        if (!send[at]) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < send.size() && send[end]) ++end;
        uint32_t moved = 0;
        if (hub->OtpWrite(hubIndex, static_cast<uint16_t>(at), image.data() + at, static_cast<uint16_t>(end - at),
                          &moved) != HUB_SUCCESS)
            return HUB_ERR_OS;
        at = end;
    }
    return HUB_SUCCESS;
}

// What was written reads back. A read-back that differs is read once more before it counts as a
// mismatch, whose retry would burn a second copy: one faulted read costs no copy.
uint32_t VerifyWritten(CHubClassVirtual* hub, uint8_t hubIndex, std::span<const uint8_t> expected,
                       std::vector<uint8_t>& readBack) {
    const auto length = static_cast<uint16_t>(expected.size());
    const ReadMark readBackMark(ReadTrust::CheckedByValue);
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint32_t moved = 0;
        if (hub->OtpRead(hubIndex, 0, readBack.data(), length, &moved) != HUB_SUCCESS || moved != length)
            return HUB_ERR_OS;
        if (std::equal(expected.begin(), expected.end(), readBack.begin())) return HUB_SUCCESS;
        WriteLog(1, "OTPProgramHandler : the OTP area read back differs from what was written%s",
                 attempt == 0 ? ", read again" : "");
    }
    return HUB_ERR_OTP_READBACK;
}
}  // namespace

uint32_t OTPProgramHandler(uint8_t hubIndex, const uint8_t* block, uint16_t length) {
    CHubClassVirtual* hub = GetHubInstance();
    HubRecord* r = hub->GetHubRecord(hubIndex);
    if (!r) return HUB_ERR_DEVICE_NOT_OPEN;
    if (!block || length == 0) {
        WriteLog(1, "OTPProgramHandler : no block to program");
        return HUB_ERR_UNSUPPORTED;
    }
    uint16_t size = 0;
    // Read once for the whole programming: the walk, the write and the read-back use this size.
    if (GetOtpSizeConfirmed(hubIndex, &size) != HUB_SUCCESS || size == 0) return HUB_ERR_OS;

    std::vector<uint8_t> image, readBack;
    try {
        image.assign(size, 0);
        readBack.assign(size, 0);
    } catch (const std::bad_alloc&) {
        WriteLog(1, "OTPProgramHandler : Unable to allocate the memory");
        return HUB_ERR_UNSUPPORTED;
    }

    const uint8_t format = GetOtpDirectoryFormat(hubIndex);
    if (format == OTP_DIR_UNSUPPORTED) return HUB_ERR_UNSUPPORTED;
    const OtpLayout layout = MakeOtpLayout(r->ChipType(), format, size);

    // The counter mode depends on 0x411D only when the firmware runs from SPI flash; a wrong guess
    // there would burn the wrong counter bit.
    if (!RefreshOtpCounterMode(hubIndex)) {
        if (r->bFirmwareInSpi == 1) {
            RefuseOtpProgram(
                "The OTP counter mode is unknown: register 0x411D could not be read, nothing was programmed");
            return HUB_ERR_OS;
        }
        r->bOtpCounterMode = 1;
    }
    const bool clearing = OtpClearingMode(*r);

    // A hub not yet opened may take the block as a whole area image.
    const bool direct = ChipTraitsOf(*r).otp.smbusImage && RoadOf(*r).smbus;
    uint16_t written = size;
    // Three writes in this order: the block with its entry, the entry's tag, then the counter and
    // the marks of bad entries. A write cut short then leaves no entry over a partial block and no
    // counter bit for a block that is not there.
    std::vector<bool> send(size, false), tag(size, false), last(size, false);
    if (direct) {
        if (length > size) {
            WriteLog(1, "OTPProgramHandler : image of %u bytes does not fit an area of %u bytes",
                     static_cast<unsigned>(length), static_cast<unsigned>(size));
            return HUB_ERR_OTP_FULL;
        }
        std::copy(block, block + length, image.begin());
        written = length;
        AdvanceOtpCounter(layout, image, clearing, false, g_CmdFlags.otpLock != 0);
        std::fill(send.begin(), send.begin() + length, true);
    } else {
        // The area decides where the block goes: the floor takes it twice.
        if (const uint32_t code = ReadWholeArea(hub, hubIndex, image); code != HUB_SUCCESS) return code;
        const std::vector<uint8_t> read = image;
        uint16_t end = 0, slot = 0;
        if (FindOtpEnd(layout, image, end, slot) != HUB_SUCCESS) {
            WriteLog(1, "Unable to Get OTP Storage End Offset...OTP Configuration Fails");
            return HUB_ERR_OTP_END_NOT_FOUND;
        }
        // One byte always stays free between the data and the directory.
        if (length >= slot - end) return HUB_ERR_OTP_FULL;
        const std::vector<uint8_t> marked = image;
        // OTP bits only go from 0 to 1: the block and its entry go only where every bit they need
        // clear reads clear (blank, or the same bytes of a write that stopped half-way).
        const auto placed = [&](uint16_t at) {
            image = marked;
            std::copy(block, block + length, image.begin() + at);
            PutEntry(layout, image, slot, Xor(block, length), at, length);
            return Burnable(read, image, at, length) && Burnable(read, image, slot, layout.entrySize);
        };
        bool fits = placed(end);
        // Other bytes behind the last entry's block (a block whose entry never went in): with
        // auto-reprogram on, the block goes behind them, as behind a block whose entry does not match.
        if (!fits && g_CmdFlags.autoReprogram) {
            const uint16_t behind = EndOfBurntData(layout, read, slot);
            if (behind < slot && length < slot - behind) fits = placed(end = behind);
        }
        if (!fits) {
            RefuseOtpProgram(
                "The OTP area holds burnt bytes where the block or its entry would go: nothing was programmed");
            return HUB_ERR_OTP_READBACK;
        }
        std::fill(send.begin() + end, send.begin() + end + length, true);
        std::fill(send.begin() + slot, send.begin() + slot + layout.entrySize, true);
        AdvanceOtpCounter(layout, image, clearing, true, g_CmdFlags.otpLock != 0);
        // Beside the block and its entry only the counter and the marks of bad entries change.
        for (size_t i = 0; i < size; ++i)
            if (image[i] != read[i] && !send[i]) last[i] = true;
        // The tag goes in last: an entry whose write stopped short is no entry, and a later
        // programming burns the same bytes over it.
        if (layout.format != OTP_DIR_FIVE_BYTE) {
            std::fill(send.begin() + slot, send.begin() + slot + 3, false);
            std::fill(tag.begin() + slot, tag.begin() + slot + 3, true);
        }
    }

    for (const auto* bytes : {&send, &tag, &last})
        if (WriteRuns(hub, hubIndex, image, *bytes) != HUB_SUCCESS) return HUB_ERR_OS;
    // Compared on every road: a write that did not take is no success.
    if (const uint32_t code = VerifyWritten(hub, hubIndex, std::span(image).first(written), readBack);
        code != HUB_SUCCESS)
        return code;
    return direct ? HUB_SUCCESS : CheckSizeWhereHubLooks(hubIndex, layout);
}
