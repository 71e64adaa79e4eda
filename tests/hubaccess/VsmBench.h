#pragma once
// The default bench with the hub class filter installed, and what the filter road leaves in the
// machine's transcript.
#include <string>
#include <vector>

#include "sim/Machine.h"
#include "sim/bench/Bench.h"
#include "sim/hub/HubModels.h"
#include "sim/tools/ClassFilter.h"
#include "src/HF2/hubaccess/filter/CVsmAccessImpl.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "tests/support/TestSupport.h"

namespace hf2test {

// The process's hub access object, as the hub tests reach it.
inline CHubClassVirtual& Hubs() { return *GetHubInstance(); }

inline constexpr const char* kVsmHub = "qhb3391";  // the default bench's hub reached through the filter

enum class FilterInstall { None, ClassWide, ForPid, ServiceOnly };

// Loads the default bench (written once into dir) and installs the filter as asked.
inline void LoadVsmBench(const std::string& dir, sim::Machine& m, FilterInstall install = FilterInstall::ClassWide) {
    if (!Exists(dir + "/bench.json")) sim::WriteDefaultBench(dir);
    sim::LoadBench(dir, m);
    if (install == FilterInstall::None) return;
    sim::AddFilterServiceAndFile(m);
    if (install == FilterInstall::ClassWide) sim::ListClassFilterFirst(m);
    if (install == FilterInstall::ForPid) m.drivers.filterForPids.insert(0x3391);
}

// The hub node whose model is id, and its device path "\\.\<hub name>".
inline std::string HubDevicePath(const sim::Machine& m, const std::string& id) {
    for (sim::usb::NodeId n = 1; n <= m.usb.Size(); ++n)
        if (m.usb.At(n).IsHub() && m.usb.At(n).model == id) return "\\\\.\\" + m.usb.HubName(n);
    return "";
}

inline sim::HubDevice& VsmModel() { return *sim::Current().hubs.Find(kVsmHub); }

// The filter requests that reached the hub model, each "<setup bytes> | <data> -> <result>".
inline std::vector<std::string> VsmLines(size_t from = 0) {
    const std::string prefix = std::string("vsm ") + kVsmHub + " ";
    std::vector<std::string> out;
    const auto& lines = sim::Current().transcript.lines;
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) out.push_back(lines[i].substr(prefix.size()));
    return out;
}
inline size_t TranscriptMark() { return sim::Current().transcript.lines.size(); }

// An access object opened on the bench hub.
struct OpenVsm {
    CVsmAccessImpl vsm;
    int32_t opened = vsm.Open(HubDevicePath(sim::Current(), kVsmHub).c_str());
};

}  // namespace hf2test
