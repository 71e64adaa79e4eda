#pragma once
// A device read that decides what is burnt, or where, is taken twice: one faulted answer then
// stops the run instead of reaching one-time memory.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

enum class TwiceRead { Agree, Failed, Disagree };

// Fills first by read(span) -> bool, then a second buffer of its size the same way. Agree only
// when both reads succeeded and delivered the same bytes; first then holds them.
template <class Read>
TwiceRead ReadTwice(std::span<uint8_t> first, Read read) {
    if (!read(first)) return TwiceRead::Failed;
    std::vector<uint8_t> second(first.size());
    if (!read(std::span<uint8_t>(second))) return TwiceRead::Failed;
    return std::equal(first.begin(), first.end(), second.begin()) ? TwiceRead::Agree : TwiceRead::Disagree;
}
