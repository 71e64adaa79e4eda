#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/qen12xx/Eeprom.h"
#include "sim/qen12xx/Otp.h"
#include "sim/qen12xx/Phy.h"
#include "sim/qen12xx/QenConfig.h"
#include "sim/qen12xx/QenRegisterFile.h"
#include "sim/usb/Topology.h"
#include "sim/usb/UsbFunction.h"

namespace sim {

class Clock;
class Faults;
class Transcript;
struct FaultHit;

// Full power, or asleep while the host keeps the bus suspended.
enum class QenPowerState { Full, Suspended };
enum class QenWakeSource { MagicPacket, Pattern, LinkChange };

struct QenMemories {
    std::vector<uint8_t> eeprom;  // empty: blank (all 0xFF)
    std::vector<uint8_t> otp;     // empty: blank (all 0)
};

// One QEN12XX USB-to-Ethernet controller as the host sees it over USB: its descriptors and one
// interface with bulk-in, bulk-out and interrupt-in pipes; vendor requests 0xA0-0xA3 on the default
// pipe reaching a register file; behind the registers the MII bus with the PHY and its link
// partner, the data-port RAM, the EEPROM controller and the OTP. Power-on and the soft and lite
// resets load the configuration (MAC address, LTM values) from the EEPROM or the OTP.
class QenDevice final : public UsbFunction {
public:
    static constexpr size_t kDataPortWords = 512;
    static constexpr size_t kStatisticsBytes = 188, kUsbPhyStatisticsBytes = 64;

    // Throws std::runtime_error for a configuration it cannot be (EEPROM size, memory sizes).
    QenDevice(QenConfig config, Clock& clock, Faults* faults = nullptr, Transcript* transcript = nullptr,
              QenMemories memories = {});
    ~QenDevice() override;
    QenDevice(const QenDevice&) = delete;
    QenDevice& operator=(const QenDevice&) = delete;

    const QenConfig& Config() const { return config_; }
    const std::string& Id() const override { return config_.id; }
    const Registry::Key& DriverKeywords() const override { return config_.keywords; }

    // --- The USB device side, as the host's USB stack reaches it. ---
    // A control transfer on the default pipe: setup holds the 8 setup bytes, data the data stage
    // (wLength bytes: sent for host-to-device, filled for device-to-host).
    UsbResult Control(std::span<const uint8_t> setup, std::span<uint8_t> data) override;
    // One bulk-out transfer; the adapter takes it whole. The frames in it are the data path's
    // (onBulkOut).
    UsbResult BulkOut(std::span<const uint8_t> data) override;
    // One bulk-in or interrupt-in transfer into buffer; nullopt while the adapter has nothing to
    // send (the transfer stays pending; onInReady tells when that may have changed).
    std::optional<UsbResult> BulkIn(std::span<uint8_t> buffer) override;
    std::optional<UsbResult> InterruptIn(std::span<uint8_t> buffer) override;
    // Clears the halt of an endpoint (by bEndpointAddress).
    UsbResult ResetPipe(uint8_t endpoint) override;
    UsbResult ResetPort() override;
    // The upstream port's status word: bit 0 enabled, bit 1 connected.
    uint32_t PortStatus() const override;

    // Descriptors and traits: the device descriptor (set from the topology node by the wiring),
    // the configuration descriptor with its one interface and endpoints, the speed the adapter runs
    // at, and the traits word (bit 1 remote wake, bit 2 high speed or faster).
    void SetDeviceDescriptor(const usb::DeviceDescriptor& d) { descriptor_ = d; }
    const usb::DeviceDescriptor& DeviceDescriptor() const override { return descriptor_; }
    std::vector<uint8_t> ConfigurationDescriptor() const override;
    QenSpeed Speed() const;
    uint32_t Traits() const override;
    uint8_t Configuration() const { return configuration_; }

