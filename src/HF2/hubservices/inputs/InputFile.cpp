/*
 * Reads an input file whole into memory, from the held work file if there is one and otherwise
 * from disk. The size is tested against the limit before anything is copied or allocated, and
 * bytes is left empty on every result but Ok.
 */
#include "src/HF2/hubservices/inputs/InputFile.h"

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/FileHelpers.h"
#include "src/HF2/hubservices/WorkFiles.h"

InputRead ReadInputFile(const char* path, uint32_t limit, std::vector<uint8_t>& bytes) {
    bytes.clear();
    // A work file of the run is taken as the run made it, never as the file now reads.
    if (const std::vector<uint8_t>* held = HeldWorkFile(path)) {
        if (held->empty()) return InputRead::Empty;
        if (held->size() > limit) return InputRead::TooLarge;
        bytes = *held;
        return InputRead::Ok;
    }
    uint32_t size = 0;
    if (!FileSizeOnDisk32(path, size)) return InputRead::Unreadable;
    if (size == 0) return InputRead::Empty;
    if (size > limit) return InputRead::TooLarge;
    bytes.resize(size);
    uint32_t got = 0;
    // The file can shrink after its size was taken; comparing got with size keeps a partly filled
    // buffer from passing as the file.
    if (!ReadBinfile(path, bytes.data(), size, &got) || got != size) {
        bytes.clear();
        return InputRead::Unreadable;
    }
    return InputRead::Ok;
}

bool InputFileIsThere(const char* path) { return path && *path && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }
