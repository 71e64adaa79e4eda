#pragma once
// A whole Ethernet command on a bench of adapters, run once cleanly to count its control-device
// requests and the adapter's transfers within each, then once for each point with exactly one
// fault; each faulted run is a fork of one child that loaded the bench, so every run starts from
// the same machine. After each run every memory of every adapter is judged against the clean run's.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tests/QEN1200/lan/LanBench.h"

namespace lantest {

// Gone and Stall strike the faulted adapter's control transfers (a stall three times, as the
// driver tries a transfer three times): the first, middle and last of each request's. Failed and
// Throw strike every control-device request: a failure the system answers, and an unexpected one
// deep inside the program. ShortTransfer (three times too) and ShortAnswer cut a transfer or a
// request's answer short, letting none, one, half or all but one of its bytes through, on a sample
// of the points (LanSweep.cpp, SweepPoints).
enum class SweepFault { Gone, Stall, Failed, Throw, ShortTransfer, ShortAnswer };
const char* SweepFaultName(SweepFault kind);

struct SweptCommand {
    std::vector<LanAdapter> adapters;
    std::string faulted;  // the adapter whose transfers Gone and Stall strike
    std::vector<std::string> args;
    std::function<void()> files;                      // input files in the working folder
    std::function<void(nlohmann::json&)> bench = {};  // changes to the bench: a line's prompts
    bool readOnly = false;                            // a listing or a verify: no byte may change
    std::vector<std::string> serials = {};            // serial texts that no two adapters may hold
    int cleanCode = 0;                                // the clean run's exit code (a line ends 18)
};

// A command of a sweep: its cases are one for each kind and part, so that each ends in time under
// the sanitizers.
struct SweepCase {
    const char* name;
    SweptCommand command;
    size_t parts;
};
struct SweepParam {
    SweepCase c;
    SweepFault kind;
    size_t part;
};
std::vector<SweepParam> SweepParams(const std::vector<SweepCase>& cases);
std::string SweepParamName(const SweepParam& p);

// Faults every parts-th point from part on with kind; fails the test on a run that breaks the
// invariant, naming the first few.
void SweepCommand(const SweptCommand& c, SweepFault kind, size_t part = 0, size_t parts = 1);

}  // namespace lantest
