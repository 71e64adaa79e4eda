#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Refills lines with the adapters the driver lists; their number, or when there is none the code
// enumeration left (printed with its reason; it can be 0).
uint32_t FindLanAdapters(std::vector<std::string>& lines);
// "/le": the adapters, one "|->" line each, then every adapter closed. 0 after listing at least one,
// else what FindLanAdapters gave.
uint32_t PrintLanAdapterList();
