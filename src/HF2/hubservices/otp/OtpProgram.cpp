// Appends one configuration block to a hub's OTP area: read the whole area, find room behind the
// data, then burn the block, its directory entry and a counter bit, each read back before the next.
#include <algorithm>
#include <cstdio>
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

// Bytes of the area sent with one write.
struct ByteRun {
    uint16_t at = 0;
    uint16_t n = 0;
};

// The writes of one programming, in the order they go out, each read back before the next: the
// block; its entry but the tag; the tag, which makes the entry one the hub lists; then the counter
// and the marks of bad entries. A write cut short or garbled then leaves no entry over a block that
// is not whole, no listed entry that is wrong, and no counter bit for a block that is not listed.
struct OtpSends {
    std::vector<ByteRun> block, entry, tag, last;
};

// Adds byte i to the runs, joining the last run when it ends at i.
void AddByte(std::vector<ByteRun>& runs, uint16_t i) {
    if (!runs.empty() && runs.back().at + runs.back().n == i)
        ++runs.back().n;
    else
        runs.push_back({i, 1});
}

// The bytes of image that differ from read in [from, to), as runs.
void AddChanged(std::vector<ByteRun>& runs, const std::vector<uint8_t>& read, const std::vector<uint8_t>& image,
                uint16_t from, uint16_t to) {
    for (uint16_t i = from; i < to; ++i)
        if (image[i] != read[i]) AddByte(runs, i);
}

uint32_t WriteRuns(CHubClassVirtual* hub, uint8_t hubIndex, const std::vector<uint8_t>& image,
                   const std::vector<ByteRun>& runs) {
    for (const ByteRun& run : runs) {
        uint32_t moved = 0;
        if (hub->OtpWrite(hubIndex, run.at, image.data() + run.at, run.n, &moved) != HUB_SUCCESS) return HUB_ERR_OS;
    }
    return HUB_SUCCESS;
}

bool SameOver(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const std::vector<ByteRun>& runs) {
    for (const ByteRun& run : runs)
        if (!std::equal(a.begin() + run.at, a.begin() + run.at + run.n, b.begin() + run.at)) return false;
    return true;
}

// The bytes of the runs read back into readBack. A read-back that differs is read once more before
// it counts as a mismatch: one faulted read costs no second burn.
uint32_t VerifyWritten(CHubClassVirtual* hub, uint8_t hubIndex, const std::vector<uint8_t>& image,
                       const std::vector<ByteRun>& runs, std::vector<uint8_t>& readBack) {
    const ReadMark readBackMark(ReadTrust::CheckedByValue);
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (const ByteRun& run : runs) {
            uint32_t moved = 0;
            if (hub->OtpRead(hubIndex, run.at, readBack.data() + run.at, run.n, &moved) != HUB_SUCCESS ||
                moved != run.n)
                return HUB_ERR_OS;
        }
        if (SameOver(image, readBack, runs)) return HUB_SUCCESS;
        WriteLog(1, "OTPProgramHandler : the OTP area read back differs from what was written%s",
                 attempt == 0 ? ", read again" : "");
    }
    return HUB_ERR_OTP_READBACK;
}

// One write and its read-back. Bits that did not take, where no bit reads set that must stay clear,
// are burnt once more and read back: OTP takes them late, never back. 0; 4 a transfer failed; 24 the
// bytes read back other than written and cannot be burnt right (readBack holds them).
uint32_t BurnAndVerify(CHubClassVirtual* hub, uint8_t hubIndex, const std::vector<uint8_t>& image,
                       const std::vector<ByteRun>& runs, std::vector<uint8_t>& readBack) {
    if (WriteRuns(hub, hubIndex, image, runs) != HUB_SUCCESS) return HUB_ERR_OS;
    const uint32_t code = VerifyWritten(hub, hubIndex, image, runs, readBack);
    if (code != HUB_ERR_OTP_READBACK) return code;
    std::vector<ByteRun> again;
    for (const ByteRun& run : runs) {
        if (!Burnable(readBack, image, run.at, run.n)) return HUB_ERR_OTP_READBACK;
        AddChanged(again, readBack, image, run.at, static_cast<uint16_t>(run.at + run.n));
    }
    if (WriteRuns(hub, hubIndex, image, again) != HUB_SUCCESS) return HUB_ERR_OS;
    return VerifyWritten(hub, hubIndex, image, runs, readBack);
}

// Whether the tag bytes of the slot can no longer take "IDX": the directory ends at such a slot for
// good, so the area takes no further block.
bool TagBroken(const OtpLayout& layout, const std::vector<uint8_t>& bytes, uint16_t slot) {
    static constexpr uint8_t kTag[3] = {'I', 'D', 'X'};
    if (layout.format == OTP_DIR_FIVE_BYTE) return false;
    for (int k = 0; k < 3; ++k)
        if ((bytes[slot + k] & ~kTag[k]) != 0) return true;
    return false;
}

void NoteAtSlot(const char* form, uint16_t slot) {
    char line[200];
    std::snprintf(line, sizeof line, form, static_cast<unsigned>(slot));
    RefuseOtpProgram(line);
}

