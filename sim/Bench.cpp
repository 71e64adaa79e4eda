/*
 * Moves a bench between its directory and a Machine through one table of sections. Loading hands
 * each section present in bench.json its part and leaves the rest at the machine's defaults;
 * saving walks the same table and collects what the sections report as changed. The directory
 * recorded while loading is what later tells saving where to write.
 */
#include "sim/Bench.h"

#include <filesystem>

#include "sim/BenchIo.h"
#include "sim/BenchSections.h"
#include "sim/Machine.h"

namespace sim {

namespace {
using nlohmann::json;

// Host first: other sections use its facts (the Windows directory names the system tools).
const BenchSection* const kSections[] = {
    &kHostSection,    &kClockSection, &kConsoleSection, &kRegistrySection, &kServicesSection, &kSystemFilesSection,
    &kDriversSection, &kToolsSection, &kFaultsSection,  &kHubsSection,     &kUsbSection,
};

std::string BenchFile(const std::string& dir) { return (std::filesystem::path(dir) / "bench.json").string(); }
}  // namespace

void LoadBench(const std::string& dir, Machine& m) {
    const std::string file = BenchFile(dir);
    std::string text;
    if (!ReadWholeFile(file, text)) throw BenchError(file, "cannot be read");
    json j;
    try {
        j = json::parse(text);
    } catch (const json::parse_error& e) {
        throw BenchError(file, std::string("is not valid JSON: ") + e.what());
    }
    if (!j.is_object()) throw BenchError(file, "must hold one JSON object");
    // Set before the sections load; a machine whose benchDir stays empty is not saved at all.
    m.benchDir = dir;
    for (const BenchSection* s : kSections) {
        if (!j.contains(s->name)) continue;
        try {
            s->load(j.at(s->name), dir, m);
        } catch (const BenchError&) {
            // Passed on unchanged, so that an error about another file, such as a memory image,
            // keeps that file's name.
            throw;
        } catch (const std::exception& e) {
            throw BenchError(file, std::string("section \"") + s->name + "\": " + e.what());
        }
    }
}

void SaveBench(Machine& m) {
    if (m.benchDir.empty()) return;
    const std::string file = BenchFile(m.benchDir);
    std::string text;
    json j = json::object();
    // Parsing without exceptions turns bad text into a discarded value, which fails the object
    // test below. A missing file keeps the empty object, so changed sections start a new one.
    if (ReadWholeFile(file, text)) j = json::parse(text, nullptr, false);
    if (!j.is_object()) return;  // never overwrite a bench we could not have loaded
    bool changed = false;
    for (const BenchSection* s : kSections) {
        // An absent section is offered as null and enters the file only when its save returns
        // true.
        json part = j.contains(s->name) ? j.at(s->name) : json();
        if (s->save(part, m.benchDir, m)) {
            j[s->name] = part;
            changed = true;
        }
    }
    if (changed) {
        const std::string out = j.dump(2) + "\n";
        WriteFileAtomically(file, out.data(), out.size());
    }
    std::string tr;
    for (const auto& l : m.transcript.lines) tr += l + "\n";
    WriteFileAtomically((std::filesystem::path(m.benchDir) / "transcript.txt").string(), tr.data(), tr.size());
}

void WriteDefaultBench(const std::string& dir) {
    std::filesystem::create_directories(dir);
    const std::string text = DefaultBenchJson();
    WriteFileAtomically(BenchFile(dir), text.data(), text.size());
}

}  // namespace sim
