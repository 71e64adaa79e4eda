#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Refills lines with the adapters the driver lists; their number, or when there is none the code
// enumeration left (printed with its reason; it can be 0).
uint32_t FindLanAdapters(std::vector<std::string>& lines);
// After FindLanAdapters: when its enumeration ended at an adapter (of index upTo at most) that
// answered and could not be read, says so and gives the read's code; else 0.
uint32_t SayUnreadLanAdapter(uint32_t upTo = UINT32_MAX);
// The controller's adapters on the bus, whether or not their driver started them (0 when the
// system cannot tell).
size_t AttachedLanAdapters();
// "/le": the adapters, one "|->" line each, then every adapter closed. 0 after listing every one,
// the code of an adapter that answered and could not be read, else what FindLanAdapters gave.
uint32_t PrintLanAdapterList();
