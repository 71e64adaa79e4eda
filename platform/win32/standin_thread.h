#pragma once
// Internals of the stand-in: objects a caller can wait for, and the lock that keeps a program's
// worker thread and its waiting caller from reaching the machine at the same time.
#include <mutex>

#include "platform/win32/standin.h"

namespace standin {

std::recursive_mutex& MachineLock();

struct Waitable : Object {
    virtual bool Signaled() = 0;
    // WAIT_OBJECT_0 or WAIT_TIMEOUT; a finite wait moves the machine's clock on as it waits.
    DWORD Wait(DWORD ms);
};

}  // namespace standin
