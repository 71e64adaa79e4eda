#pragma once
// The fault points of a fault-free run: every control transfer and filter transfer a device model
// saw, every I/O control, every open of a hub or host controller and every file read, each named as
// the fault rule that hits exactly it; and the faults each kind of point can meet.
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/Faults.h"
#include "sim/Machine.h"

namespace hf2test {

enum class PointKind { Transfer, Ioctl, Open, FileRead };

struct FaultPoint {
    PointKind kind = PointKind::Transfer;
    std::string call;       // the rule's call name
    int nth = 0;            // which of its name
    unsigned size = 0;      // bytes the transfer announced or the I/O control answered
    bool toDevice = false;  // a control transfer whose data goes to the device
    std::string shape;      // what transfers of one kind share: request, length, first byte sent
};

// The ways a point is faulted: every way the bench has for a device transfer; the platform's
// error, error 0 and a short answer for I/O controls and file reads; errors for an open.
enum class FaultKind { Error, ErrorZero, Short, Stall, LeaveBus, Corrupt };

inline const char* KindName(FaultKind k) {
    static const char* const kNames[] = {"Error", "ErrorZero", "Short", "Stall", "LeaveBus", "Corrupt"};
    return kNames[static_cast<int>(k)];
}

inline std::vector<FaultKind> FaultsOf(PointKind k) {
    switch (k) {
        case PointKind::Transfer:
            return {FaultKind::Error, FaultKind::ErrorZero, FaultKind::Short,
                    FaultKind::Stall, FaultKind::LeaveBus,  FaultKind::Corrupt};
        case PointKind::Ioctl:
        case PointKind::FileRead:
            return {FaultKind::Error, FaultKind::ErrorZero, FaultKind::Short};
        default:
            return {FaultKind::Error, FaultKind::ErrorZero};
    }
}

// The nth call of this name faulted in this way; a short answer moves half of length bytes.
inline sim::FaultRule RuleFor(const std::string& call, int nth, unsigned length, FaultKind kind) {
    sim::FaultRule r = sim::FailCall(call, kind == FaultKind::ErrorZero ? 0 : 31, nth);
    if (kind == FaultKind::Short) r.shortBy = static_cast<int>(length / 2);
    if (kind == FaultKind::Stall) r.action = "stall";
    if (kind == FaultKind::LeaveBus) r.action = "leave-bus";
    if (kind == FaultKind::Corrupt) r.action = "corrupt";  // the first data byte changed on the way
    return r;
}

// Rules that never fire but count the opens and file reads of a run (seen), armed before it.
inline void ArmCounters() {
    auto& m = sim::Current();
    m.faults.Add(sim::FailCall("ReadFile", 31, 1 << 30));
    for (sim::usb::NodeId id = 1; id <= m.usb.Size(); ++id) {
        const auto& n = m.usb.At(id);
        if (n.IsHub() || n.kind == sim::usb::NodeKind::HostController)
            m.faults.Add(sim::FailCall("CreateFileA@" + n.instanceId, 31, 1 << 30));
    }
}

// The points of the run since transcript line first, with the counters ArmCounters armed; device
// transfers only of the models named (all when none), I/O controls only with ioctls.
inline std::vector<FaultPoint> PointsSince(size_t first, const std::vector<std::string>& models, bool ioctls) {
    std::vector<FaultPoint> out;
    std::map<std::string, int> seen;
    const auto& lines = sim::Current().transcript.lines;
    int ioctl = 0;
    for (size_t i = first; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        std::string road, id;
        in >> road >> id;
        if (road == "ioctl") {
            ++ioctl;
            const size_t out0 = lines[i].find(" out=");
            const unsigned size = out0 == std::string::npos ? 0 : static_cast<unsigned>(lines[i].size() - out0 - 5) / 2;
            if (ioctls) out.push_back({PointKind::Ioctl, "DeviceIoControl", ioctl, size, false, id});
            continue;
        }
        if ((road != "ctl" && road != "vsm") || lines[i].ends_with("-> gone")) continue;
        bool wanted = models.empty();
        for (const auto& m : models) wanted = wanted || m == id;
        if (!wanted) continue;
        std::string setup[8];
        for (auto& s : setup) in >> s;
        std::string request = setup[1];
        for (char& c : request) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        FaultPoint p;
        p.call = (road == "ctl" ? "ctl:" + request : std::string("vsm:ioctl")) + "@" + id;
        p.nth = ++seen[p.call];
        p.size = static_cast<unsigned>(std::stoul(setup[7], nullptr, 16) << 8 | std::stoul(setup[6], nullptr, 16));
        p.toDevice = road == "ctl" && (std::stoul(setup[0], nullptr, 16) & 0x80) == 0 && p.size > 0;
        std::string first;
        if ((std::stoul(setup[0], nullptr, 16) & 0x80) == 0 && in >> first && first == "|") in >> first;
        p.shape = p.call + "." + setup[0] + "." + setup[6] + "." + setup[7] + "." + (first == "->" ? "" : first);
        out.push_back(p);
    }
    for (const sim::FaultRule& r : sim::Current().faults.Rules())
        for (int n = 1; n <= r.seen; ++n)
            out.push_back({r.call == "ReadFile" ? PointKind::FileRead : PointKind::Open, r.call, n, 64, false, r.call});
    return out;
}

// The points of a long run kept for a sweep: of each shape seen more than keep times, the first
// keep / 2, the last keep / 4 and keep / 4 spread between (status polls, page programs and read
// chunks repeat by the thousand; the reads that decide come first). keep 0: every point.
inline std::vector<FaultPoint> Sampled(const std::vector<FaultPoint>& all, size_t keep) {
    if (keep == 0) return all;
    std::map<std::string, size_t> total, seen;
    for (const FaultPoint& p : all) ++total[p.shape];
    std::vector<FaultPoint> out;
    for (const FaultPoint& p : all) {
        const size_t n = total[p.shape], i = seen[p.shape]++;
        const size_t spread = std::max<size_t>(1, (n - keep / 2 - keep / 4) / std::max<size_t>(1, keep / 4));
        if (n <= keep || i < keep / 2 || i + keep / 4 >= n || (i - keep / 2) % spread == 0) out.push_back(p);
    }
    return out;
}

inline std::string PointText(const FaultPoint& p) {
    return p.call + " " + std::to_string(p.nth) + " " + std::to_string(p.size) + " " +
           std::to_string(static_cast<int>(p.kind)) + " " + std::to_string(p.toDevice) + " " + p.shape;
}
inline std::vector<FaultPoint> ReadPoints(std::istream& in) {
    std::vector<FaultPoint> out;
    FaultPoint p;
    int kind = 0;
    while (in >> p.call >> p.nth >> p.size >> kind >> p.toDevice >> p.shape) {
        p.kind = static_cast<PointKind>(kind);
        out.push_back(p);
    }
    return out;
}

}  // namespace hf2test
