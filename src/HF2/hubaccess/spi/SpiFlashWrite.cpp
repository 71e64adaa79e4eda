// The SPI flash writer: runs a command table through the pass-through, programs the image by pages
// (or by words on the slow family) and reads the flash back.
#include "src/HF2/hubaccess/spi/SpiFlashWrite.h"

#include <algorithm>
#include <vector>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/ReadTwice.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"

namespace {
constexpr uint8_t kStatusRead = 0x05;
constexpr uint8_t kWriteEnable = 0x06;
constexpr uint8_t kWriteDisable = 0x04;
constexpr uint8_t kPageProgram = 0x02;
constexpr uint8_t kWordProgram = 0xAD;
constexpr uint8_t kBlockErase = 0xD8;
// The hub boots the image in its flash when it finds its boot tag ("2DFU") here: an image that
// reaches it and did not go in whole loses the block that holds the tag again.
constexpr uint32_t kBootTagAt = 0xFFFA;
constexpr uint32_t kBootTagSize = 4;
constexpr uint32_t kReadyBeforeEraseMs = 500;
constexpr int kQuickPolls = 64;         // a program usually ends within these
constexpr uint32_t kShortPauseMs = 1;   // then pause between polls,
constexpr uint32_t kLongPauseMs = 20;   // longer once a wait has lasted
constexpr uint32_t kLongWaitMs = 1000;  // this long
constexpr uint32_t kVerifyDelayMs = 5;

bool IsStatusRead(const SpiCommandStep& s) {
    return s.direction == kSpiStepWrite && s.length >= 1 && !s.bytes.empty() && s.bytes[0] == kStatusRead;
}

// The status read of the program loops: 0x05 0x00 and a 2-byte response.
struct StatusPoll {
    uint8_t command[2] = {kStatusRead, 0x00};
    uint8_t status[2] = {};
    SpiCommandStep write{kSpiStepWrite, command, 2, 2};
    SpiCommandStep read{kSpiStepRead, status, 0, 2};
    bool Wait(HubRecord* r, uint8_t mask) { return WaitSpiStatus(r, write, read, mask); }
    void Once(HubRecord* r) {
        const ReadMark poll(ReadTrust::Poll);  // its answer decides nothing
        RunSpiCommandStep(r, write);
        RunSpiCommandStep(r, read);
    }
};

bool SendByte(HubRecord* r, uint8_t byte) {
    uint8_t b[1] = {byte};
    return RunSpiCommandStep(r, {kSpiStepWrite, b, 1, 1});
}

void PutAddress(uint8_t* at, uint32_t address) {
    at[0] = static_cast<uint8_t>(address >> 16);
    at[1] = static_cast<uint8_t>(address >> 8);
    at[2] = static_cast<uint8_t>(address);
}

enum class StepsEnd { Program, End, WaitFailed };

// Runs the steps from `at` up to the table's program step (then `at` is the step after it) or its
// end. Only the status waits can stop the table: the read-back judges what the other steps did.
StepsEnd RunSteps(HubRecord* r, std::span<const SpiCommandStep> steps, size_t& at) {
    const ReadMark judged(ReadTrust::CheckedByValue);  // by the read-back of the image
    while (at < steps.size()) {
        const SpiCommandStep& s = steps[at];
        if (s.direction == kSpiStepEnd) return StepsEnd::End;
        if (s.direction == kSpiStepProgram) {
            ++at;
            return StepsEnd::Program;
        }
        // A status step goes out, is repeated with its read until the part is idle, and then the
        // table's own read step follows.
        if (IsStatusRead(s) && at + 1 < steps.size() && steps[at + 1].direction == kSpiStepRead) {
            RunSpiCommandStep(r, s);
            if (!WaitSpiStatus(r, s, steps[at + 1], kSpiStatusBusy)) return StepsEnd::WaitFailed;
            RunSpiCommandStep(r, steps[at + 1]);
            at += 2;
            continue;
        }
        RunSpiCommandStep(r, s);
        ++at;
    }
    return StepsEnd::End;
}

// Page programs of `chunk` bytes at multiples of it over image[from, to), so none crosses a page;
// the last one carries only what is left of the image. Stops at the first program transfer that
// fails: false.
bool ProgramPages(HubRecord* r, std::span<const uint8_t> image, uint16_t chunk, uint32_t from, uint32_t to) {
    StatusPoll poll;
    std::vector<uint8_t> command(4 + chunk);
    for (uint32_t a = from; a < to; a += chunk) {
        const auto n = static_cast<uint16_t>(std::min<size_t>(chunk, to - a));
        command[0] = kPageProgram;
        PutAddress(&command[1], a);
        std::copy_n(image.begin() + a, n, command.begin() + 4);
        if (!poll.Wait(r, kSpiStatusNotReady)) return false;
        SendByte(r, kWriteEnable);
        poll.Once(r);
        const auto length = static_cast<uint16_t>(4 + n);
        if (!RunSpiCommandStep(r, {kSpiStepWrite, command, length, length})) {
            WriteLog(1, "WriteSpiFlashImage : page program at 0x%05x failed", static_cast<unsigned>(a));
            return false;
        }
    }
    return true;
}

// Auto-address-increment programming of image[from, to), two bytes per command, closed with write
// disable; the first word that fails ends the run, still closed. A piece of odd length ends with
// its last byte alone in a byte program: no byte beyond it is sent.
bool ProgramWords(HubRecord* r, std::span<const uint8_t> image, uint32_t from, uint32_t to) {
    StatusPoll poll;
    auto words = from + ((to - from) & ~uint32_t{1});
    bool ok = true;
    for (uint32_t a = from; a < words; a += 2) {
        if (!poll.Wait(r, kSpiStatusNotReady)) return false;
        if (a == from) {
            SendByte(r, kWriteEnable);
            uint8_t first[6] = {kWordProgram, 0x00, 0x00, 0x00, image[a], image[a + 1]};
            PutAddress(&first[1], a);
            ok = RunSpiCommandStep(r, {kSpiStepWrite, first, 6, 6});
        } else {
            uint8_t next[3] = {kWordProgram, image[a], image[a + 1]};
            ok = RunSpiCommandStep(r, {kSpiStepWrite, next, 3, 3});
        }
        if (!ok) {
            WriteLog(1, "WriteSpiFlashImage : word program at 0x%05x failed", static_cast<unsigned>(a));
            words = a + 2;  // what is left is not sent; the part still leaves word mode below
            break;
        }
    }
    if (words > from) {
        // A part still busy with the last word would ignore the write disable and stay in word mode.
        ok = poll.Wait(r, kSpiStatusNotReady) && ok;
        ok = SendByte(r, kWriteDisable) && ok;
        ok = poll.Wait(r, kSpiStatusNotReady) && ok;
    }
    if (ok && words < to) {
        if (!poll.Wait(r, kSpiStatusNotReady)) return false;
        SendByte(r, kWriteEnable);
        uint8_t last[5] = {kPageProgram, 0, 0, 0, image[words]};
        PutAddress(&last[1], words);
        ok = RunSpiCommandStep(r, {kSpiStepWrite, last, 5, 5}) && ok;
        ok = poll.Wait(r, kSpiStatusNotReady) && ok;
    }
    return ok;
}

// The pieces of an image in the order they are programmed: the page of the boot tag last. The
// table has erased the tag's block before any other, so a write that stops on its way (the hub
// gone, a program failing) leaves no tag over an image, or a configuration area, that did not go
// in whole.
struct Piece {
    uint32_t from;
    uint32_t to;
};
std::vector<Piece> ProgramOrder(uint32_t length, uint16_t page) {
    if (length < kBootTagAt + kBootTagSize) return {{0, length}};
    const uint32_t tagPage = kBootTagAt & ~(uint32_t{page} - 1);
    const uint32_t tagEnd = std::min(tagPage + page, length);
    std::vector<Piece> pieces{{0, tagPage}};
    if (tagEnd < length) pieces.push_back({tagEnd, length});
    pieces.push_back({tagPage, tagEnd});
    return pieces;
}

bool ProgramImage(HubRecord* r, std::span<const uint8_t> image, uint16_t chunk, bool wordMode) {
    for (const Piece& p : ProgramOrder(static_cast<uint32_t>(image.size()), chunk))
        if (p.from < p.to &&
            !(wordMode ? ProgramWords(r, image, p.from, p.to) : ProgramPages(r, image, chunk, p.from, p.to)))
            return false;
    return true;
}

uint32_t VerifySpiFlash(HubRecord* record, std::span<const uint8_t> image) {
    Sleep(kVerifyDelayMs);
    std::vector<uint8_t> back(kSpiVerifyBufferSize, 0xCC);
    const auto last = static_cast<uint32_t>(image.size() - 1);
    const ReadMark readBack(ReadTrust::CheckedByValue);
    // The read road is chosen anew from the hub's record: it enters and leaves the pass-through itself.
    if (!read_spi_memory(record->bIndex, 0, last, back.data())) {
        WriteLog(1, "WriteSpiFlashImage : read-back failed, error 0x%x", record->dwLastError);
        return HUB_ERR_SPI_READBACK;
    }
    const auto diff = std::mismatch(image.begin(), image.end(), back.begin());
    if (diff.first != image.end()) {
        WriteLog(1, "WriteSpiFlashImage : read-back differs at 0x%05zx: 0x%02X written, 0x%02X read",
                 static_cast<size_t>(diff.first - image.begin()), *diff.first, *diff.second);
        return HUB_ERR_SPI_READBACK;
    }
    return HUB_SUCCESS;
}

// After a write that failed, inside the pass-through: the block that holds the boot tag is erased,
// so that the hub never boots an image that did not go in whole. Best effort: a part that is not
// ready soon, or a hub that no longer answers, keeps what it has.
void EraseBootTagBlock(HubRecord* r) {
    const ReadMark polls(ReadTrust::Poll);
    StatusPoll poll;
    const DWORD start = GetTickCount();
    bool ready = false;
    for (int polls = 0; !ready && GetTickCount() - start < kReadyBeforeEraseMs; ++polls) {
        if (!RunSpiCommandStep(r, poll.write) || !RunSpiCommandStep(r, poll.read)) return;
        ready = (poll.status[1] & kSpiStatusBusy) == 0;
        if (!ready && polls >= kQuickPolls) Sleep(kShortPauseMs);
    }
    uint8_t erase[4] = {kBlockErase, 0, 0, 0};
    PutAddress(&erase[1], kBootTagAt);
    if (!ready || !SendByte(r, kWriteEnable) || !RunSpiCommandStep(r, {kSpiStepWrite, erase, 4, 4})) return;
    poll.Wait(r, kSpiStatusBusy);
    WriteLog(1, "WriteSpiFlashImage : the block of the boot tag was erased after the failed write");
}
}  // namespace

