#pragma once
#include <string>

namespace sim::kernel {

// A driver module: a shared object loaded as the kernel loads a driver image.
class Module {
public:
    Module() = default;
    ~Module() { Close(); }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool Open(const std::string& path);  // false: Error() tells why
    void* Symbol(const char* name) const;
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace sim::kernel
