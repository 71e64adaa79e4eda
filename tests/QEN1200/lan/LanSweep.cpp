#include "tests/QEN1200/lan/LanSweep.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "src/HF2/QEN1200/command/LanCommand.h"
#include "tests/support/ChildGuard.h"

namespace lantest {

namespace {

constexpr char kRequests[] = "DeviceIoControl";

// The memories of the bench's adapters: EEPROM and OTP of each in turn.
std::vector<Bytes> MemoriesNow(const SweptCommand& c) {
    std::vector<Bytes> out;
    for (const LanAdapter& a : c.adapters) {
        out.push_back(EepromOf(a.id));
        out.push_back(OtpOf(a.id));
    }
    return out;
}

std::string MemoryName(const SweptCommand& c, size_t i) { return c.adapters[i / 2].id + (i % 2 ? " OTP" : " EEPROM"); }

// The program's catch-all ends a command that threw with 3.
int RunCommand(const std::vector<std::string>& args) {
    try {
        return HandleLanCommand(args);
    } catch (...) {
        return 3;
    }
}

std::string MemoryHex(const Bytes& b) {
    std::string s = "-";
    char two[4];
    for (uint8_t v : b) {
        std::snprintf(two, sizeof two, "%02x", v);
        s += two;
    }
    return s;
}

Bytes MemoryBytes(const std::string& h) {
    Bytes b;
    for (size_t i = 1; i + 1 < h.size(); i += 2)
        b.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
}

struct CleanRun {
    int code = -1;
    int transfers = 0;  // of the faulted adapter
    int requests = 0;
    std::vector<int> ends;  // the faulted adapter's transfers up to the end of each request
    std::vector<Bytes> memories;
    std::vector<int> moved;     // the bytes each of the faulted adapter's transfers moved
    std::vector<int> answered;  // the bytes of each request's answer; -1 for a failed request
};

// One faulted run: the transfer or request struck, and for a short kind the bytes it lets through.
struct Point {
    int nth = 0;
    int bytes = -1;
};

// The bytes a transfer line moved ("-> ok <n>"), or a request line answered ("-> ok out=<hex>");
// -1 for a failed one.
int MovedBytes(const std::string& line) {
    const size_t at = line.rfind(" -> ok ");
    if (at == std::string::npos) return -1;
    if (line.compare(at + 7, 4, "out=") == 0) return static_cast<int>((line.size() - at - 11) / 2);
    return std::atoi(line.c_str() + at + 7);
}

// The short answers of a transfer or request that moved n bytes: none, one, half and all but one.
std::vector<int> ShortLengths(int n) {
    std::vector<int> out;
    for (int bytes : {0, 1, n / 2, n - 1})
        if (bytes >= 0 && bytes < n && std::find(out.begin(), out.end(), bytes) == out.end()) out.push_back(bytes);
    return out;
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

// The transfers Gone and Stall strike: the first, the middle and the last of each request's own,
// so that the adapter fails between every two steps of the command and inside each of them.
std::vector<int> TransferPoints(const CleanRun& clean) {
    std::vector<int> out;
    int from = 0;
    for (int end : clean.ends) {
        if (end > from)
            for (int nth : {from + 1, from + 1 + (end - from) / 2, end})
                if (out.empty() || out.back() < nth) out.push_back(nth);
        from = end;
    }
    return out;
}

// Where kind strikes. Gone and Stall: the first, middle and last transfer of each request; Failed
// and Throw: every request. The short kinds sample, as their four lengths at every point would
// quadruple the sweep: ShortTransfer the middle transfer of each request (the driver fails a short
// transfer as it fails a stalled one), ShortAnswer every other request; their points take the
// lengths in turn, so that each length meets every kind of transfer or request of a command.
std::vector<Point> SweepPoints(const CleanRun& clean, SweepFault kind) {
    std::vector<int> struck;
    if (kind == SweepFault::Gone || kind == SweepFault::Stall) {
        struck = TransferPoints(clean);
    } else if (kind == SweepFault::ShortTransfer) {
        int from = 0;
        for (int end : clean.ends) {
            if (end > from) struck.push_back(from + 1 + (end - from) / 2);
            from = end;
        }
    } else {
        for (int nth = 1; nth <= clean.requests; nth += kind == SweepFault::ShortAnswer ? 2 : 1) struck.push_back(nth);
    }
    std::vector<Point> out;
    if (kind != SweepFault::ShortTransfer && kind != SweepFault::ShortAnswer) {
        for (int nth : struck) out.push_back({nth});
        return out;
    }
    const std::vector<int>& sizes = kind == SweepFault::ShortTransfer ? clean.moved : clean.answered;
    size_t turn = 0;
    for (int nth : struck) {
        if (nth < 1 || static_cast<size_t>(nth) > sizes.size()) continue;
        const std::vector<int> lengths = ShortLengths(sizes[static_cast<size_t>(nth - 1)]);
        if (!lengths.empty()) out.push_back({nth, lengths[turn++ % lengths.size()]});
    }
    return out;
}

CleanRun RunClean(const SweptCommand& c) {
    LanBench bench(c.adapters);
    if (c.bench) bench.Edit(c.bench);
    const auto run = bench.Run([&] {
        if (c.files) c.files();
        sim::Current().faults.Add(sim::FailCall("qen:ctl@" + c.faulted, 31, INT_MAX));
        sim::Current().faults.Add(sim::FailCall(kRequests, 31, INT_MAX));
        const int code = RunCommand(c.args);
        const auto& rules = sim::Current().faults.Rules();
        std::printf("\nclean=%d %d %d\n", code, rules[0].seen, rules[1].seen);
        sim::Current().faults.Clear();
        int transfers = 0;
        for (const std::string& line : sim::Current().transcript.lines) {
            // Requests to an adapter off the bus meet no fault and are not counted.
            if (IsTransferOf(line, c.faulted) && !line.ends_with("-> gone")) {
                ++transfers;
                std::printf("moved=%d\n", MovedBytes(line));
            }
            if (line.starts_with("ioctl ")) std::printf("end=%d\nanswered=%d\n", transfers, MovedBytes(line));
        }
        std::printf("transfers=%d\n", transfers);
        for (const Bytes& m : MemoriesNow(c)) std::printf("mem=%s\n", MemoryHex(m).c_str());
    });
    EXPECT_EQ(run.child.status, 0) << run.child.out;
    CleanRun clean;
    const size_t at = run.child.out.rfind("\nclean=");
    if (at == std::string::npos) {
        ADD_FAILURE() << "the clean run ends early: " << run.child.out << run.log;
        return clean;
    }
    std::istringstream in(run.child.out.substr(at + 7));
    in >> clean.code >> clean.transfers >> clean.requests;
    int counted = 0;
    for (std::string line; in >> line;) {
        if (line.starts_with("mem=")) clean.memories.push_back(MemoryBytes(line.substr(4)));
        if (line.starts_with("end=")) clean.ends.push_back(std::stoi(line.substr(4)));
        if (line.starts_with("moved=")) clean.moved.push_back(std::stoi(line.substr(6)));
        if (line.starts_with("answered=")) clean.answered.push_back(std::stoi(line.substr(9)));
        if (line.starts_with("transfers=")) counted = std::stoi(line.substr(10));
    }
    EXPECT_EQ(counted, clean.transfers) << "the transcript shows other transfers than the faults count";
    EXPECT_EQ(clean.ends.size(), static_cast<size_t>(clean.requests)) << "the transcript shows other requests";
    EXPECT_EQ(clean.moved.size(), static_cast<size_t>(clean.transfers));
    EXPECT_EQ(clean.answered.size(), static_cast<size_t>(clean.requests));
    return clean;
}

void Arm(const SweptCommand& c, SweepFault kind, const Point& point) {
    auto& faults = sim::Current().faults;
    const std::string transfer = "qen:ctl@" + c.faulted;
    const int nth = point.nth;
    switch (kind) {
        case SweepFault::ShortTransfer:
            // Three times, as the driver tries a transfer three times.
            for (int i = 0; i < 3; ++i) faults.Add(sim::ShortCall(transfer, point.bytes, nth + i));
            break;
        case SweepFault::ShortAnswer:
            faults.Add(sim::ShortCall(kRequests, point.bytes, nth));
            break;
        case SweepFault::Gone: {
            sim::FaultRule r = sim::FailCall(transfer, 31, nth);
            r.action = "gone";
            faults.Add(r);
            break;
        }
        case SweepFault::Stall:
            for (int i = 0; i < 3; ++i) faults.Add(sim::FailCall(transfer, 31, nth + i));
            break;
        case SweepFault::Failed:
            faults.Add(sim::FailCall(kRequests, 31, nth));
            break;
        case SweepFault::Throw: {
            sim::FaultRule r = sim::FailCall(kRequests, 31, nth);
            r.action = "throw";
            faults.Add(r);
            break;
        }
    }
}

// A memory without the signature its image would give it: the controller loads none of it, or
// (OTP) still loads what it loaded before: the image its byte 0 selects (0xF3: at 0, 0xF7: at 256).
bool Unsigned(size_t i, const Bytes& now, const Bytes& before) {
    if (now.empty()) return true;
    if (i % 2 == 0) return now[0] != 0xA5;
    if (before.empty() || now.size() != before.size() || now[0] != before[0]) return false;
    const size_t from = before[0] == 0xF3 ? 0 : before[0] == 0xF7 ? 256 : now.size();
    const size_t to = std::min(now.size(), from + 256);
    return std::equal(now.begin() + static_cast<long>(std::min(from, to)), now.begin() + static_cast<long>(to),
                      before.begin() + static_cast<long>(std::min(from, to)));
}

bool HoldsUtf16(const Bytes& memory, const std::string& text) {
    Bytes wide;
    for (char ch : text) wide.insert(wide.end(), {static_cast<uint8_t>(ch), 0});
    return std::search(memory.begin(), memory.end(), wide.begin(), wide.end()) != memory.end();
}

// Where a memory differs from what it was: the first few offsets, their bytes before and now.
std::string Differences(const Bytes& now, const Bytes& before) {
    std::string out;
    int shown = 0;
    char text[48];
    for (size_t i = 0; i < std::min(now.size(), before.size()) && shown < 8; ++i)
        if (now[i] != before[i]) {
            std::snprintf(text, sizeof text, " %zu: %02x->%02x", i, before[i], now[i]);
            out += text;
            ++shown;
        }
    return out.empty() ? " none" : out;
}

// The size probe's one test byte, which an adapter that left the bus between its write and its
// put-back keeps: the one byte changed, named in the log with the value that restores it.
bool NamedProbeByte(const Bytes& now, const Bytes& before, const std::string& log) {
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

// The invariant a user relies on after one faulted run that ended with code.
void Judge(const SweptCommand& c, const CleanRun& clean, const std::vector<Bytes>& before, int code,
           const std::string& log) {
    const std::vector<Bytes> now = MemoriesNow(c);
    ASSERT_EQ(now.size(), clean.memories.size());
    for (size_t i = 0; i < now.size(); ++i) {
        if (c.readOnly) {
            EXPECT_TRUE(now[i] == before[i])
                << MemoryName(c, i) << " changed by a command that only reads:" << Differences(now[i], before[i]);
        } else if (code == 0) {
            EXPECT_TRUE(now[i] == clean.memories[i])
                << MemoryName(c, i)
                << " differs from the clean run's, exit 0:" << Differences(now[i], clean.memories[i]);
        } else {
            // Unchanged, or whole as one of the clean run's memories, or without a signature.
            const bool whole = std::find(clean.memories.begin(), clean.memories.end(), now[i]) != clean.memories.end();
            EXPECT_TRUE(now[i] == before[i] || whole || Unsigned(i, now[i], before[i]) ||
                        NamedProbeByte(now[i], before[i], log))
                << MemoryName(c, i) << " holds a signature over a partial image, exit " << code
                << "; from before:" << Differences(now[i], before[i]);
        }
    }
    // What was written on an adapter is used: no MAC address or serial number on two of them.
    std::set<Bytes> macs;
    for (size_t i = 0; i < now.size(); i += 2) {
        if (now[i] == before[i] || now[i].size() < 7) continue;
        EXPECT_TRUE(macs.insert(Bytes(now[i].begin() + 1, now[i].begin() + 7)).second)
            << "the MAC address of " << MemoryName(c, i) << " is on another adapter too";
    }
    for (const std::string& serial : c.serials) {
        int holders = 0;
        for (size_t i = 0; i < now.size(); i += 2)
            if (now[i] != before[i] && HoldsUtf16(now[i], serial)) ++holders;
        EXPECT_LE(holders, 1) << "serial " << serial << " is on " << holders << " adapters";
    }
}

// The checks of the running test so far; whether one of those after the first failed: a run is
// judged by its own checks, not by those of the test around it.
int ResultParts() { return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); }
bool FailedSince(int first) {
    const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = first; i < result->total_part_count(); ++i)
        if (result->GetTestPartResult(i).failed()) return true;
    return false;
}

}  // namespace

const char* SweepFaultName(SweepFault kind) {
    switch (kind) {
        case SweepFault::Gone:
            return "Gone";
        case SweepFault::Stall:
            return "Stall";
        case SweepFault::Failed:
            return "Failed";
        case SweepFault::ShortTransfer:
            return "ShortTransfer";
        case SweepFault::ShortAnswer:
            return "ShortAnswer";
        default:
            return "Throw";
    }
}

void SweepCommand(const SweptCommand& c, SweepFault kind, size_t part, size_t parts) {
    const CleanRun clean = RunClean(c);
    ASSERT_FALSE(clean.memories.empty());
    ASSERT_EQ(clean.code, c.cleanCode) << "the clean run fails";
    const std::vector<Point> all = SweepPoints(clean, kind);
    std::vector<Point> points;
    for (size_t i = part; i < all.size(); i += parts) points.push_back(all[i]);
    ASSERT_FALSE(points.empty());
    std::printf("[ sweep    ] %s at %zu of %zu points (%d requests, %d transfers), exit %d on a clean run\n",
                SweepFaultName(kind), points.size(), all.size(), clean.requests, clean.transfers, clean.code);
    LanBench bench(c.adapters);
    if (c.bench) bench.Edit(c.bench);
    const auto run = bench.Run([&] {
        if (c.files) c.files();
        const std::vector<Bytes> before = MemoriesNow(c);
        if (!c.readOnly) {
            ASSERT_NE(clean.memories, before) << "the clean run writes nothing";
        }
        int failures = 0, runs = 0;
        for (const Point& point : points) {
            ++runs;
            std::fflush(nullptr);
            const pid_t pid = fork();
            if (pid == 0) {
                hf2test::GuardForkedChild();
                const int checked = ResultParts();
                const std::streamoff logged = LogSize();
                Arm(c, kind, point);
                const int code = RunCommand(c.args);
                sim::Current().faults.Clear();
                std::fflush(nullptr);
                Judge(c, clean, before, code, LogSince(logged));
                std::fflush(nullptr);
                _exit(FailedSince(checked) ? 1 : 0);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;
            if (++failures <= 5)
                std::printf("^ %s at #%d%s (status %d)\n", SweepFaultName(kind), point.nth,
                            point.bytes >= 0 ? (", " + std::to_string(point.bytes) + " bytes").c_str() : "", status);
        }
        EXPECT_EQ(failures, 0) << "of " << runs << " faulted runs";
    });
    EXPECT_EQ(run.child.status, 0) << run.child.out;
}

std::vector<SweepParam> SweepParams(const std::vector<SweepCase>& cases) {
    std::vector<SweepParam> out;
    for (const SweepCase& c : cases)
        for (SweepFault k : {SweepFault::Gone, SweepFault::Stall, SweepFault::Failed, SweepFault::Throw,
                             SweepFault::ShortTransfer, SweepFault::ShortAnswer})
            for (size_t part = 0; part < c.parts; ++part) out.push_back({c, k, part});
    return out;
}

std::string SweepParamName(const SweepParam& p) {
    return std::string(p.c.name) + "_" + SweepFaultName(p.kind) + "_" + std::to_string(p.part);
}

}  // namespace lantest
