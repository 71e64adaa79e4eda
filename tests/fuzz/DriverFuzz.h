#pragma once
// What the driver's harnesses share: the input read field by field (zero past its end), and the
// checks every input ends with. A harness starts the adapter as the driver's own tests do
// (tests/driver), on a simulated kernel of its own; anything the kernel saw go wrong (a leak, a
// lock held, a wrong level) ends the run as a finding.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/sim/kernel/KernelRun.h"

namespace driverfuzz {

// The input, taken from the front.
struct Input {
    const uint8_t* data;
    size_t size;

    uint8_t Byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    uint32_t Le(int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint32_t(Byte()) << (8 * i);
        return v;
    }
    // Up to n bytes; fewer when the input runs out.
    std::string Bytes(size_t n) {
        n = std::min(n, size);
        std::string s(reinterpret_cast<const char*>(data), n);
        data += n;
        size -= n;
        return s;
    }
    template <typename T, size_t N>
    const T& Pick(const T (&table)[N]) {
        return table[Byte() % N];
    }
};

[[noreturn]] inline void Finding(const std::string& what) {
    std::fprintf(stderr, "driver fuzz: %s\n", what.c_str());
    std::abort();
}

// After the adapter is gone: no memory left, no violation recorded.
inline void CheckClean(const kerneltest::KernelRun& run) {
    if (!run.kernel.LiveMemory().empty()) Finding("memory left after halt");
    if (!run.kernel.Violations().empty()) Finding(run.Report());
}

}  // namespace driverfuzz
