#pragma once
// Internals of the stand-in: the machine, faults and the handle table. Not for program code.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/win32.h"
#include "sim/Machine.h"

namespace standin {

inline sim::Machine& M() { return sim::Current(); }

// Counts one call of this kind against the armed faults; a stall moves the clock first.
std::optional<sim::FaultHit> ArmedFault(std::string_view call);
// Inline: with no rule armed (nearly always) a check only counts, and most platform calls make one.
inline std::optional<sim::FaultHit> Fault(std::string_view call) {
    if (M().faults.CountIfUnarmed()) return std::nullopt;
    return ArmedFault(call);
}

// The error a failing fault gives: its own, or for the device faults the system's word for them
// ("stall": a stalled pipe, "leave-bus": the device is gone).
inline DWORD FailureError(const sim::FaultHit& f) {
    if (f.action == "stall") return ERROR_GEN_FAILURE;
    if (f.action == "leave-bus") return ERROR_DEVICE_NOT_CONNECTED;
    return f.error;
}

// Fails the call when a fault fires: sets the error and answers true.
inline bool FailsNow(std::string_view call) {
    auto f = Fault(call);
    if (f && f->fails()) {
        SetLastError(FailureError(*f));
        return true;
    }
    return false;
}

struct Device;

// Everything a handle can stand for.
struct Object {
    virtual ~Object() = default;
    // The device the handle stands for, if it is one (the cast every I/O control needs, without
    // walking the type's bases).
    virtual Device* AsDevice() { return nullptr; }
};

// Handle values are never 0, -1 or a small integer, and are not reused within a run.
HANDLE NewHandle(std::shared_ptr<Object> obj);
std::shared_ptr<Object> Lookup(HANDLE h);
bool Release(HANDLE h);

template <typename T>
std::shared_ptr<T> LookupAs(HANDLE h) {
    return std::dynamic_pointer_cast<T>(Lookup(h));
}

// "C:\dir\file" and "dir\file" to the host's path; backslashes are separators.
std::string HostPath(const std::string& windowsPath);

}  // namespace standin
