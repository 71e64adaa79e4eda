#pragma once
// The default bench as the service tests load it: patched as a test needs, its clock at a fixed time.
#include <functional>
#include <nlohmann/json.hpp>

#include "sim/Machine.h"
#include "sim/bench/Bench.h"
#include "tests/support/TestSupport.h"

namespace hf2test {

using JsonPatch = std::function<void(nlohmann::json&)>;

// after changes the machine once the bench is loaded.
inline std::function<void(sim::Machine&)> PatchedDefaultBench(JsonPatch patch = {},
                                                              std::function<void(sim::Machine&)> after = {}) {
    return [patch, after](sim::Machine& m) {
        TempDir d;
        nlohmann::json j = nlohmann::json::parse(sim::DefaultBenchJson());
        if (patch) patch(j);
        WriteText(d.File("bench.json"), j.dump(2));
        sim::LoadBench(d.path(), m);
        m.benchDir.clear();
        m.clock.SetStart({2024, 1, 2, 3, 4, 5, 0});
        if (after) after(m);
    };
}

inline void DefaultBench(sim::Machine& m) { PatchedDefaultBench()(m); }

}  // namespace hf2test
