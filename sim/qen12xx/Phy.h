#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "sim/qen12xx/QenConfig.h"

namespace sim {
class Clock;

// What a PHY model has beyond the clause-22 page 0 registers.
struct PhyFeatures {
    std::vector<uint16_t> pages;  // pages register 31 can select, beside page 0
    bool mmd = false;             // clause-45 access through registers 13 and 14
    bool tokenRing = false;       // the token-ring bank behind page 0x52B5
    bool indirect = false;        // the indirect bank of registers 20 (command) and 23 (data)
    std::vector<uint8_t> sticky;  // page 0 registers a software reset keeps (and takes effect from)
    bool cableTest = false;       // page 4 register 29 bit 15 starts it; page 1 registers 24-26 answer
};
PhyFeatures FeaturesOf(const QenPhyConfig& p);

// A PHY on the MII bus: paged registers, MMD and token-ring banks per model, and a link to the
// partner that follows auto-negotiation or the forced mode on the clock. A bare PHY is a register
// bank with every page and nothing behind it (its status reads 0, so a scan passes it over).
class Phy {
public:
    static constexpr uint16_t kTokenRingPage = 0x52B5;
    static constexpr uint16_t kTestPage = 0x2A30;
    static constexpr uint16_t kCableTestPage = 4, kCableResultPage = 1;
    static constexpr uint8_t kCableTestControl = 29, kCableResults = 24;

    Phy(const QenPhyConfig& config, const QenLinkPartner& partner, const Clock& clock, bool bare = false);

    uint16_t Read(uint8_t reg);
    void Write(uint8_t reg, uint16_t value);
    // The registers back to their defaults, page 0, auto-negotiation restarted.
    void Reset();

    uint16_t Page() const { return page_; }
    const PhyFeatures& Features() const { return features_; }
    bool LinkUp() const;
    // The model's sleep bit is set: no link and no negotiation until it is cleared, which restarts
    // the negotiation (model 14: register 17 bit 13; 19 and 35: register 28 bit 6; 34: MMD 28
    // register 0x23 bit 0; other PHYs have none).
    bool Asleep() const;
    void SetPartner(const QenLinkPartner& partner);
    const QenLinkPartner& Partner() const { return partner_; }
    uint16_t MmdValue(uint8_t device, uint16_t address) const;
    uint32_t TokenRingValue(uint16_t key) const;  // key: channel << 11 | node << 7 | address << 1
    uint16_t IndirectValue(uint16_t index) const;
    uint16_t Stored(uint16_t page, uint8_t reg) const;

private:
    bool HasPage(uint16_t page) const;
    bool PageIndependent(uint8_t reg) const;
    uint16_t ReadPage0(uint8_t reg);
    void WritePage0(uint8_t reg, uint16_t value);
    void WriteControl(uint16_t value);
    void TokenRingCommand(uint16_t value);
    uint16_t MmdAccess(bool write, uint16_t value);
    uint8_t Common() const;  // modes both ends advertise
    bool Negotiated() const;
    void LinkMayHaveChanged();
    void SleepMayHaveChanged();
    void CableTestProgress();

    QenPhyConfig config_;
    QenLinkPartner partner_;
    const Clock& clock_;
    bool bare_;
    PhyFeatures features_;
    uint16_t page_ = 0;
    std::map<uint32_t, uint16_t> regs_;  // page << 8 | register
    std::map<uint32_t, uint16_t> mmd_;   // device << 16 | address
    std::map<uint16_t, uint32_t> tokenRing_;
    std::map<uint16_t, uint16_t> indirect_;
    uint16_t mmdControl_ = 0, mmdAddress_ = 0;
    uint64_t negotiationDoneMs_ = 0;
    bool linkLatchedDown_ = true;  // the status register's link bit latches low until read
    bool wasUp_ = false;
    bool asleep_ = false;
    std::optional<uint64_t> cableTestDoneMs_;  // a cable test runs until then (never when unset and running)
    bool cableTestRunning_ = false;
};

}  // namespace sim
