// The access check of a device's security descriptor against the machine's caller: a user-mode
// program, an administrator or not, never SYSTEM.
#include <string>
#include <vector>

#include "platform/wdk/standin.h"

namespace wdkstandin {

namespace {
// None of these bits contains another: kGenericAll does not cover the other three by value, so
// CheckSddl tests it separately.
constexpr ULONG kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u, kGenericExecute = 0x20000000u,
                kGenericAll = 0x10000000u;

// Reads two letters at a time: "GRGW" gives 0xC0000000. A pair not listed adds no bit, and an odd
// last letter is ignored.
ULONG Rights(const std::string& text) {
    ULONG mask = 0;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const std::string r = text.substr(i, 2);
        if (r == "GA" || r == "FA") mask |= kGenericAll;
        if (r == "GR" || r == "FR") mask |= kGenericRead;
        if (r == "GW" || r == "FW") mask |= kGenericWrite;
        if (r == "GX" || r == "FX") mask |= kGenericExecute;
    }
    return mask;
}

bool CallerIs(const std::string& trustee, bool admin) {
    if (trustee == "WD" || trustee == "AU" || trustee == "BU" || trustee == "IU") return true;
    if (trustee == "BA") return admin;
    return false;  // SY, LS, NS, ... : never the program
}

// Empty fields are kept, which the caller's field count relies on: "A;;GA;;;WD" has five
// separators and gives six parts.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts(1);
    for (char c : s) {
        if (c == sep)
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    return parts;
}
}  // namespace

SddlCheck CheckSddl(const std::string& sddl, bool admin, ULONG desired) {
    // No descriptor: everyone may open.
    if (sddl.empty()) return SddlCheck::Granted;
    // The string must begin with the DACL; flags between "D:" and the first parenthesis are
    // skipped.
    if (sddl.rfind("D:", 0) != 0) return SddlCheck::Unreadable;
    size_t at = sddl.find('(');
    ULONG granted = 0;
    // Kept apart from granted, since a matching allow entry may carry no known right. "D:" without
    // entries leaves it false and is denied.
    bool matched = false;
    while (at != std::string::npos) {
        const size_t end = sddl.find(')', at);
        if (end == std::string::npos) return SddlCheck::Unreadable;
        const auto fields = Split(sddl.substr(at + 1, end - at - 1), ';');
        if (fields.size() != 6) return SddlCheck::Unreadable;
        if (CallerIs(fields[5], admin)) {
            const ULONG rights = Rights(fields[2]);
            // A matching deny ends the check at once, even after an earlier entry allowed the
            // access; allows add up until the last entry.
            if (fields[0] == "D" && (rights & (desired | kGenericAll))) return SddlCheck::Denied;
            if (fields[0] == "A") {
                granted |= rights;
                matched = true;
            }
        }
        at = sddl.find('(', end);
    }
    if (!matched) return SddlCheck::Denied;
    if (granted & kGenericAll) return SddlCheck::Granted;
    const ULONG wanted = desired & (kGenericRead | kGenericWrite | kGenericExecute);
    // Wanting 0xC0000000 with only 0x80000000 granted is denied.
    return (granted & wanted) == wanted ? SddlCheck::Granted : SddlCheck::Denied;
}

}  // namespace wdkstandin
