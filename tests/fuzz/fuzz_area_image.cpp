// The area-image loader and its walk of the tagged directory over any file: byte 0 picks the hub
// family, the rest is the file (area dumps are 2048 or 8192 bytes; other sizes are single blocks).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "src/HF2/hubaccess/base/Settings.h"
#include "src/HF2/hubservices/inputs/ConfigurationImage.h"
#include "src/HF2/hubservices/otp/TaggedDirectory.h"
#include "tests/fuzz/FuzzReach.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hf2fuzz::StartMachine();
    if (size < 1 || size > 8194) return 0;
    const uint32_t family = data[0] % 5;
    const char* path = hf2fuzz::InputFile("area.bin", data + 1, size - 1);
    std::vector<std::string> names, values;
    g_DefaultValueMap.clear();
    LoadConfigurationImage(path, family, names, values);
    hf2fuzz::ReadBackIf(!names.empty());

    // The directory walk on its own, over an exact-size copy.
    const std::vector<uint8_t> image(data + 1, data + size);
    if (auto top = TaggedDirectoryTop(image.size())) {
        WalkTaggedDirectory(image, *top, [&](const TaggedRecord& r) {
            if (r.inImage && (size_t{r.offset} + r.length > image.size())) __builtin_trap();
            if (r.inImage) (void)r.Block(image);
        });
    }
    return 0;
}