    // --- Seams for the data path and for tests. ---
    void QueueBulkIn(std::vector<uint8_t> transfer);
    void QueueInterrupt(uint32_t status);
    // Accepted bulk-out transfers are counted; while recording (off as the model starts) they
    // are kept too, so that a long run keeps no more than a short one.
    void RecordBulkOut(bool on = true) { recordBulkOut_ = on; }
    uint64_t BulkOutCount() const { return bulkOutCount_; }
    // The transfers kept.
    const std::vector<std::vector<uint8_t>>& BulkOutTransfers() const { return bulkOut_; }
    // The data path's seams: every accepted bulk-out transfer, and a bulk-in transfer built on
    // demand for a host buffer of room bytes when none is queued (empty: nothing to send).
    std::function<void(std::span<const uint8_t>)> onBulkOut;
    std::function<std::vector<uint8_t>(size_t room)> onBulkInWanted;
    // Called as the adapter leaves the bus on its own (a fault); the owner unplugs its node.
    std::function<void()> onLeaveBus;
    // Called as the adapter comes back after a net-detach (REG_HW_CONFIG bit 14 took it off the bus
    // for want of a partner) once the cable is in again; the owner plugs its node back.
    std::function<void()> onReturn;
    // Whether the adapter's node is attached; set by the wiring (unset: always).
    std::function<bool()> attached;
    // What a register read over USB answers, given the register and its value (unset: the value):
    // a device that answers wrong, for the tests of what the driver makes of it.
    std::function<uint32_t(uint16_t address, uint32_t value)> onRegisterRead;

    // --- State. ---
    bool OnBus() const override;
    void LeaveBus();
    bool NetDetached() const { return netDetached_; }
    // Power lost and back: every register, the PHY and the pipes start over.
    void PowerCycle();
    uint32_t ReadRegister(uint16_t address);
    void WriteRegister(uint16_t address, uint32_t value);
    // How long the slower units take from now on (a test's change to the bench's values).
    void SetUnitTimes(const QenUnitTimes& t) { config_.units = t; }
    Phy& MainPhy() { return *phys_.at(config_.phy.address); }
    Phy* PhyAt(uint8_t address);
    void SetPartner(const QenLinkPartner& partner);
    std::span<const uint32_t> DataPortRam() const { return dataPort_; }
    Eeprom& EepromPart() { return eeprom_; }
    Otp& OtpPart() { return otp_; }
    int SoftResets() const { return softResets_; }

    // --- Counters, the receive filter and the link partner's events (QenCounters.cpp). ---
    // The interrupt status bit the PHY raises when the link may have changed.
    static constexpr uint32_t kIntPhy = 0x20000;
    // The statistics block as vendor request 0xA2 answers it: frame counters 20 bits wide, byte
    // and EEE counters 32 bits, each wrapping; a soft reset brings them back to the bench's values.
    std::span<const uint32_t> Statistics() const { return stats_; }
    void CountFrame(bool received, std::span<const uint8_t> frame);
    // Whether a frame from the wire passes the receive filter: directed to the address of the
    // perfect filter's valid entry, broadcast, multicast by the 512-bit hash or all, promiscuous,
    // and the VLAN table for tagged frames. Until the filter control register is first written everything passes.
    bool FilterAccepts(std::span<const uint8_t> frame) const;
    // A test's cable: out, back in, or a partner of other abilities; each raises kIntPhy.
    void CableOut();
    void CableIn();
    void ChangePartner(const QenLinkPartner& partner);
    // Sets status bits in REG_INT_STATUS and reports the register on the interrupt pipe.
    void RaiseInterrupt(uint32_t bits);
    int PortResets() const { return portResets_; }

