#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/Clock.h"
#include "sim/LazyMemory.h"
#include "sim/flash/SpiFlash.h"
#include "sim/hub/ConfigArea.h"
#include "sim/hub/HubConfig.h"

namespace sim {

class Faults;
class Transcript;
struct FaultHit;

// How a request to a device ended; the platform glue turns it into its own answer.
enum class Answer { Ok, Stall, Error, Gone };
struct Reply {
    Answer answer = Answer::Ok;
    uint32_t error = 0;  // for Error: the system error the call reports (0 is allowed)
    bool ok() const { return answer == Answer::Ok; }
};
// System errors the glue can report for a stalled request and for a device that is off the bus.
inline constexpr uint32_t kStallError = 31;   // ERROR_GEN_FAILURE
inline constexpr uint32_t kGoneError = 1167;  // ERROR_DEVICE_NOT_CONNECTED

// Device error codes the filter protocol's status word reports (2 to 1000).
enum VsmDeviceError : uint16_t {
    kVsmUnknownCommand = 2,
    kVsmBadBlock = 3,  // a command block out of range (count, length, direction, address)
    kVsmOtpFull = 4,   // also sets bit 5 of XDATA 0x523A
    kVsmNothingToProgram = 5,
    kVsmFlashInUse = 6,  // a flash write or erase while the firmware runs from the flash
};

// A routine the filter's execute command was given.
struct ExecuteRecord {
    std::vector<uint8_t> image;
    uint16_t argument = 0;
};

struct HubMemories {
    std::vector<uint8_t> otp;    // empty: blank (all zero)
    std::vector<uint8_t> flash;  // empty: blank (all 0xFF)
};

// One hub of the bench: its hub controller's memories and registers, its OTP configuration area,
// the filter protocol's RAM and command engine, and the SPI flash behind it. Two front doors act on
// this one state: the WinUSB vendor requests of the hub controller, and the control transfers the
// class filter driver carries. A reset makes the hub leave the bus and come back after a delay on
// the clock, applying the configuration blocks of its OTP area (and of its SPI configuration area
// when it runs its firmware from the flash) to its registers.
class HubDevice {
public:
    static constexpr size_t kXdataSize = 0x10000;
    static constexpr size_t kInternalSize = 0x100;
    static constexpr size_t kRamSize = 0x4000;
    static constexpr uint16_t kSpiResponse = 0x4A10;  // where the pass-through leaves what came back
    static constexpr uint16_t kOtpWindow = 30;        // RAM offset of the block the OTP program command burns
    static constexpr uint32_t kSpiConfigArea = 0x10000;
    static constexpr uint32_t kRoutineWaitMs = 5000;  // each of the signature-erase routine's two waits

    // Throws std::runtime_error for a configuration it cannot be (unknown flash part, part name
    // no register setting gives, memory of the wrong size).
    HubDevice(HubConfig config, Clock& clock, Faults* faults = nullptr, Transcript* transcript = nullptr,
              HubMemories memories = {});
    ~HubDevice();
    HubDevice(const HubDevice&) = delete;
    HubDevice& operator=(const HubDevice&) = delete;

    // The WinUSB road: one control transfer to the hub controller. setup holds the 8 setup bytes
    // (wLength little-endian in bytes 6-7); data is the data stage, at least wLength bytes.
    Reply VendorRequest(std::span<const uint8_t> setup, std::span<uint8_t> data, size_t& transferred);
    // The filter road: one control transfer as IOCTL_VSM_CONTROL_TRANSFER carries it.
    Reply FilterTransfer(std::span<const uint8_t> setup, std::span<uint8_t> data, size_t& transferred);

    // Called as the hub leaves the bus (after the request that caused it has been answered) and as it
    // is back; the owner unplugs and replugs the hub and its controller function in the topology.
    std::function<void(uint32_t delayMs)> onLeaveBus;
    std::function<void()> onComeBack;

    const HubConfig& Config() const { return config_; }
    const std::string& Id() const { return config_.id; }
    bool OnBus() const { return onBus_; }
    // Whether the hub controller function is on the bus (and answers the WinUSB road).
    bool ControllerPresent() const { return onBus_ && controllerEnabled_ && !dfu_; }
    bool RunsFromSpi() const { return runsFromSpi_; }
    bool DfuMode() const { return dfu_; }
    bool PassThrough() const { return passThrough_; }
    uint8_t MemorySpace() const { return space_; }
    std::array<uint8_t, 6> InfoBytes() const;
    // Answers these bytes to every hub information request instead of its own (nothing: its own).
    void SetInfoAnswer(std::optional<std::array<uint8_t, 6>> bytes) { infoAnswer_ = bytes; }

    size_t OtpSize() const { return otp_.size(); }
    std::span<const uint8_t> Otp() const { return otp_; }
    // Programs OTP bytes: a bit once set stays set. False (nothing written) outside the area.
    bool ProgramOtp(size_t offset, std::span<const uint8_t> bytes);
    // Another area in place of this one (what bytes leaves short reads blank), as a bench's memory
    // file would put it, for harnesses that try many areas on one machine; the registers stay.
    void ReplaceOtp(std::span<const uint8_t> bytes);
    bool OtpChanged() const { return otpChanged_; }
    // The OTP area as the firmware reads its directory.
    ConfigAreaLayout OtpLayout() const;
    void ClearOtpChanged() { otpChanged_ = false; }

    std::span<uint8_t> Xdata() { return xdata_.Bytes(); }
    std::span<uint8_t> Internal() { return internal_; }
    std::span<uint8_t> Ram() { return ram_.Bytes(); }
    uint8_t CodeByte(uint32_t address) const;
    SpiFlash& Flash() { return flash_; }

