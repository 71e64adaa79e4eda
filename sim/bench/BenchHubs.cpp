// Bench section "hubs": the hub models by id, with their memories in "<id>.otp.bin" and
// "<id>.spi.bin" beside bench.json (see sim/hub/BENCH.md).
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "sim/Machine.h"
#include "sim/bench/Bench.h"
#include "sim/bench/BenchIo.h"
#include "sim/bench/BenchSections.h"
#include "sim/flash/FlashParts.h"

namespace sim {

namespace {

// Equals the largest OTP size that LoadHubs gives a chip type. If a larger size is added there,
// this limit must grow with it.
constexpr size_t kLargestHubOtp = 8192;

// Taken from the flash table itself, so a new, larger part raises the read limit without a change
// here.
size_t LargestFlashPart() {
    size_t largest = 0;
    for (const FlashPart& p : FlashParts()) largest = std::max<size_t>(largest, p.size);
    return largest;
}

using nlohmann::json;

// Reads an object of address texts and byte values. The limit must not exceed what Addr can hold,
// or the cast would fold two addresses into one: the callers pass 0x10000 for 16-bit and 0x100 for
// 8-bit addresses. A field for which NestedAt returns null gives an empty map.
template <typename Addr>
std::map<Addr, uint8_t> ByteMap(const json* field, const char* key, uint32_t limit) {
    std::map<Addr, uint8_t> out;
    const json* m = NestedAt(field, key, false);
    if (!m) return out;
    for (const auto& [a, v] : m->get_ref<const json::object_t&>()) {
        uint32_t addr = 0, value = 0;
        if (const NumberFault f = CheckNumberText(a, UINT32_MAX, addr); f != NumberFault::None)
            ThrowNumber(f, std::string(key) + " address \"" + a + "\"", UINT32_MAX);
        if (const NumberFault f = CheckNumber(v, UINT32_MAX, value); f != NumberFault::None)
            ThrowNumber(f, std::string(key) + " value at \"" + a + "\"", UINT32_MAX);
        // The checks above allow any 32-bit number, so a value of 256 gets this message, which
        // names the entry.
        if (addr >= limit || value > 0xFF)
            throw std::runtime_error(std::string(key) + " entry \"" + a + "\" is out of range");
        // The end is only a hint that saves a search when addresses arrive in ascending order.
        // Keys that come in text order, where "10" precedes "9", still land in their right place,
        // and a repeated address takes the later value.
        out.insert_or_assign(out.end(), static_cast<Addr>(addr), static_cast<uint8_t>(value));
    }
    return out;
}

// The fields of a hub model, in the order of their names.
enum HubField {
    kBootFromSpi,
    kChipType,
    kCommandMs,
    kConfigFormat,
    kDfu,
    kDfuDelayMs,
    kFirmware,
    kFlags,
    kFlash,
    kHostile,
    kInternal,
    kOtpProgramMs,
    kPart,
    kRegisters,
    kResetDelayMs,
    kRoad,
    kVariant,
    // Stays last so that it equals the number of fields and sizes both arrays.
    kHubFields
};
// Indexed by HubField, so a new field needs its name at the same position here as in the enum.
constexpr std::array<std::string_view, kHubFields> kHubFieldNames = {
    "bootFromSpi", "chipType",  "commandMs",    "configFormat", "dfu",      "dfuDelayMs",
    "firmware",    "flags",     "flash",        "hostile",      "internal", "otpProgramMs",
    "part",        "registers", "resetDelayMs", "road",         "variant"};
// Stops the build when the names are out of order. It can't see whether the enum follows the same
// order, so that has to be checked by hand.
static_assert(InOrder(kHubFieldNames));

HubConfig ConfigFromJson(const std::string& id, const json& j) {
    if (!j.is_object()) throw std::runtime_error("hub \"" + id + "\" must be an object");
    // Has no initial values; its slots may be read only after Members has filled them. From then
    // on f[kPart] and the others stand for the fields of j without another search by name.
    std::array<const json*, kHubFields> f;
    KnownFields(j, kHubFieldNames);
    Members(j, kHubFieldNames, f);
    HubConfig c;
    c.id = id;
    c.part = FieldValue<std::string>(f[kPart], "part", "");
    // As with the other numbers here, the fallback is what HubConfig starts with, and the limit
    // matches the width of the cast.
    c.info.chipType = static_cast<uint8_t>(NumberAt(f[kChipType], "chipType", c.info.chipType, 0xFF));
    c.info.firmware = static_cast<uint16_t>(NumberAt(f[kFirmware], "firmware", c.info.firmware, 0xFFFF));
    c.info.configFormat = static_cast<uint8_t>(NumberAt(f[kConfigFormat], "configFormat", c.info.configFormat, 0xFF));
    c.info.variant = static_cast<uint8_t>(NumberAt(f[kVariant], "variant", c.info.variant, 0xFF));
    c.info.flags = static_cast<uint8_t>(NumberAt(f[kFlags], "flags", c.info.flags, 0xFF));
    const std::string road = FieldValue<std::string>(f[kRoad], "road", "winusb");
    if (road == "winusb")
        c.road = HubRoad::WinUsb;
    else if (road == "filter")
        c.road = HubRoad::Filter;
    else
        throw std::runtime_error("hub \"" + id + "\": road must be \"winusb\" or \"filter\"");
    c.flash = FieldValue<std::string>(f[kFlash], "flash", "none");
    c.bootFromSpi = FieldValue(f[kBootFromSpi], "bootFromSpi", c.bootFromSpi);
    c.dfu = FieldValue(f[kDfu], "dfu", c.dfu);
    c.registers = ByteMap<uint16_t>(f[kRegisters], "registers", 0x10000);
    c.internal = ByteMap<uint8_t>(f[kInternal], "internal", 0x100);
    c.resetDelayMs = FieldValue(f[kResetDelayMs], "resetDelayMs", c.resetDelayMs);
    c.dfuDelayMs = FieldValue(f[kDfuDelayMs], "dfuDelayMs", c.dfuDelayMs);
    c.commandMs = FieldValue(f[kCommandMs], "commandMs", c.commandMs);
    c.otpProgramMs = FieldValue(f[kOtpProgramMs], "otpProgramMs", c.otpProgramMs);
    if (const json* h = NestedAt(f[kHostile], "hostile", true)) {
        for (const json& v : *h) {
            // An entry that is no string becomes an empty text, matches none of the names and is
            // shown by dump() in the error.
            const std::string s = v.is_string() ? v.get<std::string>() : "";
            // Picks the flag by name and sets it further down, so one list can switch on several,
            // and naming one twice changes nothing.
            bool* flag = s == "oversizedLengths"       ? &c.hostile.oversizedLengths
                         : s == "wrongDescriptorSizes" ? &c.hostile.wrongDescriptorSizes
                         : s == "endlessBusy"          ? &c.hostile.endlessBusy
                         : s == "garbageInfo"          ? &c.hostile.garbageInfo
                                                       : nullptr;
            if (!flag)
                throw std::runtime_error("hub \"" + id + "\": hostile " + v.dump() +
                                         " is not one of \"oversizedLengths\", \"wrongDescriptorSizes\", "
                                         "\"endlessBusy\", \"garbageInfo\"");
            *flag = true;
        }
    }
    return c;
}

// For each hub the configuration is read first, because its chip type and flash name decide which
// sizes the memory files may have.
void LoadHubs(const json& j, const std::string& dir, Machine& m) {
    if (!j.is_object()) throw std::runtime_error("hubs must be an object of hub models by id");
    for (const auto& [id, h] : j.items()) {
        if (id.empty()) throw std::runtime_error("a hub model needs an id");
        HubConfig c = ConfigFromJson(id, h);
        HubMemories mem;
        const std::string otpFile = MemoryFile(dir, id, ".otp.bin");
        const std::string spiFile = MemoryFile(dir, id, ".spi.bin");
        mem.otp = ReadMemoryFile(otpFile, kLargestHubOtp);
        mem.flash = ReadMemoryFile(spiFile, LargestFlashPart());
        // Size problems belong to the memory file; everything else to bench.json.
        const FlashPart* part = c.flash == "none" ? nullptr : FindFlashPart(c.flash);
        // Type 2 has 2048 bytes, types 4 and 5 have 8192, and every other type has 0, so for those
        // any OTP file with content is refused.
        const size_t otpSize = c.info.chipType == 2 ? 2048 : (c.info.chipType == 4 || c.info.chipType == 5) ? 8192 : 0;
        if (!mem.otp.empty() && mem.otp.size() != otpSize)
            throw BenchError(otpFile, "has " + std::to_string(mem.otp.size()) + " bytes; hub \"" + id + "\" has " +
                                          std::to_string(otpSize) + " bytes of OTP");
        // The part is null when the flash is "none", so it is tested before its size is read; the
        // next check deals with that case.
        if (!mem.flash.empty() && part && mem.flash.size() != part->size)
            throw BenchError(spiFile, "has " + std::to_string(mem.flash.size()) + " bytes; the flash of hub \"" + id +
                                          "\" has " + std::to_string(part->size));
        if (!mem.flash.empty() && c.flash == "none")
            throw BenchError(spiFile, "is there, but hub \"" + id + "\" has no SPI flash");
        // Adds the id to errors from building or adding the device. The BenchError throws above
        // are kept outside so that they still carry their file.
        try {
            // c and mem are moved from here on, which is why the size checks come first and the
            // handler below uses the key of the JSON object and not c.id.
            m.hubs.Add(std::make_unique<HubDevice>(std::move(c), m.clock, &m.faults, &m.transcript, std::move(mem)));
        } catch (const std::runtime_error& e) {
            throw std::runtime_error("hub \"" + id + "\": " + e.what());
        }
    }
}

// The section itself never changes; the memories that did are written back.
bool SaveHubs(json&, const std::string& dir, Machine& m) {
    for (auto& [id, hub] : m.hubs.all) {
        if (hub->OtpChanged()) {
            const auto otp = hub->Otp();
            WriteFileAtomically(MemoryFile(dir, id, ".otp.bin"), otp.data(), otp.size());
            // Follows the write, so that an exception while writing leaves the OTP marked as
            // changed. The flash below keeps the same order, and each memory has its own mark, so
            // only the one that changed is written.
            hub->ClearOtpChanged();
        }
        if (hub->Flash().Changed()) {
            const auto mem = hub->Flash().Memory();
            WriteFileAtomically(MemoryFile(dir, id, ".spi.bin"), mem.data(), mem.size());
            hub->Flash().ClearChanged();
        }
    }
    return false;
}
}  // namespace

const BenchSection kHubsSection{"hubs", LoadHubs, SaveHubs};

}  // namespace sim
