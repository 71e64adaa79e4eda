#pragma once
// A machine and a simulated kernel of its own for one test run.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/Machine.h"
#include "sim/kernel/Kernel.h"

namespace kerneltest {

struct KernelRun {
    explicit KernelRun(uint64_t seed = 1, sim::kernel::Mode mode = sim::kernel::Mode::Deterministic)
        : kernel(machine, {seed, mode}) {
        sim::kernel::Install(&kernel);
    }
    ~KernelRun() { sim::kernel::Install(nullptr); }

    // The kinds of violation the run recorded, in order.
    std::vector<std::string> Kinds() const {
        std::vector<std::string> kinds;
        for (const auto& v : kernel.Violations()) kinds.push_back(v.kind);
        return kinds;
    }
    std::string Report() const {
        std::string s;
        for (const auto& v : kernel.Violations()) s += v.kind + ": " + v.text + "\n";
        return s;
    }

    sim::Machine machine;
    sim::kernel::Kernel kernel;
};

}  // namespace kerneltest
