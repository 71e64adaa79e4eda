#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What "/rrl" and "/rwl" ask for: count registers from address, controller or PHY registers, and
// for a write the values (at most 256 of them are kept).
struct LanRegisterRequest {
    uint32_t address = 0;
    uint32_t count = 1;
    bool phy = false;
    std::vector<uint32_t> values;
};

constexpr uint32_t kMaxRegisterCount = 256;
constexpr uint32_t kMaxRegisterAddress = 0x1FFF;
constexpr uint32_t kMaxPhyRegister = 31;

// Reads the register arguments of the whole command; prints why and answers false when the request
// cannot be carried out.
bool ParseRegisterArguments(const std::vector<std::string>& args, LanRegisterRequest& request);
