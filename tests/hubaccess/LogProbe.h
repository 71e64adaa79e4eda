#pragma once
// Runs a piece of the program in a child with the log open, and hands back the log it wrote.
#include <functional>
#include <string>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "tests/support/TestSupport.h"

namespace hf2test {

struct LogRun {
    ChildResult child;
    std::string log;
};

inline LogRun RunWithLog(const std::function<void()>& body, const std::function<void(sim::Machine&)>& setup = {},
                         const std::function<void(TempDir&)>& files = {}) {
    TempDir dir;
    if (files) files(dir);
    LogRun r;
    r.child = RunInChild(
        [&] {
            OpenLogFile();
            body();
        },
        dir.path(),
        [&](sim::Machine& m) {
            m.clock.SetStart({2024, 1, 2, 3, 4, 5, 0});
            if (setup) setup(m);
        });
    r.log = ReadText(dir.File("HF2.log"));
    return r;
}

}  // namespace hf2test
