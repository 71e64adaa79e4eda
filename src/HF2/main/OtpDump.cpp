/*
 * Prints an OTP image file as readable records. DumpOtpFile loads the file and either treats it
 * all as one block or walks its tagged directory, handing each record that passes its checks to
 * DumpOtpBlock. The block walk there calls PrintRecord for each entry. Headings and errors obey
 * the silent switch, while data bytes go straight to stdout.
 */
#include "src/HF2/main/OtpDump.h"

#include <cstdio>
#include <span>
#include <vector>

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "src/HF2/hubaccess/base/TextFormat.h"
#include "src/HF2/hubaccess/hub/ConfigBlockWalk.h"
#include "src/HF2/hubservices/inputs/InputFile.h"
#include "src/HF2/hubservices/otp/TaggedDirectory.h"

namespace {
constexpr uint32_t kDumpLimit = 8192;
constexpr uint8_t kSuccess = 10, kError = 12, kNotice = 14, kPlain = 255;

void Line(const char* text, uint8_t colour) { ConsolePrint(text, g_CmdFlags.consoleSilent, colour); }
void Fragment(const char* text, uint8_t colour) { ConsoleFragment(text, g_CmdFlags.consoleSilent, colour); }

// The data bytes appear whatever the switches.
void DataBytes(std::span<const uint8_t> data) {
    // Up to 16 bytes stay on the heading's line; 20 bytes start on a new line, as a row of 16 and
    // a row of 4.
    if (data.size() > 16) std::printf("\r\n");
    for (size_t k = 0; k < data.size(); ++k) {
        std::printf("0x%02X ", data[k]);
        if ((k + 1) % 16 == 0) std::printf("\r\n");
    }
    std::printf("\n");
    // Pushes the buffered bytes out before the console functions write the next heading.
    std::fflush(stdout);
}

void PrintRecord(const BlockRecord& r) {
    if (r.kind == BlockRecordKind::CodeAddress) {
        Fragment(StringPrintf("\nCode Address = 0x%04X, ", r.codeAddress).c_str(), kSuccess);
        Fragment(StringPrintf("Flags = %02X\n", r.flags).c_str(), kSuccess);
        return;
    }
    if (r.kind != BlockRecordKind::Run) return;
    Fragment(StringPrintf("\n0x%04X [LEN:%d]", r.address, static_cast<int>(r.data.size())).c_str(), kPlain);
    // The mode tells how the bytes apply to the address: assigned, bits set, or bits cleared. Mode
    // 1 with the single byte 0x01 at 0x0012 prints "0x0012 [LEN:1] |= 0x01".
    if (r.mode == 0) Fragment(" = ", kNotice);
    if (r.mode == 1) Fragment(" |= ", kNotice);
    if (r.mode == 2) Fragment(" &= ~", kNotice);
    DataBytes(r.data);
}
}  // namespace

void DumpOtpBlock(const uint8_t* buffer, size_t start, size_t end) {
    // The range is half-open, and the caller must keep end within the buffer, as its size is not
    // known here.
    if (!buffer || end <= start) return;
    const std::span<const uint8_t> block(buffer + start, end - start);
    const BlockWalkEnd how = WalkConfigBlock(block, PrintRecord);
    if (how == BlockWalkEnd::Truncated) Line("\nRecord truncated: its last entry runs beyond the data", kError);
    if (how == BlockWalkEnd::EndOfData) Line("\nRecord has no end marker", kError);
}

bool DumpOtpFile(const char* path) {
    std::vector<uint8_t> image;
    const InputRead read = ReadInputFile(path, kDumpLimit, image);
    // An empty file is a failed read, as the whole-file read of an input has it.
    if (read == InputRead::Unreadable || read == InputRead::Empty) {
        Line("Could not Read Input file", kError);
        return false;
    }
    if (read != InputRead::Ok) {
        Line("Invalid file size", kError);
        return false;
    }
    // The image size alone decides between the two layouts.
    const std::optional<size_t> top = TaggedDirectoryTop(image.size());
    if (!top) {
        Line("OTP Configuration (OTPGen created)", kNotice);
        Line("Record 1", kNotice);
        DumpOtpBlock(image.data(), 0, image.size());
        return true;
    }
    Line("OTP Configuration (Read from Device)", kNotice);
    WalkTaggedDirectory(image, *top, [&](const TaggedRecord& r) {
        // The bounds are tested before the block is touched. A bad record is reported and skipped,
        // and the dump still returns true.
        if (!r.inImage) {
            Line(StringPrintf("Record %d : Offset and length beyond the image", r.number).c_str(), kError);
            return;
        }
        if (!r.checksumOk) {
            Line(StringPrintf("Record %d : Checksum Invalid", r.number).c_str(), kError);
            return;
        }
        Fragment(StringPrintf("\nRecord %d", r.number).c_str(), kNotice);
        DumpOtpBlock(image.data(), r.offset, static_cast<size_t>(r.offset) + r.length);
    });
    return true;
}
