/*
 * Builds a complete driver environment for one test and sends single requests to it. ControlRun
 * writes and loads the bench, installs the machine and the kernel globally, and loads the driver;
 * its Open then yields a handle. Block or Range fills a request, and Send passes it through that
 * handle and returns a Reply. A ControlRun has to be alive before anything is opened or sent,
 * because those calls reach the installed kernel.
 */
#pragma once
// The default bench (edited per test) as the program sees it: the driver loaded on the machine's
// simulated kernel with the bench's adapters started, and the control device opened and spoken to
// through the user-mode platform, as hf2main does.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/win32/win32.h"
#include "protocol/qen1200/LanIoctl.h"
#include "sim/Machine.h"
#include "sim/bench/Bench.h"
#include "sim/kernel/Kernel.h"
#include "sim/kernel/ProcessKernel.h"
#include "tests/driver/BenchEdit.h"
#include "tests/support/TestSupport.h"

namespace controltest {

// The strings are captured by value because the edit runs later, when the caller's temporaries may
// be gone.
inline Edit Keyword(const std::string& name, const std::string& value) {
    return [=](nlohmann::json& j) { j["ethernet"]["qen1200"]["keywords"][name] = value; };
}

struct ControlRun {
    explicit ControlRun(const Edit& edit = {}, uint64_t seed = 1, bool start = true) {
        WriteBench(dir.path() + "/bench", edit);
        auto m = std::make_unique<sim::Machine>();
        sim::LoadBench(dir.path() + "/bench", *m);
        // The raw pointer is taken before the move, since Install receives the ownership and m is
        // empty afterwards.
        machine = m.get();
        sim::Install(std::move(m));
        kernel = std::make_unique<sim::kernel::Kernel>(*machine, sim::kernel::KernelOptions{seed});
        sim::kernel::Install(kernel.get());
        // A constructor cannot use the fatal ASSERT form, so a failed load is recorded and
        // construction continues.
        EXPECT_EQ(kernel->LoadDriver(QEN_DRIVER_PATH), 0u) << kernel->LoadError();
        if (start) kernel->StartAdapters();
    }
    ~ControlRun() {
        // Teardown runs in reverse: handles close while the driver is still loaded, the global
        // kernel pointer is cleared before the kernel is destroyed, and the machine the kernel
        // refers to goes last.
        for (HANDLE h : handles) CloseHandle(h);
        kernel->UnloadDriver();
        sim::kernel::Install(nullptr);
        kernel.reset();
        sim::Uninstall();
    }
    ControlRun(const ControlRun&) = delete;
    ControlRun& operator=(const ControlRun&) = delete;

    HANDLE Open(DWORD access = GENERIC_READ | GENERIC_WRITE) {
        HANDLE h = CreateFileA(LAN_IOCTL_DEVICE_NAME, access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        // The destructor closes what is recorded here, so a test must not close such a handle
        // itself.
        if (h != INVALID_HANDLE_VALUE) handles.push_back(h);
        return h;
    }
    std::string Violations() const {
        std::string s;
        for (const auto& v : kernel->Violations()) s += v.kind + ": " + v.text + "\n";
        return s;
    }

    hf2test::TempDir dir;
    sim::Machine* machine = nullptr;
    std::unique_ptr<sim::kernel::Kernel> kernel;
    std::vector<HANDLE> handles;
};

// One request and what came back.
struct Reply {
    BOOL ok = FALSE;
    DWORD error = 0;
    DWORD returned = 0;
    LanIoctlBlock block{};
    // The field carries the index out and the status back, so if nothing writes to it, this
    // returns the index that was sent.
    uint32_t Status() const { return block.indexOrStatus; }
    uint32_t Data32(size_t at = 0) const {
        uint32_t v;
        std::memcpy(&v, block.data + at, 4);
        return v;
    }
};

inline LanIoctlBlock Block(uint32_t command, uint32_t index = 0, uint32_t param = 0,
                           uint32_t version = LAN_IOCTL_VERSION) {
    LanIoctlBlock b{};
    b.version = version;
    b.command = command;
    b.indexOrStatus = index;
    b.param.value = param;
    return b;
}

inline LanIoctlBlock Range(uint32_t command, uint16_t offset, uint16_t length, uint32_t index = 0) {
    LanIoctlBlock b = Block(command, index);
    b.param.range.offset = offset;
    b.param.range.length = length;
    return b;
}

// The block goes out and comes back in one buffer, as the client sends it.
inline Reply Send(HANDLE h, const LanIoctlBlock& b, DWORD inLength = sizeof(LanIoctlBlock),
                  DWORD outLength = sizeof(LanIoctlBlock), DWORD code = IOCTL_LAN_COMMAND) {
    Reply r;
    r.block = b;
    // Clears an error left by an earlier call, so that a failure reports its own.
    SetLastError(0);
    // Shorter lengths may be passed to test size checks, but neither may exceed the block, which
    // is the whole buffer.
    r.ok = DeviceIoControl(h, code, &r.block, inLength, &r.block, outLength, &r.returned, nullptr);
    r.error = r.ok ? 0 : GetLastError();
    return r;
}

}  // namespace controltest
