#pragma once
// A whole Ethernet command on a bench of adapters, on the sweep engine of every fault sweep: run
// once fault-free to find its fault points (every control-device request, the input file's reads,
// and the faulted adapter's control transfers, each one or an even sample of them), then once per
// point and fault kind of the whole model with exactly that fault, each run a fork of one child
// that loaded the bench; the one judge holds every memory of every adapter after each run.
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/QEN1200/lan/LanBench.h"
#include "tests/faultsweep/FaultPoints.h"

namespace lantest {

struct SweptCommand {
    std::vector<LanAdapter> adapters;
    std::string faulted;  // the adapter whose control transfers are faulted
    std::vector<std::string> args;
    std::function<void()> files;                      // input files in the working folder
    std::function<void(nlohmann::json&)> bench = {};  // changes to the bench: a line's prompts
    bool readOnly = false;                            // a listing or a verify: no byte may change
    std::vector<std::string> serials = {};            // serial texts that no two adapters may hold
    int cleanCode = 0;                                // the fault-free run's exit code (a line ends 18)
    // The faulted adapter's transfers faulted: every stride-th of them from the first (1: every
    // one) and the last; every request is faulted whatever the stride.
    size_t stride = 1;
    // The kinds in turn (LanSweep.cpp, LanKinds): each transfer or request faulted meets every
    // n-th kind of the whole model, the next one the kinds after them (1: every kind).
    size_t transferTurns = 1, requestTurns = 1;
};

// A command of a sweep, its points split over parts cases, so that each ends in time under the
// sanitizers.
struct SweepCase {
    const char* name;
    SweptCommand command;
    size_t parts;
};
struct SweepParam {
    SweepCase c;
    size_t part;
};
std::vector<SweepParam> SweepParams(const std::vector<SweepCase>& cases);
std::string SweepParamName(const SweepParam& p);
inline void PrintTo(const SweepParam& p, std::ostream* os) { *os << SweepParamName(p); }

// Faults every parts-th point from part on in every way of the model; fails the test on a run
// the judge finds wrong, naming the first findings.
void SweepCommand(const SweptCommand& c, const std::string& name, size_t part = 0, size_t parts = 1);

}  // namespace lantest
