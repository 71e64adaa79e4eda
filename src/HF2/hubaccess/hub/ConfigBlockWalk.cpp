/*
 * Splits a configuration block into records by their lead byte and hands each one to a callback,
 * carrying the current address and mode from record to record. CollectBlockData rides on that walk
 * and flattens the runs into single bytes, each with its own address and mode.
 */
#include "src/HF2/hubaccess/hub/ConfigBlockWalk.h"

BlockWalkEnd WalkConfigBlock(std::span<const uint8_t> block, const std::function<void(const BlockRecord&)>& visit) {
    uint16_t address = kBlockStartAddress;
    uint8_t mode = 0;
    size_t at = 0;
    const size_t size = block.size();
    while (at < size) {
        const uint8_t b = block[at];
        BlockRecord r{BlockRecordKind::Run, at, address, mode, {}, 0, 0};
        if (b == 0xFF) return BlockWalkEnd::EndMarker;
        if (b <= 0x7F) {
            // Since at < size, the subtraction cannot wrap; a run of 5 with only 4 bytes left ends
            // the walk without a visit.
            if (size - at - 1 < b) return BlockWalkEnd::Truncated;
            r.data = block.subspan(at + 1, b);
            visit(r);
            // Moves on only after the visit, which needs the run's first address, and wraps at 16
            // bits.
            address = static_cast<uint16_t>(address + b);
            at += 1 + static_cast<size_t>(b);
        } else if (b == 0x80) {
            if (size - at < 3) return BlockWalkEnd::Truncated;
            address = static_cast<uint16_t>(block[at + 1] << 8 | block[at + 2]);
            r.kind = BlockRecordKind::Address;
            r.address = address;
            visit(r);
            at += 3;
        } else if (b == 0xFE) {
            if (size - at < 2) return BlockWalkEnd::Truncated;
            // Tested before the mode case, so 3 never becomes the mode; address and mode stay as
            // they were.
            if (block[at + 1] == 0x03) {
                if (size - at < 5) return BlockWalkEnd::Truncated;
                r.kind = BlockRecordKind::CodeAddress;
                r.codeAddress = static_cast<uint16_t>(block[at + 2] << 8 | block[at + 3]);
                r.flags = block[at + 4];
                visit(r);
                at += 5;
            } else {
                mode = block[at + 1];
                r.kind = BlockRecordKind::Mode;
                r.mode = mode;
                visit(r);
                at += 2;
            }
        } else {
            // For example, 0x85 moves the address from 0x3000 to 0x3005.
            address = static_cast<uint16_t>(address + (b & 0x7F));
            r.kind = BlockRecordKind::Skip;
            r.address = address;
            visit(r);
            at += 1;
        }
    }
    return BlockWalkEnd::EndOfData;
}

BlockWalkEnd CollectBlockData(std::span<const uint8_t> block, std::vector<BlockDataByte>& out) {
    return WalkConfigBlock(block, [&](const BlockRecord& r) {
        if (r.kind != BlockRecordKind::Run) return;
        for (size_t k = 0; k < r.data.size(); ++k)
            out.push_back({static_cast<uint16_t>(r.address + k), r.mode, r.data[k]});
    });
}
