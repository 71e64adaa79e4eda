#pragma once
#include <array>
#include <cstdint>
#include <memory>

namespace sim {

// The controller's plain registers, one word each (their addresses are multiples of 4: the vendor
// requests and the bench refuse any other), zero until written. Kept in pages of 256 words, each
// made on its first write and cleared rather than given back at a reset: a register access is an
// index, not a search.
class QenRegisterFile {
public:
    uint32_t Get(uint16_t address) const {
        const auto& page = pages_[address >> 10];
        return page ? (*page)[(address >> 2) & 0xFF] : 0;
    }
    uint32_t& operator[](uint16_t address) {
        auto& page = pages_[address >> 10];
        if (!page) page = std::make_unique<Page>();  // value-initialised: all zero
        return (*page)[(address >> 2) & 0xFF];
    }
    void Clear() {
        for (auto& page : pages_)
            if (page) page->fill(0);
    }

private:
    using Page = std::array<uint32_t, 256>;
    std::array<std::unique_ptr<Page>, 64> pages_;
};

}  // namespace sim
