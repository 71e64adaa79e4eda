/*
 * Installs, detects and removes a USB class filter by editing the simulated machine's state: the
 * registry, the service table, the system files and the per-product driver records. The service
 * and file are added apart from the class-wide entry, so that an install for one product ID can
 * take the former without the latter. Edits outside the registry set changed flags, and removal
 * copes with each part being absent.
 */
#include "sim/tools/ClassFilter.h"

#include "sim/Machine.h"

namespace sim {

namespace {
// kClassFilterService is lower case already, so folding s alone makes the match ignore case:
// "VoveZodOveded" matches.
bool IsFilterEntry(const std::string& s) { return Lower(s) == kClassFilterService; }
}  // namespace

std::string ClassFilterDriverFile(const Machine& m) {
    return m.host.windowsDir + "\\System32\\drivers\\VoveZodOveded.sys";
}

std::vector<int> SharedKeyViews(const Machine& m, const std::string& key) {
    std::vector<int> views;
    for (int v : {64, 32})
        if (m.registry.KeyExists(v, key)) views.push_back(v);
    if (views.empty()) views.push_back(64);
    return views;
}

bool ClassFilterListed(const Machine& m) {
    for (int v : {64, 32}) {
        auto value = m.registry.Get(v, kUsbClassKey, "UpperFilters");
        if (!value) continue;
        for (const auto& s : value->AsMultiSz())
            if (IsFilterEntry(s)) return true;
    }
    return false;
}

void AddFilterServiceAndFile(Machine& m) {
    m.services.table[kClassFilterService] = Service{"\\SystemRoot\\System32\\drivers\\VoveZodOveded.sys", true};
    m.services.changed = true;
    m.systemFiles.insert(ClassFilterDriverFile(m));
    m.systemFilesChanged = true;
}

void ListClassFilterFirst(Machine& m) {
    for (int v : SharedKeyViews(m, kUsbClassKey)) {
        std::vector<std::string> filters;
        if (auto value = m.registry.Get(v, kUsbClassKey, "UpperFilters")) filters = value->AsMultiSz();
        bool listed = false;
        for (const auto& s : filters) listed = listed || IsFilterEntry(s);
        // An entry found at any position stays where it is, so a second install adds no duplicate
        // and does not reorder the list.
        if (listed) continue;
        filters.insert(filters.begin(), kClassFilterEntry);
        m.registry.Set(v, kUsbClassKey, "UpperFilters", RegValue::MultiSz(filters));
    }
}

void RemoveClassFilter(Machine& m) {
    for (int v : {64, 32}) {
        auto value = m.registry.Get(v, kUsbClassKey, "UpperFilters");
        if (!value) continue;
        std::vector<std::string> kept;
        for (const auto& s : value->AsMultiSz())
            if (!IsFilterEntry(s)) kept.push_back(s);
        // A list left empty removes the value itself instead of storing an empty one.
        if (kept.empty())
            m.registry.DeleteValue(v, kUsbClassKey, "UpperFilters");
        else
            m.registry.Set(v, kUsbClassKey, "UpperFilters", RegValue::MultiSz(kept));
    }
    if (m.services.table.erase(kClassFilterService)) m.services.changed = true;
    if (m.systemFiles.erase(ClassFilterDriverFile(m))) m.systemFilesChanged = true;
    if (!m.drivers.filterForPids.empty()) {
        m.drivers.filterForPids.clear();
        m.drivers.changed = true;
    }
}

}  // namespace sim
