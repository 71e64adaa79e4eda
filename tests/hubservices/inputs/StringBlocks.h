#pragma once
// Configuration blocks that set hub strings the way the string builders lay them out, and bench hubs
// programmed with them and dumped.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/HF2/hubaccess/base/HubTypes.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/otp/OtpArea.h"
#include "tests/hubservices/BlockCodec.h"
#include "tests/hubservices/otp/OtpProgramBench.h"

namespace hf2test {

inline void AddBytes(std::vector<Edit>& edits, uint16_t at, const Bytes& bytes) {
    for (size_t k = 0; k < bytes.size(); ++k) edits.push_back({static_cast<uint16_t>(at + k), 0, bytes[k]});
}

inline Bytes Descriptor(const std::string& text) {
    Bytes d{static_cast<uint8_t>(2 * text.size() + 2), 0x03};
    for (char c : text) {
        d.push_back(static_cast<uint8_t>(c));
        d.push_back(0);
    }
    return d;
}

inline Bytes EncodeSorted(std::vector<Edit> edits) {
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.address < b.address; });
    return Encode(edits);
}

// USB 2.0 strings (the non-empty ones) of QHB31XX and QHB32XX hubs: index registers, entries, descriptors from 0x4329.
inline void AddUsb2Strings(std::vector<Edit>& e, const std::string& manufacturer, const std::string& product) {
    const Bytes m = Descriptor(manufacturer), p = Descriptor(product);
    const uint16_t mAt = 0x4329, pAt = static_cast<uint16_t>(mAt + m.size());
    if (!manufacturer.empty()) {
        AddBytes(e, 0x3013, {1});
        AddBytes(e, 0x426D, {0x01, 0x07, 0x00, m[0], static_cast<uint8_t>(mAt >> 8), static_cast<uint8_t>(mAt)});
        AddBytes(e, mAt, m);
    }
    if (!product.empty()) {
        AddBytes(e, 0x3014, {2});
        AddBytes(e, 0x4273, {0x01, 0x08, 0x00, p[0], static_cast<uint8_t>(pAt >> 8), static_cast<uint8_t>(pAt)});
        AddBytes(e, pAt, p);
    }
}

// USB 3 strings (the non-empty ones): the family's table (QHB32XX from 0x4414, QHB31XX from 0x4418) and indexes.
inline void AddUsb3Strings(std::vector<Edit>& e, uint32_t family, const std::string& manufacturer,
                           const std::string& product) {
    const bool f32 = family == HUB_FAMILY_QHB32XX;
    const uint16_t table = f32 ? 0x4414 : 0x4418;
    const Bytes m = Descriptor(manufacturer), p = Descriptor(product);
    const uint16_t mAt = 0x4460, pAt = static_cast<uint16_t>((mAt + m.size() + 3) & ~3u);
    if (!manufacturer.empty()) {
        AddBytes(e, table, {m[0], 0x00, static_cast<uint8_t>(mAt - 0x4400), 0x00});
        AddBytes(e, 0x444E, {static_cast<uint8_t>(f32 ? 1 : 2)});
        AddBytes(e, mAt, m);
    }
    if (!product.empty()) {
        AddBytes(e, table + 4, {p[0], 0x00, static_cast<uint8_t>(pAt - 0x4400), 0x00});
        AddBytes(e, 0x444F, {static_cast<uint8_t>(f32 ? 2 : 3)});
        AddBytes(e, pAt, p);
    }
}

inline Bytes FourStringBlock(uint32_t family, const std::string& m, const std::string& p, const std::string& m3,
                             const std::string& p3) {
    std::vector<Edit> e;
    AddUsb2Strings(e, m, p);
    AddUsb3Strings(e, family, m3, p3);
    return EncodeSorted(e);
}

// Programs the blocks one after the other into the bench hub and dumps its area into dumpName.
inline void ProgramAndDump(const BenchHub& hub, const std::vector<Bytes>& blocks, const std::string& dumpName) {
    uint8_t index = OpenBenchHub(hub);
    ASSERT_NE(index, 255);
    for (const Bytes& b : blocks) {
        WriteBlockFile("block.cfg", b);
        ASSERT_TRUE(ProgramOtpFromFile("block.cfg", index));
        index = ReopenAfterReset(hub, index);
        ASSERT_NE(index, 255);
    }
    std::string name = dumpName;
    ASSERT_TRUE(GetL3Services().read_memory(index, 0, true, name));
}

}  // namespace hf2test