bool WaitSpiStatus(HubRecord* record, const SpiCommandStep& write, const SpiCommandStep& read, uint8_t mask) {
    const ReadMark polls(ReadTrust::Poll);
    const DWORD start = GetTickCount();
    uint8_t status = 0;
    for (int polls = 0;; ++polls) {
        const bool answered =
            read.bytes.size() >= 2 && RunSpiCommandStep(record, write) && RunSpiCommandStep(record, read);
        if (answered) {
            status = read.bytes[1];
            if ((status & mask) == 0) return true;
        }
        const DWORD waited = GetTickCount() - start;
        if (waited >= kSpiStatusWaitLimitMs) {
            WriteLog(1, "SPI flash not ready after %lu ms (status 0x%02X%s)", static_cast<unsigned long>(waited),
                     status, answered ? "" : ", last status read failed");
            return false;
        }
        if (polls >= kQuickPolls) Sleep(waited < kLongWaitMs ? kShortPauseMs : kLongPauseMs);
    }
}

uint32_t WriteSpiFlashImage(std::span<const uint8_t> image, HubRecord* record, bool eraseConfig, uint32_t length) {
    if (!record || length == 0 || length > kSpiImageMax || length > image.size()) {
        WriteLog(1, "WriteSpiFlashImage : image length 0x%x refused (image buffer 0x%zx bytes, at most 0x%x)", length,
                 image.size(), kSpiImageMax);
        return HUB_ERR_OUT_OF_RANGE;
    }
    const auto data = image.first(length);
    const bool tagged = length >= kBootTagAt + kBootTagSize;
    CHubClassVirtual* hubs = GetHubInstance();
    if (!hubs->SetSpiPassThru(record, true)) {
        WriteLog(1, "WriteSpiFlashImage : SPI pass thru enter failed");
        hubs->SetSpiPassThru(record, false);
        return HUB_ERR_SPI_ENTER;
    }
    const uint16_t chunk = record->FirmwareRevision() == kSpiSmallChunkFirmware ? kSpiSmallPageChunk : kSpiPageChunk;
    char name[kSpiFlashNameSize] = {};
    uint8_t modes = 0;
    if (const uint32_t code = IdentifySpiFlash(name, record, &modes); code != HUB_SUCCESS) {
        hubs->SetSpiPassThru(record, false);
        return code;
    }
    const bool wordMode = (modes & kSpiWordProgram) != 0;
    const bool unlockFamily = (modes & kSpiGlobalUnlock) != 0;
    const bool eraseConfigBlock = length > kSpiConfigBlock || eraseConfig;
    WriteLog(3, "Writing 0x%x bytes to the SPI flash, %u bytes per program command%s", length,
             wordMode ? kSpiWordChunk : chunk, eraseConfigBlock ? ", configuration block erased" : "");

    SpiWriteTable table(unlockFamily, wordMode, eraseConfigBlock);
    const auto steps = table.Steps();
    size_t at = 0;
    uint32_t result = HUB_SUCCESS;
    switch (RunSteps(record, steps, at)) {
        case StepsEnd::WaitFailed:
            result = HUB_ERR_SPI_TRANSFER;
            break;
        case StepsEnd::Program:
            if (!ProgramImage(record, data, chunk, wordMode)) {
                WriteLog(1, "WriteSpiFlashImage : programming the flash failed");
                result = HUB_ERR_SPI_TRANSFER;
            } else if (RunSteps(record, steps, at) == StepsEnd::WaitFailed) {
                result = HUB_ERR_SPI_TRANSFER;
            }
            break;
        case StepsEnd::End:
            break;
    }
    if (result != HUB_SUCCESS && tagged) EraseBootTagBlock(record);
    // The closing steps have run: the pass-through is left before the read-back, whose road
    // enters and leaves it by itself.
    if (!hubs->SetSpiPassThru(record, false)) {
        WriteLog(1, "WriteSpiFlashImage : SPI pass thru exit failed");
        return HUB_ERR_SPI_EXIT;
    }
    if (result != HUB_SUCCESS) return result;
    result = VerifySpiFlash(record, data);
    if (result != HUB_SUCCESS && tagged) {
        if (hubs->SetSpiPassThru(record, true)) EraseBootTagBlock(record);
        hubs->SetSpiPassThru(record, false);
    }
    return result;
}
