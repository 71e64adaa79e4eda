#pragma once
// A machine with one hub whose controller answers over WinUSB, with an SPI flash of a chosen part
// and content, and a runner that opens the hub and hands the body its record.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/flash/FlashParts.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "tests/hubaccess/HceBench.h"
#include "tests/hubaccess/LogProbe.h"

namespace hf2test {

using Bytes = std::vector<uint8_t>;

// How the host reaches the flash: the pass-through (firmware in ROM), or, with the firmware running
// from the flash, code memory (chip type 4) or the SRAM routines (chip type 2).
enum class SpiRoad { PassThrough, Chip2Routine, Chip4Code };

inline const char* RoadName(SpiRoad road) {
    switch (road) {
        case SpiRoad::PassThrough:
            return "pass-through";
        case SpiRoad::Chip2Routine:
            return "chip-2 routine";
        case SpiRoad::Chip4Code:
            return "chip-4 code memory";
    }
    return "?";
}

// A recognisable flash image: every address has its own byte pattern; a tagged one boots.
inline Bytes FlashImage(size_t size, bool bootable) {
    Bytes img(size);
    for (size_t i = 0; i < size; ++i) img[i] = uint8_t((i >> 16) * 37 + (i >> 8) * 7 + i);
    if (bootable && size >= 0x10000) img[0xFFFA] = '2', img[0xFFFB] = 'D', img[0xFFFC] = 'F', img[0xFFFD] = 'U';
    return img;
}

struct SpiHub {
    SpiRoad road = SpiRoad::PassThrough;
    std::string flash = "W25X40";
};

inline sim::HubConfig SpiHubConfig(const SpiHub& h) {
    sim::HubConfig c = HceHubConfig(h.road == SpiRoad::Chip4Code ? "" : "QHB6398", h.road == SpiRoad::Chip4Code ? 4 : 2,
                                    h.road == SpiRoad::Chip4Code ? 3 : 0);
    if (h.road == SpiRoad::Chip4Code) c.part = "QHB3198";
    c.flash = h.flash;
    c.bootFromSpi = h.road != SpiRoad::PassThrough;
    return c;
}

// Adds the hub with its flash image (bootable unless on the pass-through road).
inline void AddSpiHub(sim::Machine& m, const SpiHub& h) {
    const sim::HubConfig config = SpiHubConfig(h);
    sim::HubMemories mem;
    if (const sim::FlashPart* part = sim::FindFlashPart(h.flash); part && part->size)
        mem.flash = FlashImage(part->size, h.road != SpiRoad::PassThrough);
    AddHceHub(m, config, std::move(mem));
}

// Runs body on hub 0 opened over WinUSB; extra arms faults or changes the machine after the hub is added.
inline LogRun OnSpiHub(const SpiHub& h, const std::function<void(CHubClassVirtual&, HubRecord&)>& body,
                       const std::function<void(sim::Machine&)>& extra = {}) {
    return RunWithLog(
        [&] {
            CHubClassVirtual* hubs = GetHubInstance();
            HubRecord* table = nullptr;
            ASSERT_EQ(hubs->EnumerateHubs(&table), 1u);
            ASSERT_TRUE(hubs->TlvnUsbOpen(0));
            HubRecord& r = *hubs->GetHubRecord(0);
            ASSERT_EQ((r.Flags() & 1) != 0, h.road != SpiRoad::PassThrough) << "where the firmware runs";
            // Faults count from here on: the open above is not part of what is tested.
            if (extra) extra(sim::Current());
            body(*hubs, r);
        },
        [&](sim::Machine& m) { AddSpiHub(m, h); });
}

inline Bytes FlashBytes(uint32_t first, uint32_t last) {
    const auto mem = Model().Flash().Memory();
    return Bytes(mem.begin() + first, mem.begin() + last + 1);
}

// Transcript lines of the WinUSB road that begin with these setup bytes, after "ctl hub ".
inline std::vector<std::string> Requests(const std::string& setupStart) {
    std::vector<std::string> out;
    const std::string head = "ctl hub " + setupStart;
    for (const auto& l : sim::Current().transcript.lines)
        if (l.rfind(head, 0) == 0) out.push_back(l);
    return out;
}

// The nth call of call fails with error (31: the device stalled).
inline sim::FaultRule Fault(const char* call, int nth = 1, uint32_t error = 31) {
    return sim::FailCall(call, error, nth);
}

}  // namespace hf2test