    // The filter protocol's status word as of now (1 done, 2-1000 a device error, else running).
    uint16_t CommandStatus() const;
    const std::vector<ExecuteRecord>& Executes() const { return executes_; }
    int PostPrograms() const { return postPrograms_; }
    int Resets() const { return resets_; }

    // Makes the hub leave the bus now, as when it is unplugged and plugged in again after delayMs.
    void Replug(uint32_t delayMs);

private:
    enum class Boot { Normal, KeepController, EnableController, Dfu };
    struct Setup {
        uint8_t type = 0, request = 0;
        uint16_t value = 0, index = 0, length = 0;
        bool in() const { return (type & 0x80) != 0; }
        // A vendor request to the device or to an interface: the only kind either door answers.
        bool vendor() const { return (type & 0x60) == 0x40 && (type & 0x1F) <= 1; }
    };
    static constexpr Reply kOk{};
    static constexpr Reply kStall{Answer::Stall, 0};
    using Handler = Reply (HubDevice::*)(const Setup&, std::span<uint8_t>, size_t&);

    Reply Door(const char* road, bool present, Handler handler, std::span<const uint8_t> setup, std::span<uint8_t> data,
               size_t& transferred);
    std::optional<FaultHit> CheckFault(const std::string& call);
    void Log(std::string line);

    // Lifecycle.
    void PowerOn(Boot boot);
    void PowerOnXdata(std::span<uint8_t> xdata);
    void ApplyConfiguration(std::span<uint8_t> xdata);
    void RequestLeave(uint32_t delayMs, Boot boot);
    void LeaveBus(uint32_t delayMs, Boot boot);
    void ComeBack(Boot boot);
    void CancelEvents();
    void Schedule(uint64_t delayMs, std::function<void()> fn);

    // Shared state access.
    void WriteXdata(uint32_t address, std::span<const uint8_t> bytes);
    bool XdataRange(uint32_t address, size_t n) const { return address + n <= kXdataSize; }

    // WinUSB road.
    Reply HandleVendor(const Setup& s, std::span<uint8_t> data, size_t& transferred);
    Reply VendorMemory(const Setup& s, std::span<uint8_t> data, size_t& transferred);
    Reply VendorSpi(const Setup& s, std::span<uint8_t> data, size_t& transferred);
    Reply VendorBridge(const Setup& s, std::span<uint8_t> data, size_t& transferred);
    Reply VendorMisc(const Setup& s, std::span<uint8_t> data, size_t& transferred);

    // SRAM routines started with request 0x05.
    Reply StartRoutine(uint16_t start);
    void RunFlashRead();
    void RunJedec(bool chip2);
    void RunSignatureErase();
    std::vector<uint8_t> FlashCommand(std::vector<uint8_t> mosi);

    // Filter road.
    Reply HandleFilter(const Setup& s, std::span<uint8_t> data, size_t& transferred);
    Reply FilterCommandWord(const Setup& s);
    Reply FilterRead(const Setup& s, std::span<uint8_t> data, size_t& transferred);
    Reply FilterWrite(const Setup& s, std::span<uint8_t> data, size_t& transferred);
    uint16_t ReadStatusWord();
    void StartCommand(uint16_t code);
    uint16_t RunCommand(uint16_t code, uint32_t& busyMs);
    uint16_t CmdRegisterAccess();
    uint16_t CmdDataAccess();
    uint16_t CmdByteAccess();
    uint16_t CmdBlockRead();
    uint16_t CmdSpiTransfer();
    uint16_t CmdOtpProgram();
    uint16_t CmdOtpRead();
    uint16_t CmdExecute();
    void RamMailbox(std::span<const uint8_t> bytes);

    HubConfig config_;
    Clock& clock_;
    Faults* faults_;
    Transcript* transcript_;
    std::map<uint16_t, uint8_t> presets_;  // part-name registers merged with the bench's
    LazyMemory xdata_, ram_;               // made when first used
    std::vector<uint8_t> internal_, otp_;
    LazyMemory rom_;  // code memory when the firmware does not run from the flash
    SpiFlash flash_;
    bool otpChanged_ = false;
    std::optional<std::array<uint8_t, 6>> infoAnswer_;

    bool onBus_ = true;
    bool controllerEnabled_ = true;
    bool runsFromSpi_ = false;
    bool dfu_ = false;
    bool passThrough_ = false;
    uint8_t space_ = 0;
    int resets_ = 0;
    std::optional<std::pair<uint32_t, Boot>> pendingLeave_;
    std::vector<uint64_t> events_;

    // Filter protocol.
    std::array<uint16_t, 3> words_{};
    uint16_t cmdCode_ = 0;
    uint16_t cmdFinal_ = 1;
    uint64_t cmdReadyAtMs_ = 0;
    bool cmdNeverEnds_ = false;
    bool byteResultPending_ = false;  // a byte-access read's result waits at RAM offset 2
    bool stagedEnable_ = false;       // the enable half of the restart mailbox was written
    std::vector<ExecuteRecord> executes_;
    int postPrograms_ = 0;

    // Requests with no state of their own beyond what they keep here.
    bool bridgeOn_ = false;
    uint16_t bridgeConfig_ = 0;
    std::map<uint8_t, std::vector<uint8_t>> bridgeTargets_;
    std::deque<uint8_t> fifo_;  // bytes of request 0x41, read back by request 0x42
};

}  // namespace sim
