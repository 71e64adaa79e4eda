#pragma once
// The default bench with the driver module loaded by the machine's kernel, the test acting as
// NDIS and the protocol stack on its adapter (platform/wdk/ndis_host.h), and the controller's port
// joined to a simulated wire whose far end the test plays. Free of platform headers, so that a
// user-mode test (platform/win32) can drive the adapter's life beside the control device.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/kernel/TsanHidden.h"
#include "tests/driver/BenchEdit.h"
#include "tests/driver/Fixtures.h"

namespace ndishost {
class Ndis;
struct SendList;
}  // namespace ndishost
namespace sim {
class Machine;
class QenDevice;
namespace kernel {
class Kernel;
}
}  // namespace sim

namespace lifetest {

using Bytes = std::vector<uint8_t>;

// Keywords of every Ethernet controller of the bench, whatever its chip.
controltest::Edit Keywords(std::vector<std::pair<std::string, std::string>> values);

// Packet filters: directed and broadcast frames; and everything (with promiscuous).
inline constexpr uint32_t kFilterOwn = 0x09, kFilterAll = 0x2B;
// NDIS device power states of OID_PNP_SET_POWER.
inline constexpr uint32_t kD0 = 1, kD3 = 4;
// Wake-up methods of OID_PNP_ENABLE_WAKE_UP.
inline constexpr uint32_t kWakeMagicPacket = 1, kWakePattern = 2, kWakeLinkChange = 4;

class LifeRun : public drivertest::ModelAccess<LifeRun> {
public:
    // eeprom: the image of every controller's EEPROM (empty: the bench's blank part).
    explicit LifeRun(const controltest::Edit& edit = {}, uint64_t seed = 1, const Bytes& eeprom = {});
    ~LifeRun();
    LifeRun(const LifeRun&) = delete;
    LifeRun& operator=(const LifeRun&) = delete;

    bool Started() const;
    ndishost::Ndis& Ndis();
    sim::Machine& Machine();
    sim::kernel::Kernel& Kernel();
    sim::QenDevice& Model();
    static sim::tsan::HiddenMutex& ModelLock();

    // The link comes up (the partner negotiates); the protocol sets the packet filter (all
    // frames by default) and turns the offloads on. False (with a failure recorded) otherwise.
    bool BringUp(uint32_t filter = kFilterAll);
    bool LinkUp();
    uint64_t LinkSpeed();  // of the last link indication (bit/s), 0 before any
    bool WaitLinkUp(uint64_t ms = 10000);
    // The statuses NDIS saw.
    uint32_t Pause();
    uint32_t Restart();
    uint32_t Reset();
    uint32_t SetPower(uint32_t deviceState);
    uint32_t EnableWake(uint32_t methods);
    void SurpriseRemove();
    void RunFor(uint64_t ms);
    // The host suspends the bus under the sleeping adapter and resumes it; the remote wake-ups
    // the controller signalled meanwhile.
    void SuspendBus();
    void ResumeBus();
    size_t RemoteWakes();

    // Frames: sent one list each, until all are completed (answers how many completed with
    // success); from the far end of the wire; received since last asked; put on the wire.
    size_t SendFrames(const std::vector<Bytes>& frames);
    void FromWire(const Bytes& frame);
    std::vector<Bytes> TakeReceived();
    // Until n frames were received (answers them), or 10 s of the clock.
    std::vector<Bytes> Receive(size_t n);
    std::vector<Bytes> TakeOnWire();

    size_t SendsOutstanding() const;
    std::vector<std::string> ViolationKinds() const;
    std::string Violations() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The station address of ProgrammedEeprom, an image with its signature, that address and a
// recognisable run at 0x40-0x4F; and the magic packet that wakes that station.
extern const Bytes kStation;
Bytes ProgrammedEeprom();
Bytes MagicPacket();

// A frame of n bytes to the destination (broadcast unless said otherwise), unknown EtherType,
// numbered payload.
Bytes Frame(size_t n, uint8_t seed, const Bytes& to = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
// n broadcast frames of lengths spread over 60-1514 bytes, one list each.
std::vector<ndishost::SendList> Burst(size_t n, uint8_t seed);

}  // namespace lifetest