// A five-byte entry has no tag: it is listed as it burnt, over a wrong range, unless its checksum
// no longer matches that range. Its checksum byte is burnt to 0xFF, the mark of a bad entry, so the
// hub passes over it; either way the programming ends, as a second one would count on from it.
uint32_t InvalidateFiveByteEntry(CHubClassVirtual* hub, uint8_t hubIndex, const OtpLayout& layout, uint16_t slot,
                                 const std::vector<uint8_t>& image, std::vector<uint8_t>& readBack) {
    const uint16_t offset = static_cast<uint16_t>((readBack[slot + 1] << 8) | readBack[slot + 2]);
    const uint16_t length = static_cast<uint16_t>((readBack[slot + 3] << 8) | readBack[slot + 4]);
    const bool inArea = offset >= layout.dataStart && offset + length <= layout.size;
    std::vector<uint8_t> marked = image;
    std::copy(readBack.begin() + slot, readBack.begin() + slot + layout.entrySize, marked.begin() + slot);
    marked[slot] = 0xFF;
    if ((!inArea || Xor(marked.data() + offset, length) != 0xFF) &&
        BurnAndVerify(hub, hubIndex, marked, {{slot, 1}}, readBack) == HUB_SUCCESS) {
        NoteAtSlot(
            "The OTP directory entry at 0x%x did not read back as written and cannot be burnt right: it is "
            "marked invalid, and the block is in the area, but no entry lists it",
            slot);
        return HUB_ERR_OTP_COUNTER;
    }
    NoteAtSlot(
        "The OTP directory entry at 0x%x did not read back as written and cannot be burnt right: the "
        "directory lists it as it burnt",
        slot);
    return HUB_ERR_OTP_COUNTER;
}

// Before the tag no entry lists the block: a failure there may be programmed again, which places
// the block where it can still go (or refuses). Once the entry is listed, a failure ends the
// programming: a second one would list a second copy or count over a wrong counter.
uint32_t BurnInOrder(CHubClassVirtual* hub, uint8_t hubIndex, const OtpLayout& layout, uint16_t slot,
                     const std::vector<uint8_t>& read, const std::vector<uint8_t>& image, const OtpSends& sends) {
    std::vector<uint8_t> readBack = read;
    // Bytes the area already holds as they must be (a block of a programming that stopped before
    // its entry) are not burnt again.
    const auto burn = [&](const std::vector<ByteRun>& runs) {
        return runs.empty() || SameOver(read, image, runs) ? HUB_SUCCESS
                                                           : BurnAndVerify(hub, hubIndex, image, runs, readBack);
    };
    uint32_t code = burn(sends.block);
    if (code != HUB_SUCCESS) return code;
    code = burn(sends.entry);
    if (code == HUB_ERR_OTP_READBACK) {
        if (layout.format == OTP_DIR_FIVE_BYTE)
            return InvalidateFiveByteEntry(hub, hubIndex, layout, slot, image, readBack);
        NoteAtSlot(
            "The OTP directory entry at 0x%x did not read back as written and cannot be burnt right: the "
            "block is in the area, but no entry lists it",
            slot);
    }
    if (code != HUB_SUCCESS) return code;
    code = burn(sends.tag);
    if (code == HUB_ERR_OTP_READBACK && TagBroken(layout, readBack, slot))
        NoteAtSlot(
            "The OTP directory entry at 0x%x holds a broken tag: the directory ends there, and the area can "
            "take no further block",
            slot);
    if (code != HUB_SUCCESS) return code;
    code = burn(sends.last);
    if (code != HUB_ERR_OTP_READBACK) return code;
    const uint16_t c = layout.counterAt;
    if (layout.counter != OtpCounterForm::None && (readBack[c] != image[c] || readBack[c + 1] != image[c + 1])) {
        WriteLog(1, "OTPProgramHandler : the usage counter reads 0x%02X 0x%02X, 0x%02X 0x%02X were written",
                 readBack[c], readBack[c + 1], image[c], image[c + 1]);
        RefuseOtpProgram(
            "The OTP usage counter did not read back as written and cannot be burnt right: the block "
            "is in the area, but its counter is wrong");
        return HUB_ERR_OTP_COUNTER;
    }
    // A mark over a bad entry that did not take: the block is listed and counted, but the run did
    // not write what it meant to.
    WriteLog(1, "OTPProgramHandler : the mark of a bad directory entry did not read back as written");
    return HUB_ERR_OS;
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
    if (ChipTraitsOf(*r).otp.smbusImage && RoadOf(*r).smbus) {
        if (length > size) {
            WriteLog(1, "OTPProgramHandler : image of %u bytes does not fit an area of %u bytes",
                     static_cast<unsigned>(length), static_cast<unsigned>(size));
            return HUB_ERR_OTP_FULL;
        }
        std::copy(block, block + length, image.begin());
        AdvanceOtpCounter(layout, image, clearing, false, g_CmdFlags.otpLock != 0);
        return BurnAndVerify(hub, hubIndex, image, {{0, length}}, readBack);
    }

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
    AdvanceOtpCounter(layout, image, clearing, true, g_CmdFlags.otpLock != 0);
    const uint16_t tagSize = layout.format == OTP_DIR_FIVE_BYTE ? 0 : 3;
    OtpSends sends;
    sends.block.push_back({end, length});
    sends.entry.push_back({static_cast<uint16_t>(slot + tagSize), static_cast<uint16_t>(layout.entrySize - tagSize)});
    if (tagSize) sends.tag.push_back({slot, tagSize});
    // Beside the block and its entry only the counter and the marks of bad entries (above the new
    // entry) change.
    AddChanged(sends.last, read, image, layout.counterAt, static_cast<uint16_t>(layout.counterAt + 2));
    AddChanged(sends.last, read, image, static_cast<uint16_t>(slot + layout.entrySize), size);
    if (const uint32_t code = BurnInOrder(hub, hubIndex, layout, slot, read, image, sends); code != HUB_SUCCESS)
        return code;
    return CheckSizeWhereHubLooks(hubIndex, layout);
}
