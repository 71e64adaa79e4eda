// Bench sections of the machine's stored state: registry, services, system files, tool answers.
#include "sim/Machine.h"
#include "sim/bench/BenchSections.h"

namespace sim {

namespace {
using nlohmann::json;

// The kinds are tried in the order sz, dword, multi_sz, binary, and the first one present decides
// the type. KnownFields has already refused other names, so falling through to the last throw
// means that none of the four was given, as with {}.
RegValue ValueFromJson(const std::string& name, const json& v) {
    const std::string what = "registry value \"" + name + "\"";
    if (!v.is_object()) throw std::runtime_error(what + " must be an object");
    KnownFields(v, {"binary", "dword", "multi_sz", "sz"});
    // Only the JSON library's own type errors are reworded below. The runtime_errors thrown inside
    // pass through with their more exact text, since json::exception is not their base.
    try {
        if (v.contains("sz")) return RegValue::Sz(v.at("sz").get<std::string>());
        if (v.contains("dword"))
            return RegValue::Dword(static_cast<uint32_t>(WholeNumber(v.at("dword"), what + ": dword", 0, 0xFFFFFFFF)));
        if (v.contains("multi_sz")) return RegValue::MultiSz(v.at("multi_sz").get<std::vector<std::string>>());
        if (v.contains("binary")) {
            const json& bytes = v.at("binary");
            if (!bytes.is_array()) throw std::runtime_error(what + ": binary must be a list of bytes");
            RegValue r;
            r.type = kRegBinary;
            // Each element is checked by itself: [1, 256] is refused at 256 rather than stored as
            // 0. An empty list gives a value with no data.
            for (const auto& b : bytes)
                r.data.push_back(static_cast<uint8_t>(WholeNumber(b, what + ": a byte", 0, 255)));
            return r;
        }
    } catch (const json::exception&) {
        throw std::runtime_error(what + " has the wrong type");
    }
    throw std::runtime_error("a registry value needs \"sz\", \"dword\", \"multi_sz\" or \"binary\"");
}

json ValueToJson(const RegValue& v) {
    switch (v.type) {
        case kRegSz:
            return {{"sz", v.AsSz()}};
        case kRegMultiSz:
            return {{"multi_sz", v.AsMultiSz()}};
        case kRegDword: {
            uint32_t x = 0;
            // The lowest byte comes first: 30 41 00 00 gives 0x4130, saved as 16688. Data shorter
            // than four bytes reads as if its high bytes were zero, and bytes past the fourth are
            // ignored.
            for (size_t i = 0; i < 4 && i < v.data.size(); ++i) x |= static_cast<uint32_t>(v.data[i]) << (8 * i);
            return {{"dword", x}};
        }
        default:
            return {{"binary", v.data}};
    }
}

void LoadRegistry(const json& j, const std::string&, Machine& m) {
    if (!j.is_array()) throw std::runtime_error("registry must be a list of keys");
    for (const auto& k : j) {
        if (!k.is_object()) throw std::runtime_error("a registry entry must be an object");
        KnownFields(k, {"key", "values", "view"});
        const int view = Field(k, "view", 64);
        if (view != 64 && view != 32) throw std::runtime_error("registry view must be 64 or 32");
        const std::string key = Field<std::string>(k, "key", "");
        if (key.empty()) throw std::runtime_error("a registry entry needs its \"key\"");
        // Created before its values are looked at, so that an entry without "values" still makes
        // its key.
        m.registry.CreateKey(view, key);
        if (const json* values = Nested(k, "values", false))
            for (const auto& [name, v] : values->items()) m.registry.Set(view, key, name, ValueFromJson(name, v));
    }
    // What was just loaded is what the file already holds. With the flag cleared last,
    // SaveRegistry rewrites the section only for changes made after loading.
    m.registry.changed = false;
}

bool SaveRegistry(json& j, const std::string&, Machine& m) {
    if (!m.registry.changed) return false;
    // Starts as a list, not null, so that a registry without keys is saved as [], which
    // LoadRegistry accepts.
    j = json::array();
    for (int view : {64, 32}) {
        for (const auto& [key, values] : m.registry.View(view)) {
            // A key without values must be saved as {}: a null here would be refused as "values"
            // on the next load.
            json vals = json::object();
            for (const auto& [name, v] : values) vals[name] = ValueToJson(v);
            j.push_back({{"view", view}, {"key", key}, {"values", vals}});
        }
    }
    return true;
}

void LoadServices(const json& j, const std::string&, Machine& m) {
    if (!j.is_object()) throw std::runtime_error("services must be an object of services by name");
    for (const auto& [name, s] : j.items()) {
        if (!s.is_object()) throw std::runtime_error("service \"" + name + "\" must be an object");
        KnownFields(s, {"imagePath", "running"});
        // Replaces an entry of the same name and leaves the others in the table. An empty object
        // gives a running service with an empty path.
        m.services.table[name] = Service{Field<std::string>(s, "imagePath", ""), Field(s, "running", true)};
    }
}

bool SaveServices(json& j, const std::string&, Machine& m) {
    if (!m.services.changed) return false;
    j = json::object();
    for (const auto& [name, s] : m.services.table) j[name] = {{"imagePath", s.imagePath}, {"running", s.running}};
    return true;
}

void LoadSystemFiles(const json& j, const std::string&, Machine& m) {
    if (!j.is_array()) throw std::runtime_error("systemFiles must be a list of paths");
    for (const auto& f : j) {
        if (!f.is_string()) throw std::runtime_error("systemFiles must be a list of paths");
        // Adds to the paths the machine already has; the list does not replace them.
        m.systemFiles.insert(f.get<std::string>());
    }
}

bool SaveSystemFiles(json& j, const std::string&, Machine& m) {
    if (!m.systemFilesChanged) return false;
    j = std::vector<std::string>(m.systemFiles.begin(), m.systemFiles.end());
    return true;
}

void LoadTools(const json& j, const std::string&, Machine& m) {
    if (!j.is_object()) throw std::runtime_error("tools must be an object of answers by path");
    for (const auto& [path, t] : j.items()) {
        if (!t.is_object()) throw std::runtime_error("tool \"" + path + "\" must be an object");
        KnownFields(t, {"exitCode", "missing"});
        ToolOverride o;
        // Set only when given, so that an absent exitCode keeps ToolOverride's own default instead
        // of turning into 0. Negative codes are refused: the range is 0 to 4294967295.
        if (t.contains("exitCode")) o.exitCode = Field<uint32_t>(t, "exitCode", 0);
        o.missing = Field(t, "missing", false);
        m.tools.overrides[path] = o;
    }
}
}  // namespace

// The extern declarations in BenchSections.h give these constants external linkage; a
// namespace-scope const would otherwise be visible in this file only.
const BenchSection kRegistrySection{"registry", LoadRegistry, SaveRegistry};
const BenchSection kServicesSection{"services", LoadServices, SaveServices};
const BenchSection kSystemFilesSection{"systemFiles", LoadSystemFiles, SaveSystemFiles};
const BenchSection kToolsSection{"tools", LoadTools, SaveNothing};

}  // namespace sim
