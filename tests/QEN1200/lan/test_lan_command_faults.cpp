// A fault at control transfers spread over a whole Ethernet command, the enumeration that every
// command runs first included, in each of the device's ways of failing: after a failed command
// the EEPROM and the OTP are as they were (or erased whole by "/eel"), and a command that exits 0
// left them as a clean run does. A device that leaves the bus during the EEPROM size probe may
// keep the probe's test value, but only when the probe named the byte. Under a driver that refuses
// every write (DrvCmdMode 1) nothing changes and no byte is ever named.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "src/HF2/QEN1200/command/LanCommand.h"
#include "src/HF2/QEN1200/lan/LanContext.h"
#include "src/HF2/QEN1200/lan/LanControlClient.h"
#include "tests/QEN1200/lan/LanBench.h"
#include "tests/support/Checks.h"

using namespace lantest;

namespace {

const char kNamed[] = "may hold a test value";

struct Kind {
    const char* name;
    const char* action;  // "": stall
    int shortBy;         // >= 0: the transfer moves only this many bytes
    int burst;           // the driver makes three attempts at a transfer
};
const Kind kTimeout{.name = "Timeout", .action = "timeout", .shortBy = -1, .burst = 3},
    kStall{.name = "Stall", .action = "", .shortBy = -1, .burst = 3},
    kShort{.name = "Short", .action = "", .shortBy = 0, .burst = 3},
    kGone{.name = "Gone", .action = "gone", .shortBy = -1, .burst = 1};

struct CommandCase {
    const char* name;
    std::vector<std::string> args;
    bool erases;  // a clean run leaves the EEPROM blank
    Kind kind;
    std::string mode = "2";  // the driver's DrvCmdMode: "1" refuses every write
    int points = 3;          // fault points, spread over the command's transfers
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name << "_" << c.kind.name; }

// Each fault point runs on a bench of its own.
LanAdapter Adapter(const std::string& mode) {
    LanAdapter a{"qa"};
    a.chip = 0x1200;
    a.drvCmdMode = mode;
    a.eepromImage = EepromImage(512, kIdentity);
    return a;
}

struct Outcome {
    int exitCode = 0;
    Bytes eeprom, otp, eepromBefore, otpBefore;
    bool gone = false;
    std::string log;
};

// Runs the command with the fault rules from its nth control transfer (0: none); counts the
// transfers when asked.
Outcome RunCommand(const CommandCase& c, int nth, int* transfers = nullptr) {
    LanBench bench({Adapter(c.mode)});
    const auto run = bench.Run([&] {
        const Bytes eepromBefore = EepromOf("qa"), otpBefore = OtpOf("qa");
        if (nth == 0) sim::Current().faults.Add(sim::FailCall("qen:ctl@qa", 31, INT_MAX));
        for (int i = 0; nth > 0 && i < c.kind.burst; ++i) {
            sim::FaultRule rule = c.kind.shortBy >= 0 ? sim::ShortCall("qen:ctl@qa", c.kind.shortBy, nth + i)
                                                      : sim::FailCall("qen:ctl@qa", 31, nth + i);
            rule.action = c.kind.action;
            sim::Current().faults.Add(rule);
        }
        const int code = HandleLanCommand(c.args);
        const int seen = nth == 0 ? sim::Current().faults.Rules().back().seen : 0;
        sim::Current().faults.Clear();
        const Bytes eeprom = EepromOf("qa"), otp = OtpOf("qa");
        const auto hex = [](const Bytes& b) {
            std::string s;
            char two[4];
            for (uint8_t v : b) {
                std::snprintf(two, sizeof two, "%02x", v);
                s += two;
            }
            return s;
        };
        std::printf("\nexit=%d seen=%d gone=%d\neeprom=%s\notp=%s\nbefore=%s\notpBefore=%s\n", code, seen,
                    sim::Current().ethernet.Find("qa")->OnBus() ? 0 : 1, hex(eeprom).c_str(), hex(otp).c_str(),
                    hex(eepromBefore).c_str(), hex(otpBefore).c_str());
    });
    EXPECT_EQ(run.child.status, 0) << run.child.out;
    Outcome o;
    o.log = run.log;
    const auto field = [&](const char* key) {
        const size_t at = run.child.out.rfind(std::string("\n") + key + "=");
        if (at == std::string::npos) return std::string();
        const size_t from = at + std::strlen(key) + 2;
        return run.child.out.substr(from, run.child.out.find_first_of(" \n", from) - from);
    };
    const auto bytes = [&](const char* key) {
        const std::string h = field(key);
        Bytes b;
        for (size_t i = 0; i + 1 < h.size(); i += 2)
            b.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
        return b;
    };
    const size_t at = run.child.out.rfind("\nexit=");
    if (at != std::string::npos) {
        int seen = 0, gone = 0;
        std::sscanf(run.child.out.c_str() + at, "\nexit=%d seen=%d gone=%d", &o.exitCode, &seen, &gone);
        if (transfers) *transfers = seen;
        o.gone = gone != 0;
    }
    o.eeprom = bytes("eeprom");
    o.otp = bytes("otp");
    o.eepromBefore = bytes("before");
    o.otpBefore = bytes("otpBefore");
    return o;
}

// The control transfers of the EEPROM size probe in a command's run, as [first, end): the
// enumeration opens the control device, which brings the driver's adapter up, and probes first.
std::pair<int, int> ProbeWindow(const std::string& mode) {
    LanBench bench({Adapter(mode)});
    const auto run = bench.Run([&] {
        sim::Current().faults.Add(sim::FailCall("qen:ctl@qa", 31, INT_MAX));
        g_LanContext.device = CreateFileA(LAN_IOCTL_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        const int first = sim::Current().faults.Rules().back().seen;
        uint32_t size = 0;
        get_eeprom_size(g_LanContext, 0, &size);
        std::printf("\nprobe=%d %d\n", first, sim::Current().faults.Rules().back().seen);
    });
    EXPECT_EQ(run.child.status, 0) << run.child.out;
    std::pair<int, int> window{0, 0};
    const size_t at = run.child.out.rfind("\nprobe=");
    if (at != std::string::npos)
        std::sscanf(run.child.out.c_str() + at, "\nprobe=%d %d", &window.first, &window.second);
    return window;
}

class LanCommandFaults : public ::testing::TestWithParam<CommandCase> {};

TEST_P(LanCommandFaults, MemoriesAsTheyWereOrAsACleanRunLeavesThem) {
    const CommandCase& c = GetParam();
    static std::map<std::string, std::pair<int, Outcome>> clean;  // by command, once per process
    auto it = clean.find(c.name);
    if (it == clean.end()) {
        int transfers = 0;
        Outcome o = RunCommand(c, 0, &transfers);
        it = clean.emplace(c.name, std::make_pair(transfers, o)).first;
    }
    const int transfers = it->second.first;
    const Outcome& done = it->second.second;
    ASSERT_EQ(done.exitCode, 0) << "the command fails on a clean run";
    ASSERT_GT(transfers, c.points);
    RecordProperty("transfers", transfers);
    ASSERT_FALSE(done.eeprom.empty());
    EXPECT_EQ(done.eeprom, c.erases ? Bytes(512, 0xFF) : done.eepromBefore);
    // Points set apart by the kind, so that together the kinds reach more of the command.
    const int offset = static_cast<int>(std::string(c.kind.name).size());
    const bool readOnly = c.mode == "1";
    if (readOnly) {
        EXPECT_FALSE(hf2test::Contains(done.log, kNamed)) << "a byte named that no write reached";
    }
    // Under the read-only mode the points lie on the size probe's own transfers.
    std::pair<int, int> window{0, transfers};
    if (readOnly) {
        static std::map<std::string, std::pair<int, int>> probes;  // by mode, once per process
        if (!probes.count(c.mode)) probes[c.mode] = ProbeWindow(c.mode);
        window = probes[c.mode];
        ASSERT_GT(window.second, window.first) << "the probe makes no transfer";
        RecordProperty("probe", std::to_string(window.first) + "-" + std::to_string(window.second));
    }
    const int span = window.second - window.first;
    for (int i = 0; i < c.points; ++i) {
        const int nth = window.first + 1 + (offset + i * span / c.points) % span;
        const Outcome o = RunCommand(c, nth);
        SCOPED_TRACE("fault from transfer #" + std::to_string(nth) + " of " + std::to_string(transfers));
        ASSERT_FALSE(o.eeprom.empty());
        EXPECT_EQ(o.otp, o.otpBefore) << "the OTP changed";
        // The driver refuses the size probe's writes: nothing changes, and no byte is named.
        if (readOnly) {
            EXPECT_EQ(o.eeprom, o.eepromBefore) << "the EEPROM changed under a driver that refuses writes";
            EXPECT_FALSE(hf2test::Contains(o.log, kNamed)) << "a byte named that no write reached";
            continue;
        }
        if (o.exitCode == 0) {
            EXPECT_EQ(o.eeprom, done.eeprom) << "exit 0, but the EEPROM is not as a clean run leaves it";
            continue;
        }
        if (o.eeprom == o.eepromBefore || o.eeprom == done.eeprom) continue;
        EXPECT_TRUE(o.gone) << "the EEPROM changed on an adapter that is still there";
        EXPECT_TRUE(hf2test::Contains(o.log, kNamed)) << "the EEPROM changed and nothing says which byte";
    }
}

std::vector<CommandCase> CommandFaultCases() {
    const std::vector<std::pair<const char*, std::vector<std::string>>> commands = {
        {"List", {"/le"}},
        {"DumpEeprom", {"/rl"}},
        {"DumpOtp", {"/rl", "/o"}},
        {"Erase", {"/eel"}},
        {"RegisterWrite", {"/rwl", "0x118", "/val", "0x0700"}},
        {"Verify", {"/cvl", "\"usb2vid:0x1D5C\",\"usb2pid:0x7500\""}},
    };
    // Under the driver's read-only mode the enumeration's size probe only reads; its points lie
    // on the probe's transfers.
    const std::vector<std::pair<const char*, std::vector<std::string>>> readOnly = {
        {"ListReadOnly", {"/le"}},
        {"RegisterReadReadOnly", {"/rrl", "0x0"}},
    };
    std::vector<CommandCase> out;
    for (const auto& [name, args] : commands)
        for (const Kind& k : {kTimeout, kStall, kShort, kGone})
            out.push_back({.name = name, .args = args, .erases = std::string(name) == "Erase", .kind = k});
    for (const auto& [name, args] : readOnly)
        for (const Kind& k : {kTimeout, kStall, kShort, kGone})
            out.push_back({.name = name, .args = args, .erases = false, .kind = k, .mode = "1", .points = 6});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Lan, LanCommandFaults, ::testing::ValuesIn(CommandFaultCases()),
                         [](const auto& info) { return std::string(info.param.name) + "_" + info.param.kind.name; });

}  // namespace
