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
    bool toDevice = false;  // a transfer whose data goes to the device
    std::string shape;      // what transfers of one kind share: request, length, first byte sent
};

// The ways a point is faulted. Error to Corrupt are the first sweeps' (a short answer of half the
// bytes, the first byte inverted); the rest make up the whole model with them: answers short by all,
// all but one, half and one byte, a byte inverted at the first, a middle and the last place in the
// transfer's own direction, the lowest bit of the first byte flipped (a length or a count one off),
// and an open refused with access denied.
enum class FaultKind {
    Error,
    ErrorZero,
    Short,
    Stall,
    LeaveBus,
    Corrupt,
    ShortAll,
    ShortAllButOne,
    ShortHalf,
    ShortOne,
    CorruptMiddle,
    CorruptLast,
    FlipBit,
    Denied,
    Throw,  // an unexpected failure deep inside the program: the stand-in throws
};

inline const char* KindName(FaultKind k) {
    static const char* const kNames[] = {"Error",         "ErrorZero",   "Short",          "Stall",     "LeaveBus",
                                         "Corrupt",       "ShortAll",    "ShortAllButOne", "ShortHalf", "ShortOne",
                                         "CorruptMiddle", "CorruptLast", "FlipBit",        "Denied",    "Throw"};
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

// The whole fault model at one point, each effect once: a share or a place that comes to the same
// bytes as another (a one-byte answer has one place; half of two is all but one) is run once, and
// none that leaves the data as it is. A device transfer meets every kind; an I/O control fails as
// the system says (a stall is its error 31, gone its ERROR_DEVICE_NOT_CONNECTED) and its answer
// comes short or corrupted (what goes to a device is garbled at the device's own transfers); a file
// read fails or comes short (a file's bytes are the user's, not a fault's); an open is refused.
inline std::vector<FaultKind> WholeModelAt(const FaultPoint& p) {
    std::vector<FaultKind> out = {FaultKind::Error, FaultKind::ErrorZero};
    if (p.kind == PointKind::Open) {
        out.push_back(FaultKind::Denied);
        return out;
    }
    if (p.kind == PointKind::Transfer) out.push_back(FaultKind::Stall);
    if (p.kind != PointKind::FileRead) out.push_back(FaultKind::LeaveBus);
    const size_t n = p.size;
    std::vector<size_t> moved;
    const std::pair<FaultKind, size_t> shorts[] = {{FaultKind::ShortAll, 0},
                                                   {FaultKind::ShortAllButOne, std::min<size_t>(n, 1)},
                                                   {FaultKind::ShortHalf, n / 2},
                                                   {FaultKind::ShortOne, n ? n - 1 : 0}};
    for (const auto& [kind, m] : shorts)
        if (m < n && std::find(moved.begin(), moved.end(), m) == moved.end()) {
            moved.push_back(m);
            out.push_back(kind);
        }
    if (p.kind == PointKind::FileRead || n == 0) return out;
    out.push_back(FaultKind::Corrupt);
    if (n > 2) out.push_back(FaultKind::CorruptMiddle);
    if (n > 1) out.push_back(FaultKind::CorruptLast);
    out.push_back(FaultKind::FlipBit);
    return out;
}

// The nth call of this name faulted in this way; Short moves half of length bytes.
inline sim::FaultRule RuleFor(const std::string& call, int nth, unsigned length, FaultKind kind) {
    sim::FaultRule r = sim::FailCall(call, kind == FaultKind::ErrorZero ? 0 : 31, nth);
    switch (kind) {
        case FaultKind::Short:
            r.shortBy = static_cast<int>(length / 2);
            break;
        case FaultKind::Stall:
            r.action = "stall";
            break;
        case FaultKind::LeaveBus:
            r.action = "leave-bus";
            break;
        case FaultKind::Corrupt:
            r.action = "corrupt";  // the first data byte changed on the way
            break;
        case FaultKind::ShortAll:
            r.shortOf = sim::ShortOf::All;
            break;
        case FaultKind::ShortAllButOne:
            r.shortOf = sim::ShortOf::AllButOne;
            break;
        case FaultKind::ShortHalf:
            r.shortOf = sim::ShortOf::Half;
            break;
        case FaultKind::ShortOne:
            r.shortOf = sim::ShortOf::One;
            break;
        case FaultKind::CorruptMiddle:
            r.action = "corrupt";
            r.at.kind = sim::BytePlace::Middle;
            break;
        case FaultKind::CorruptLast:
            r.action = "corrupt";
            r.at.kind = sim::BytePlace::Last;
            break;
        case FaultKind::FlipBit:
            r.action = "corrupt";
            r.mask = 0x01;
            break;
        case FaultKind::Denied:
            r.error = 5;  // ERROR_ACCESS_DENIED
            break;
        case FaultKind::Throw:
            r.action = "throw";
            break;
        default:
            break;
    }
    return r;
}

inline bool Garbles(FaultKind k) {
    return k == FaultKind::Corrupt || k == FaultKind::CorruptMiddle || k == FaultKind::CorruptLast ||
           k == FaultKind::FlipBit;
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
            if (ioctls)
                out.push_back({.kind = PointKind::Ioctl,
                               .call = "DeviceIoControl",
                               .nth = ioctl,
                               .size = size,
                               .toDevice = false,
                               .shape = id});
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
        p.toDevice = (std::stoul(setup[0], nullptr, 16) & 0x80) == 0 && p.size > 0;
        std::string first;
        if ((std::stoul(setup[0], nullptr, 16) & 0x80) == 0 && in >> first && first == "|") in >> first;
        p.shape = p.call + "." + setup[0] + "." + setup[6] + "." + setup[7] + "." + (first == "->" ? "" : first);
        out.push_back(p);
    }
    for (const sim::FaultRule& r : sim::Current().faults.Rules())
        for (int n = 1; n <= r.seen; ++n)
            out.push_back({.kind = r.call == "ReadFile" ? PointKind::FileRead : PointKind::Open,
                           .call = r.call,
                           .nth = n,
                           .size = 64,
                           .toDevice = false,
                           .shape = r.call});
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