    // --- Power and wake-up (QenPower.cpp). ---
    // The host suspends the bus (remoteWakeArmed: it allowed remote wake-up) and resumes it. While
    // asleep the controller answers no transfer (control and bulk-out time out, IN transfers wait),
    // receives no frame, and wakes by the sources its registers arm: a magic packet (wake control
    // bit 1), a frame a wake-frame filter matches (wake control bit 2), both only with power
    // control bit 3 and the MAC receiver enabled, and a link change (power control bit 2). A wake
    // latches its source in REG_WAKE_SOURCE and power control bits 0-1, and signals remote wake-up
    // once per sleep through onRemoteWake; the controller sleeps on until the host resumes it.
    void Suspend(bool remoteWakeArmed = true);
    void Resume();
    QenPowerState PowerState() const { return power_; }
    bool Asleep() const { return power_ == QenPowerState::Suspended; }
    // A frame from the wire while asleep: seen by the wake logic only.
    void FrameWhileAsleep(std::span<const uint8_t> frame);
    // The remote wake-ups signalled, in order.
    const std::vector<QenWakeSource>& RemoteWakes() const { return wakes_; }
    std::function<void(QenWakeSource)> onRemoteWake;
    // The address the controller answers to (REG_MAC_ADDR_LO and HI).
    std::array<uint8_t, 6> StationAddress() const;

private:
    struct Setup {
        uint8_t type = 0, request = 0;
        uint16_t value = 0, index = 0, length = 0;
        bool in() const { return (type & 0x80) != 0; }
    };
    std::optional<FaultHit> CheckFault(std::string_view kind, std::string_view detail = {});
    std::optional<UsbResult> FaultResult(const std::optional<FaultHit>& hit, size_t wanted);
    void Log(std::string line);
    UsbResult Standard(const Setup& s, std::span<uint8_t> data);
    UsbResult Vendor(const Setup& s, std::span<uint8_t> data);
    std::optional<UsbResult> TakeIn(std::deque<std::vector<uint8_t>>& queue, uint8_t endpoint, const char* kind,
                                    std::span<uint8_t> buffer);
    bool Halted(uint8_t endpoint) const;
    std::optional<int> MatchingWakeFilter(std::span<const uint8_t> frame) const;
    void LinkChangeWhileAsleep();
    void Wake(QenWakeSource source, uint32_t sourceBits);

    // Registers.
    uint32_t Plain(uint16_t address) const;
    uint32_t RegisterValue(uint16_t address);
    uint32_t StillBusy(uint16_t address, uint32_t value);
    uint32_t AtWork(uint16_t address, uint32_t value);
    void StartWork(uint16_t address, uint32_t reads, uint32_t shown, uint32_t hidden);
    void ResetRegisters();
    void LoadConfiguration();
    void SoftReset();
    void MiiCycle(uint32_t access);
    void DataPortCommand(uint32_t command);
    void EepromCommand(uint32_t value);

    QenConfig config_;
    Clock& clock_;
    Faults* faults_;
    Transcript* transcript_;
    usb::DeviceDescriptor descriptor_;
    Eeprom eeprom_;
    Otp otp_;
    std::map<uint8_t, std::unique_ptr<Phy>> phys_;  // by MII address
    QenRegisterFile regs_;
    // A unit still at work: its register reads with the shown bits set and the hidden ones clear
    // for so many more reads (QenUnitTimes::kNever: for good); the stored value is its end state.
    struct Work {
        uint32_t reads = 0, shown = 0, hidden = 0;
    };
    std::map<uint16_t, Work> atWork_;
    std::vector<uint32_t> dataPort_;
    uint32_t eepromData_ = 0;
    uint32_t scratch_ = 0;  // survives resets, not a power loss

    bool onBus_ = true;
    bool netDetached_ = false;  // off the bus until a partner shows
    uint8_t configuration_ = 0;
    std::vector<uint8_t> halted_;
    std::deque<std::vector<uint8_t>> bulkIn_, interrupts_;
    std::vector<std::vector<uint8_t>> bulkOut_;
    uint64_t bulkOutCount_ = 0;
    bool recordBulkOut_ = false;
    int softResets_ = 0;
    std::array<uint32_t, 47> stats_{};
    bool filterProgrammed_ = false;
    int portResets_ = 0;
    QenPowerState power_ = QenPowerState::Full;
    bool remoteWakeArmed_ = false, wakeSignalled_ = false;
    std::vector<QenWakeSource> wakes_;
};

}  // namespace sim
