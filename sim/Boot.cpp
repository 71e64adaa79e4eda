/*
 * Ties the machine's life to the process: a bench is loaded, the machine installed as the current
 * one, and an exit handler registered to save it. Failure in either direction ends the process
 * with status 3.
 */
#include "sim/Boot.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "sim/Machine.h"
#include "sim/bench/Bench.h"

namespace sim {

namespace {
void SaveAtExit() {
    if (!HasCurrent()) return;
    try {
        SaveBench(Current());
    } catch (const std::exception& e) {
        // Device memories that were not written back: the run cannot read as the command's success.
        std::fprintf(stderr, "hf2main: the bench could not be saved: %s\n", e.what());
        // _Exit flushes no streams, so all are flushed here; calling exit again from an exit
        // handler would be undefined.
        std::fflush(nullptr);
        std::_Exit(3);
    }
}
}  // namespace

void BootFromEnvironment() {
    const char* env = std::getenv("HF2_BENCH");
    std::string dir = env && *env ? env : "hf2bench";
    auto m = std::make_unique<Machine>();
    try {
        // Only the fallback directory is filled with defaults; a directory named in HF2_BENCH must
        // already hold a bench.
        if (!env || !*env) {
            if (!std::filesystem::exists(std::filesystem::path(dir) / "bench.json")) WriteDefaultBench(dir);
        }
        LoadBench(dir, *m);
    } catch (const BenchError& e) {
        std::fprintf(stderr, "hf2main: bench file %s\n", e.what());
        std::fflush(stderr);
        std::_Exit(3);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hf2main: bench %s: %s\n", dir.c_str(), e.what());
        std::fflush(stderr);
        std::_Exit(3);
    }
    Install(std::move(m));
    std::atexit(SaveAtExit);
}

}  // namespace sim
