// The grammar of a configuration block, read record by record inside the bytes given: a record cut
// short by the end of the data ends the walk and is never used.
//
//   0x00-0x7F  run of n data bytes at current, current+1, ...; current += n afterwards
//   0x80 hi lo address record: current := hi lo
//   0x81-0xFD  skip: current += byte & 0x7F
//   0xFE 0x03  code address record: code address hi lo, flags (five bytes, no register edit)
//   0xFE m     mode for the runs that follow: 0 write, 1 set bits, 2 clear bits
//   0xFF       end of the block
// A block is read from address 0x3000 in mode 0, as the hub controller applies it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

constexpr uint16_t kBlockStartAddress = 0x3000;

enum class BlockRecordKind { Run, Address, Skip, Mode, CodeAddress };

struct BlockRecord {
    BlockRecordKind kind;
    size_t offset;                  // of the record's first byte in the block
    uint16_t address;               // current address after an address or skip record; a run's first address
    uint8_t mode;                   // the mode in force (after a mode record: the new one)
    std::span<const uint8_t> data;  // a run's data bytes
    uint16_t codeAddress;           // code address record only
    uint8_t flags;                  // code address record only
};

enum class BlockWalkEnd {
    EndMarker,  // the block ended with 0xFF
    EndOfData,  // the bytes ran out between records: no end marker
    Truncated,  // a record runs beyond the bytes given
};

// Calls visit for every complete record before the end marker.
BlockWalkEnd WalkConfigBlock(std::span<const uint8_t> block, const std::function<void(const BlockRecord&)>& visit);

// One data byte of a block at its address, in the mode it was written in.
struct BlockDataByte {
    uint16_t address;
    uint8_t mode;
    uint8_t value;
};

// Every data byte of the block's complete runs, in block order.
BlockWalkEnd CollectBlockData(std::span<const uint8_t> block, std::vector<BlockDataByte>& out);
