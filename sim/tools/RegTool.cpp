// reg.exe: DELETE and ADD of one value of a key below HKLM. Exit code 0 done, 1 failed.
//   DELETE "<key>" /v <name> /f
//   ADD "<key>" /v <name> /t REG_SZ|REG_MULTI_SZ|REG_DWORD /d <data> /f   (REG_MULTI_SZ items joined by \0)
#include "sim/Machine.h"
#include "sim/tools/ClassFilter.h"
#include "sim/tools/CommandLine.h"
#include "sim/tools/DriverTools.h"

namespace sim {

namespace {
constexpr uint32_t kFailed = 1;

std::vector<std::string> SplitMulti(const std::string& data) {
    std::vector<std::string> items;
    size_t start = 0;
    for (size_t at; (at = data.find("\\0", start)) != std::string::npos; start = at + 2)
        items.push_back(data.substr(start, at - start));
    items.push_back(data.substr(start));
    return items;
}

bool MakeValue(const std::string& type, const std::string& data, RegValue& out) {
    const std::string t = Lower(type);
    if (t == "reg_sz")
        out = RegValue::Sz(data);
    else if (t == "reg_multi_sz")
        out = RegValue::MultiSz(SplitMulti(data));
    else if (t == "reg_dword") {
        try {
            out = RegValue::Dword(static_cast<uint32_t>(std::stoul(data, nullptr, 0)));
        } catch (const std::exception&) {
            return false;
        }
    } else
        return false;
    return true;
}
}  // namespace

uint32_t RegTool(Machine& m, const ToolCall& call) {
    const auto w = SplitParameters(call.parameters);
    if (w.size() < 2) return kFailed;
    const std::string verb = Lower(w[0]);
    std::string key = w[1];
    if (Lower(key).rfind("hkey_local_machine\\", 0) == 0) key = "HKLM\\" + key.substr(19);
    if (Lower(key).rfind("hklm\\", 0) != 0) return kFailed;
    key = "HKLM\\" + key.substr(5);
    std::string name, type = "REG_SZ", data;
    bool haveName = false, force = false;
    for (size_t i = 2; i < w.size(); ++i) {
        const std::string s = Lower(w[i]);
        if (s == "/v" && i + 1 < w.size()) {
            name = w[++i];
            haveName = true;
        } else if (s == "/t" && i + 1 < w.size()) {
            type = w[++i];
        } else if (s == "/d" && i + 1 < w.size()) {
            data = w[++i];
        } else if (s == "/f") {
            force = true;
        } else {
            return kFailed;
        }
    }
    // Without /f the tool asks for a confirmation that a hidden window never gets.
    if (!haveName || !force) return kFailed;
    if (verb == "delete") {
        bool deleted = false;
        for (int v : SharedKeyViews(m, key))
            if (m.registry.Get(v, key, name)) deleted = m.registry.DeleteValue(v, key, name) || deleted;
        return deleted ? 0 : kFailed;
    }
    if (verb == "add") {
        RegValue value;
        if (!MakeValue(type, data, value)) return kFailed;
        for (int v : SharedKeyViews(m, key)) m.registry.Set(v, key, name, value);
        return 0;
    }
    return kFailed;
}

}  // namespace sim
