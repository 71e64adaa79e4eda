// Device reads that decide what is burnt, or where, are made twice: one faulted answer (a byte
// changed on the wire) then shows as two answers that differ, and nothing is written on it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

enum class ReadTwiceResult {
    kSame,    // both reads answered, alike; the bytes hold the answer
    kFailed,  // a read failed
    kDiffer,  // both answered, differently: neither is trusted
};

// read(bytes) fills bytes and answers whether it could.
template <class Read>
ReadTwiceResult ReadTwice(std::span<uint8_t> bytes, Read&& read) {
    if (!read(bytes)) return ReadTwiceResult::kFailed;
    std::vector<uint8_t> again(bytes.size());
    if (!read(std::span<uint8_t>(again))) return ReadTwiceResult::kFailed;
    return std::equal(bytes.begin(), bytes.end(), again.begin()) ? ReadTwiceResult::kSame : ReadTwiceResult::kDiffer;
}
