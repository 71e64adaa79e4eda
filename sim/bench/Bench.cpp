#include "sim/bench/Bench.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "sim/KeyPresses.h"
#include "sim/Machine.h"
#include "sim/bench/BenchIo.h"
#include "sim/bench/BenchJson.h"
#include "sim/bench/BenchSections.h"

namespace sim {

namespace {
using nlohmann::json;

// Host first: other sections use its facts (the Windows directory names the system tools).
const BenchSection* const kSections[] = {
    &kHostSection,    &kClockSection, &kConsoleSection, &kRegistrySection, &kServicesSection, &kSystemFilesSection,
    &kDriversSection, &kToolsSection, &kFaultsSection,  &kHubsSection,     &kEthernetSection, &kUsbSection,
};

std::string BenchFile(const std::string& dir) { return InFolder(dir, "bench.json"); }

// Far beyond any real machine (a topology needs two levels per tier of hubs), and shallow enough
// that the loaders, the JSON library's copies and the write-back stay well inside the stack.
constexpr int kMaxNesting = 10000;

// The deepest nesting of brackets outside strings, counted before the JSON library sees the text;
// stops counting beyond the limit.
int Nesting(const std::string& text) {
    int depth = 0, deepest = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end && deepest <= kMaxNesting) {
        switch (*p++) {
            case '"':  // to the closing quote, stepping over escaped characters
                while (p < end) {
                    const char c = *p++;
                    if (c == '\\')
                        ++p;
                    else if (c == '"')
                        break;
                }
                break;
            case '[':
            case '{':
                deepest = std::max(deepest, ++depth);
                break;
            case ']':
            case '}':
                --depth;
                break;
            default:
                break;
        }
    }
    return deepest;
}

void CheckNesting(const std::string& file, const std::string& text) {
    if (Nesting(text) > kMaxNesting)
        throw BenchError(file, "nests lists and objects deeper than " + std::to_string(kMaxNesting) + " levels");
}

// The text of the last bench loaded and what it parsed to: the save at exit reads the file again
// and, finding the same text (unless something else wrote it meanwhile), takes the parse instead
// of parsing it a second time.
struct LastParse {
    std::mutex mu;
    std::string text;
    json parsed;
    bool held = false;
};
LastParse& Last() {
    static auto* last = new LastParse();  // lives on past the machines saved at exit
    return *last;
}

void KeepParse(std::string text, json parsed) {
    LastParse& l = Last();
    std::lock_guard lk(l.mu);
    l.text = std::move(text);
    l.parsed = std::move(parsed);
    l.held = true;
}

// Whether text is the one loaded last, whose parse is kept.
bool IsLastLoaded(const std::string& text) {
    LastParse& l = Last();
    std::lock_guard lk(l.mu);
    return l.held && l.text == text;
}

// The parse of text: the one kept when the text is the same, else a fresh one (discarded if invalid).
json ParseForSave(const std::string& text) {
    LastParse& l = Last();
    {
        std::lock_guard lk(l.mu);
        if (l.held && l.text == text) {
            l.held = false;
            l.text.clear();
            return std::move(l.parsed);
        }
    }
    json j;
    if (ParsePlainJson(text, j, kMaxNesting)) return j;
    return json::parse(text, nullptr, false);
}

// Indented for people to read, unless it nests so deep that the indentation would make the file
// grow with the square of its depth.
std::string BenchText(const nlohmann::json& j) {
    std::string text = j.dump();
    if (Nesting(text) <= 64) text = j.dump(2);
    return text + "\n";
}
}  // namespace

void LoadBench(const std::string& dir, Machine& m) {
    const std::string file = BenchFile(dir);
    std::string text;
    if (!ReadWholeFile(file, text)) throw BenchError(file, "cannot be read");
    json j;
    // The library reads what the plain reading leaves, and names what is wrong with a text.
    if (!ParsePlainJson(text, j, kMaxNesting)) {
        CheckNesting(file, text);
        try {
            j = json::parse(text);
        } catch (const json::exception& e) {  // also a number beyond what a double holds, such as 1e400
            throw BenchError(file, std::string("is not valid JSON: ") + e.what());
        }
    }
    if (!j.is_object()) throw BenchError(file, "must hold one JSON object");
    // A section of no known name would be passed over, and the bench run without it.
    for (const auto& member : j.get_ref<const json::object_t&>()) {
        const std::string& name = member.first;
        if (std::none_of(std::begin(kSections), std::end(kSections),
                         [&](const BenchSection* s) { return name == s->name; }))
            throw BenchError(file, "section \"" + name + "\" is unknown");
    }
    m.benchDir = dir;
    for (const BenchSection* s : kSections) {
        const json* part = Member(j, s->name);
        if (!part) continue;
        try {
            s->load(*part, dir, m);
        } catch (const BenchError&) {
            throw;
        } catch (const std::exception& e) {
            throw BenchError(file, std::string("section \"") + s->name + "\": " + e.what());
        }
    }
    if (const std::string id = UnknownPressDevice(m); !id.empty())
        throw BenchError(file,
                         "section \"console\": a press or a change names no device of the machine: \"" + id + "\"");
    ScheduleChanges(m);
    KeepParse(std::move(text), std::move(j));
}

void SaveBench(Machine& m) {
    if (m.benchDir.empty()) return;
    const std::string file = BenchFile(m.benchDir);
    std::string text;
    const bool there = ReadWholeFile(file, text);
    // The text loaded last is known to be an object: it is parsed (or its parse taken) only if a
    // section changed.
    json j = json::object();
    const bool parseLater = there && IsLastLoaded(text);
    if (there && !parseLater) {
        j = ParseForSave(text);
        if (!j.is_object()) return;  // never overwrite a bench we could not have loaded
    }
    // Each section writes a part of its own; they go into the file's object only if one changed.
    std::vector<std::pair<const char*, json>> changed;
    for (const BenchSection* s : kSections) {
        json part;
        if (s->save(part, m.benchDir, m)) changed.emplace_back(s->name, std::move(part));
    }
    if (!changed.empty()) {
        if (parseLater) j = ParseForSave(text);
        for (auto& [name, part] : changed) j[name] = std::move(part);  // moved: a deep section is not copied
        const std::string out = BenchText(j);
        WriteFileAtomically(file, out.data(), out.size());
    }
    size_t size = 0;
    for (const auto& l : m.transcript.lines) size += l.size() + 1;
    std::string tr;
    tr.reserve(size);
    for (const auto& l : m.transcript.lines) tr.append(l).push_back('\n');
    WriteFileAtomically(InFolder(m.benchDir, "transcript.txt"), tr.data(), tr.size());
}

void WriteDefaultBench(const std::string& dir) {
    std::filesystem::create_directories(dir);
    const std::string text = DefaultBenchJson();
    WriteFileAtomically(BenchFile(dir), text.data(), text.size());
}

}  // namespace sim
