#include "sim/kernel/Module.h"

#include <dlfcn.h>

namespace sim::kernel {

bool Module::Open(const std::string& path) {
    Close();
    // Every import resolved at once: a call the stand-in lacks fails the load, not a later call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* e = dlerror();
        error_ = e ? e : "dlopen failed";
        return false;
    }
    error_.clear();
    return true;
}

void* Module::Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

void Module::Close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

}  // namespace sim::kernel
