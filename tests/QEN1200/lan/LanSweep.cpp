#include "tests/QEN1200/lan/LanSweep.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "platform/win32/win32.h"
#include "protocol/qen1200/LanIoctl.h"
#include "src/HF2/QEN1200/command/LanCommand.h"
#include "tests/faultsweep/EthernetJudge.h"
#include "tests/faultsweep/SweepEngine.h"

namespace lantest {

namespace {

using hf2test::FaultKind;
using hf2test::FaultPoint;
using hf2test::PointKind;

// The program's catch-all ends a command that threw with 3.
int RunCommand(const std::vector<std::string>& args) {
    try {
        return HandleLanCommand(args);
    } catch (...) {
        return 3;
    }
}

// A control transfer of adapter id as the transcript shows it: "qen <id>" and eight setup bytes.
bool IsTransferOf(const std::string& line, const std::string& id) {
    const std::string head = "qen " + id + " ";
    if (!line.starts_with(head) || line.size() < head.size() + 23) return false;
    for (size_t i = 0; i < 23; ++i) {
        const char ch = line[head.size() + i];
        if (i % 3 == 2 ? ch != ' ' : !std::isxdigit(static_cast<unsigned char>(ch)) || std::islower(ch)) return false;
    }
    return true;
}

// The fault-free run's points: every control-device request, open and file read the engine
// counts, and the faulted adapter's control transfers ("qen:ctl@<id>", the nth of them that met
// the adapter on the bus), every stride-th and the last.
std::vector<FaultPoint> LanPoints(const SweptCommand& c, size_t mark) {
    std::vector<FaultPoint> out = hf2test::PointsSince(mark, {"-"}, true);  // no hub transfers
    const auto& lines = sim::Current().transcript.lines;
    std::vector<FaultPoint> transfers;
    for (size_t i = mark; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!IsTransferOf(line, c.faulted) || line.ends_with("-> gone")) continue;
        std::istringstream in(line.substr(5 + c.faulted.size()));
        unsigned setup[8] = {};
        for (unsigned& b : setup) in >> std::hex >> b;
        FaultPoint p;
        p.call = "qen:ctl@" + c.faulted;
        p.nth = static_cast<int>(transfers.size()) + 1;
        p.size = setup[6] | setup[7] << 8;
        p.toDevice = (setup[0] & 0x80) == 0 && p.size > 0;
        p.shape = p.call;
        transfers.push_back(p);
    }
    for (size_t i = 0; i < transfers.size(); ++i)
        if (i % c.stride == 0 || i + 1 == transfers.size()) out.push_back(transfers[i]);
    return out;
}

// Which of its kind (requests, transfers) each point kept is, for the kinds in turn.
using Ordinals = std::map<std::pair<std::string, int>, size_t>;

// The whole model at a point. On this controller every failed control transfer stalls, so one
// stall stands for the errors too; a request may also throw deep inside the program. With turns n
// a point meets every n-th kind of its model, the next point the kinds after them, so that every
// kind meets every n-th point and each point a share of the model.
std::vector<FaultKind> LanKinds(const FaultPoint& p, size_t turns, size_t ordinal) {
    std::vector<FaultKind> model;
    for (const FaultKind k : hf2test::WholeModelAt(p))
        if (p.kind != PointKind::Transfer || (k != FaultKind::Error && k != FaultKind::ErrorZero)) model.push_back(k);
    if (p.kind == PointKind::Ioctl) model.push_back(FaultKind::Throw);
    std::vector<FaultKind> out;
    for (size_t k = 0; k < model.size(); ++k)
        if ((k + ordinal) % std::max<size_t>(1, turns) == 0) out.push_back(model[k]);
    return out;
}

// The driver tries a control transfer three times: a stall or a short transfer meets each try,
// so that the transfer fails; the adapter leaving the bus is the controller's "gone".
void ArmLanFault(sim::Faults& faults, const FaultPoint& p, FaultKind k) {
    sim::FaultRule r = hf2test::RuleFor(p.call, p.nth, p.size, k);
    if (p.kind != PointKind::Transfer || hf2test::Garbles(k)) {
        faults.Add(r);
        return;
    }
    if (k == FaultKind::LeaveBus) {
        r.action = "gone";
        faults.Add(r);
        return;
    }
    for (int i = 0; i < 3; ++i) {
        r.nth = p.nth + i;
        faults.Add(r);
    }
}

// What the log gained since it held at bytes.
std::string LogSince(std::streamoff at) {
    std::ifstream in("HF2.log", std::ios::binary);
    in.seekg(at);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::streamoff LogSize() {
    std::ifstream in("HF2.log", std::ios::binary | std::ios::ate);
    return in ? static_cast<std::streamoff>(in.tellg()) : 0;
}

// The size probe's one test byte, which an adapter that left the bus between its write and its
// put-back keeps: the one byte changed, named in the run's log with the value that restores it.
constexpr const char* kProbeWriteAstray = "EEPROM size probe: a test write to LAN adapter";

bool NamedProbeByte(const hf2test::Memory& now, const hf2test::Memory& before, const std::string& log) {
    if (now.size() != before.size()) return false;
    std::vector<size_t> changed;
    for (size_t i = 0; i < now.size(); ++i)
        if (now[i] != before[i]) changed.push_back(i);
    if (changed.size() != 1) return false;
    char restore[16];
    std::snprintf(restore, sizeof restore, "write 0x%02X", before[changed[0]]);
    for (size_t offset : {changed[0], changed[0] + 256}) {
        const size_t at = log.find("EEPROM size probe: byte " + std::to_string(offset) + " of LAN adapter");
        const size_t then = at == std::string::npos ? at : log.find("; ", at);
        if (then != std::string::npos && log.compare(then + 2, std::strlen(restore), restore) == 0) return true;
    }
    return false;
}

}  // namespace

void SweepCommand(const SweptCommand& c, const std::string& name, size_t part, size_t parts) {
    LanBench bench(c.adapters);
    if (c.bench) bench.Edit(c.bench);
    const auto run = bench.Run([&] {
        if (c.files) c.files();
        // The driver runs before the command, as it does on the user's machine: the points are
        // the command's own (its start has faults of its own, in the driver's tests).
        const HANDLE driver =
            CreateFileA(LAN_IOCTL_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(driver, INVALID_HANDLE_VALUE);
        CloseHandle(driver);
        static std::string lastLog;  // of the run the judge looks at (each run is a fork)
        hf2test::SweepSpec s;
        s.name = name;
        s.run = [&c] {
            const std::streamoff logged = LogSize();
            const int code = RunCommand(c.args);
            std::fflush(nullptr);
            lastLog = LogSince(logged);
            return code;
        };
        s.cleanCode = c.cleanCode;
        s.writes = !c.readOnly;
        s.ioctls = true;
        // The points come back from the fault-free run's fork through the engine's file: their
        // ordinals are counted from it at the first point asked for.
        auto ordinals = std::make_shared<Ordinals>();
        s.points = [&c](size_t mark) { return LanPoints(c, mark); };
        s.kinds = [&c, ordinals](const FaultPoint& p) {
            if (ordinals->empty()) {
                std::ifstream in("clean.txt");
                int code = 0;
                in >> code;
                size_t requests = 0, kept = 0;
                for (const FaultPoint& q : hf2test::ReadPoints(in))
                    (*ordinals)[{q.call, q.nth}] = q.kind == PointKind::Transfer ? kept++ : requests++;
            }
            const bool transfer = p.kind == PointKind::Transfer;
            return LanKinds(p, transfer ? c.transferTurns : c.requestTurns, (*ordinals)[{p.call, p.nth}]);
        };
        s.armFault = ArmLanFault;
        // A command that only reads names no adapter: no byte of any may change (but the size
        // probe's test byte that its log names).
        if (!c.readOnly)
            for (const LanAdapter& a : c.adapters) s.targets.insert(a.id);
        // A probe write garbled on its way may land on a byte nobody read: then the run fails and
        // says the EEPROM may have changed, which is all a program can do.
        static bool lastGarbled = false;
        hf2test::EthernetJudge judge{
            c.serials, [](const std::string& memory, const hf2test::Memory& was, const hf2test::Memory& now) {
                return memory.ends_with(" eeprom") &&
                       (NamedProbeByte(now, was, lastLog) ||
                        (lastGarbled && lastLog.find(kProbeWriteAstray) != std::string::npos));
            }};
        s.judge = [judge, targets = s.targets, &c](const hf2test::Memories& before, const hf2test::Memories& after,
                                                   const hf2test::Memories& clean, const hf2test::FaultedRun& r) {
            lastGarbled = r.garbled;
            // An adapter that left the bus for good before the line reached it is one the operator
            // took away: the line ends as a finished one (18), the adapters it reached as the
            // fault-free line leaves them, that one and every later one as they were.
            if (r.kind == FaultKind::LeaveBus && r.succeeded && c.adapters.size() > 1) {
                hf2test::Memories reached = clean;
                bool untouched = false;
                for (const LanAdapter& a : c.adapters) {
                    untouched = untouched || a.id == c.faulted;
                    if (!untouched) continue;
                    for (const auto& [name, bytes] : before)
                        if (name.starts_with(a.id + " ")) reached[name] = bytes;
                }
                if (judge(before, after, reached,
                          hf2test::JudgedRun{
                              .succeeded = true, .targets = targets, .sameBlocks = true, .garbled = r.garbled})
                        .empty())
                    return std::vector<std::string>{};
            }
            return judge(before, after, clean,
                         hf2test::JudgedRun{
                             .succeeded = r.succeeded, .targets = targets, .sameBlocks = true, .garbled = r.garbled});
        };
        hf2test::RunSweep(s, part, parts);
    });
    EXPECT_EQ(run.child.status, 0) << run.child.out;
}

std::vector<SweepParam> SweepParams(const std::vector<SweepCase>& cases) {
    std::vector<SweepParam> out;
    for (const SweepCase& c : cases)
        for (size_t part = 0; part < c.parts; ++part) out.push_back({c, part});
    return out;
}

std::string SweepParamName(const SweepParam& p) { return std::string(p.c.name) + "_" + std::to_string(p.part); }

}  // namespace lantest
