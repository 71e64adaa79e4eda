// The command-line arguments of the Ethernet commands, any of them: the option rows' scan, the
// batch options, the combination rules and the register arguments. A register request that is
// taken fits its limits; a batch that is taken never gives one MAC address or serial number twice.
//
// Input: byte 0 chooses the command word; the rest, split at line ends, are the arguments after it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "src/HF2/QEN1200/command/LanBatchCounters.h"
#include "src/HF2/QEN1200/command/LanCommandOptions.h"
#include "src/HF2/QEN1200/command/LanRegisterArguments.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "tests/fuzz/FuzzReach.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

const char* const kWords[] = {"/pl", "/bpl", "/rl", "/gl", "/le", "/rrl", "/rwl", "/cvl", "/eel"};

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

void CheckRegisters(const std::vector<std::string>& args) {
    LanRegisterRequest r;
    if (!ParseRegisterArguments(args, r)) return;
    if (r.count == 0 || r.count > kMaxRegisterCount) Finding("a register count out of range taken");
    if (r.address > (r.phy ? kMaxPhyRegister : kMaxRegisterAddress)) Finding("a register address out of range taken");
    if (r.phy && r.address + r.count - 1 > kMaxPhyRegister) Finding("PHY registers past the last taken");
    if (r.values.size() > kMaxRegisterCount) Finding("more values kept than registers");
    for (const std::string& a : args)
        if (a == "/rwl" && r.values.size() != r.count) Finding("a write with a value count other than its length");
    if (r.phy)
        for (uint32_t v : r.values)
            if (v > 0xFFFF) Finding("a PHY value above 16 bits taken");
}

// The devices of a batch in turn, as the handler steps its counters after each programmed one.
void CheckBatch(LanCommandOptions& o) {
    std::set<std::string> serials;
    std::set<MacAddress> macs;
    for (int device = 0; device < 64 && g_CmdFlags.lanBatchMode; ++device) {
        std::optional<std::string> serial = o.serialText;
        if (!TakeBatchCounters(o, serial)) break;
        if (o.serialGiven && serial && !serials.insert(*serial).second) Finding("one serial number given twice");
        if (o.macGiven && !macs.insert(o.mac).second) Finding("one MAC address given twice");
        AdvanceBatchCounters(o);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hf2fuzz::StartMachine();
    // The input file the programming commands name, for their file test.
    static const char* const ini = hf2fuzz::InputFile("golden.ini", reinterpret_cast<const uint8_t*>("x"), 1);
    (void)ini;
    if (size < 1 || size > 4096) return 0;
    std::vector<std::string> args = {kWords[data[0] % (sizeof kWords / sizeof *kWords)]};
    std::string arg;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == '\n') {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += static_cast<char>(data[i]);
        }
    }
    if (!arg.empty()) args.push_back(arg);
    g_CmdFlags = CmdFlags{};
    CheckRegisters(args);
    LanCommandOptions o;
    const bool scanned = ScanLanOptions(args, o) == kCommandGoOn;
    // A programming command is scanned only once its input file opened.
    hf2fuzz::ReadBackIf(scanned && (o.programEeprom || o.programOtp));
    if (scanned && g_CmdFlags.lanBatchMode && ReadLanBatchOptions(args, o) == kCommandGoOn &&
        SettleLanSelections(o) == kCommandGoOn && (o.programEeprom || o.programOtp))
        CheckBatch(o);
    g_CmdFlags = CmdFlags{};
    hf2fuzz::ForgetRun();
    return 0;
}
