#pragma once
// The default bench in a directory of its own, edited before it is read.
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "sim/bench/Bench.h"

namespace controltest {

using Edit = std::function<void(nlohmann::json& bench)>;

inline void WriteBench(const std::string& dir, const Edit& edit) {
    sim::WriteDefaultBench(dir);
    if (!edit) return;
    nlohmann::json j;
    {
        std::ifstream in(dir + "/bench.json");
        in >> j;
    }
    edit(j);
    std::ofstream(dir + "/bench.json") << j.dump(2);
}

}  // namespace controltest
