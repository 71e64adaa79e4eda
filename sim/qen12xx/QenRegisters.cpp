// The register file: the few registers with a behaviour, and plain storage for the rest.
#include "sim/Faults.h"
#include "sim/qen12xx/QenDevice.h"
#include "sim/qen12xx/QenRegisterMap.h"

namespace sim {

using namespace qenreg;

uint32_t QenDevice::Plain(uint16_t address) const { return regs_.Get(address); }

uint32_t QenDevice::ReadRegister(uint16_t address) {
    return StillBusy(address, AtWork(address, RegisterValue(address)));
}

void QenDevice::StartWork(uint16_t address, uint32_t reads, uint32_t shown, uint32_t hidden) {
    if (reads == 0)
        atWork_.erase(address);
    else
        atWork_[address] = Work{reads, shown, hidden};
}

uint32_t QenDevice::AtWork(uint16_t address, uint32_t v) {
    auto it = atWork_.find(address);
    if (it == atWork_.end()) return v;
    const Work w = it->second;
    if (w.reads != QenUnitTimes::kNever && --it->second.reads == 0) atWork_.erase(it);
    return (v | w.shown) & ~w.hidden;
}

// A "qen:busy:<unit>" fault makes a status read show its unit still at work: the EEPROM command, an
// MII cycle, the data port, the PHY reset, the lite reset or the OTP.
uint32_t QenDevice::StillBusy(uint16_t address, uint32_t v) {
    const bool windowed = otp_.Which() == Otp::Variant::Windowed;
    const char* fault = nullptr;
    uint32_t set = 0, clear = 0;
    if (address == kEepromCommand) {
        fault = "qen:busy:eeprom", set = Eeprom::kBusy;
    } else if (address == kMiiAccess) {
        fault = "qen:busy:mii", set = kMiiBusy;
    } else if (address == kDataPortSelect) {
        fault = "qen:busy:dataport", clear = kDataPortReady;
    } else if (address == kPowerControl) {
        fault = "qen:busy:phy-reset", set = kPhyReset, clear = kPhyReady;
    } else if (address == kHwConfig) {
        fault = "qen:busy:lite-reset", set = kLiteReset;
    } else if (address == (windowed ? Otp::kWindowStatus : Otp::kStatus)) {
        fault = "qen:busy:otp", set = Otp::kBusyBit;
    }
    if (!fault) return v;
    const auto hit = CheckFault(fault);
    return hit ? (v | set) & ~clear : v;
}

uint32_t QenDevice::RegisterValue(uint16_t address) {
    if (otp_.Owns(address)) return otp_.Read(address);
    switch (address) {
        case kChipId:
            return uint32_t{config_.chipId} << 16 | config_.chipIdLow;
        case kRevision:
            return config_.revision;
        case kPowerControl:
            return Plain(address) | kPhyReady;  // ready unless a PHY reset is still at work
        case kDataPortSelect:
            return Plain(address) | kDataPortReady;
        case kEepromCommand:
            return eeprom_.CommandRegister();
        case kEepromData:
            return eepromData_;
        case kScratch:
            return scratch_;
        default:
            return Plain(address);
    }
}

void QenDevice::WriteRegister(uint16_t address, uint32_t value) {
    if (otp_.Owns(address)) {
        otp_.Write(address, value);
        return;
    }
    switch (address) {
        case kChipId:
        case kRevision:
            return;
        case kIntStatus:
        case kWakeSource:
            regs_[address] = Plain(address) & ~value;  // written back to clear
            break;
        case kRxFilterControl:
            filterProgrammed_ = true;
            regs_[address] = value;
            return;
        case kMacRx:
        case kMacTx: {
            // A MAC side with its enable clear reports itself stopped, a running one after a while.
            const bool stopping = (Plain(address) & kMacEnable) && !(value & kMacEnable);
            regs_[address] = (value & kMacEnable) ? value : value | kMacStopped;
            StartWork(address, stopping ? config_.units.macStop : 0, 0, kMacStopped);
            return;
        }
        case kRxFifoControl:
        case kTxFifoControl: {
            // A FIFO with its enable clear reports itself stopped, a running one after a while; a
            // reset ends as its time says.
            const bool stopping = (Plain(address) & kFifoEnable) && !(value & kFifoEnable);
            regs_[address] = (value & kFifoEnable) ? value & ~kFifoReset : (value & ~kFifoReset) | kFifoStopped;
            if (value & kFifoReset)
                StartWork(address, config_.units.fifoReset, kFifoReset, 0);
            else
                StartWork(address, stopping ? config_.units.fifoStop : 0, 0, kFifoStopped);
            return;
        }
        case kHwConfig: {
            // Bit 12 is the controller's (configuration loaded); bit 4 sticks only on a chip that
            // takes multi-frame transfers.
            uint32_t v = (value & ~(kAddressLoaded | kSoftReset | kLiteReset)) | (Plain(address) & kAddressLoaded);
            if (!config_.multiFrame) v &= ~kMultiFrame;
            regs_[address] = v;
            if (value & (kSoftReset | kLiteReset)) SoftReset();
            if ((value & kNetDetach) && !netDetached_) {
                netDetached_ = true;
                LeaveBus();
            }
            return;
        }
        case kPowerControl:
            regs_[address] = value & ~(kPhyReset | kPhyReady);
            if (value & kPhyReset) {
                MainPhy().Reset();
                StartWork(address, config_.units.phyReset, kPhyReset, kPhyReady);
            }
            return;
        case kDataPortSelect:
            regs_[address] = value & ~kDataPortReady;
            return;
        case kDataPortCommand:
            regs_[address] = value;
            DataPortCommand(value);
            return;
        case kEepromCommand:
            EepromCommand(value);
            return;
        case kEepromData:
            eepromData_ = value & 0xFF;
            return;
        case kScratch:
            scratch_ = value;
            return;
        case kMiiAccess:
            regs_[address] = value & ~kMiiBusy;
            if (value & kMiiBusy) MiiCycle(value);
            return;
        default:
            regs_[address] = value;
    }
}

// One management cycle, done by the time the host reads the access register again. An address
// with nothing on it reads as the idle bus, all ones.
void QenDevice::MiiCycle(uint32_t access) {
    const uint8_t phy = (access >> 11) & 0x1F, reg = (access >> 6) & 0x1F;
    Phy* p = PhyAt(phy);
    if (access & kMiiWrite) {
        if (p) p->Write(reg, static_cast<uint16_t>(Plain(kMiiData)));
    } else {
        uint16_t v = p ? p->Read(reg) : 0xFFFF;
        // "qen:busy:phy-indirect" and "qen:busy:phy-soft-reset": the model-14 indirect bank (register
        // 20 bit 14) or a software reset (register 0 bit 15) still at work.
        if (p && p->Page() == 0 && reg == 20 && p->Features().indirect && CheckFault("qen:busy:phy-indirect"))
            v |= 0x4000;
        if (p && p->Page() == 0 && reg == 0 && CheckFault("qen:busy:phy-soft-reset")) v |= 0x8000;
        regs_[kMiiData] = v;
    }
}

// RAM 1 (selected by 1 in the select register) holds the VLAN table and the multicast hash; a
// command on another RAM, or beyond it, does nothing.
void QenDevice::DataPortCommand(uint32_t command) {
    const uint32_t index = Plain(kDataPortAddress);
    if ((Plain(kDataPortSelect) & 0x7) != 1 || index >= dataPort_.size()) return;
    if (command & 1)
        dataPort_[index] = Plain(kDataPortData);
    else
        regs_[kDataPortData] = dataPort_[index];
}

// On chip 0x1200 the EEPROM pins double as LED outputs: while REG_HW_CONFIG drives them, the
// EEPROM does not answer. A worn cell (the fault qen:eeprom-write) keeps what it held through a
// write that runs to its end as any other.
void QenDevice::EepromCommand(uint32_t value) {
    const bool pinsFree = config_.chipId != 0x1200 || !(Plain(kHwConfig) & kLedPins);
    uint32_t data = eepromData_;
    const bool write = (value & Eeprom::kBusy) && ((value >> 28) & 7) == Eeprom::kWrite;
    if (write && CheckFault("qen:eeprom-write")) data = eeprom_.At(value & 0x1FF);
    if (eeprom_.WriteCommand(value, data, pinsFree)) LoadConfiguration();
    if (!write) eepromData_ = data;
}

}  // namespace sim
