// Bench section "ethernet": the Ethernet adapter models by id, with their memories in
// "<id>.eeprom.bin" and "<id>.otp.bin" beside bench.json (see sim/qen12xx/BENCH.md).
#include "sim/Machine.h"
#include "sim/bench/Bench.h"
#include "sim/bench/BenchIo.h"
#include "sim/bench/BenchSections.h"

namespace sim {

namespace {
using nlohmann::json;

const char* const kEepromSuffix = ".eeprom.bin";
const char* const kOtpSuffix = ".otp.bin";
// The larger of the two non-zero sizes that ConfigFrom accepts. It only bounds the read;
// LoadEthernet then compares the file with the size this adapter has.
constexpr size_t kLargestEeprom = 512;

// Gives callers an object in every case: when Nested returns null they get one shared empty object
// and so read plain defaults. The result is a reference into j or to a static, never to a
// temporary, which is what lets the loops below iterate over it directly.
const json& Object(const json& j, const char* key) {
    static const json kEmpty = json::object();
    const json* o = Nested(j, key, false);
    return o ? *o : kEmpty;
}

// The match is exact, so "High" is refused. ConfigFrom passes "auto" when the field is missing.
QenSpeed SpeedFrom(const std::string& s) {
    if (s == "auto") return QenSpeed::Auto;
    if (s == "full") return QenSpeed::Full;
    if (s == "high") return QenSpeed::High;
    if (s == "super") return QenSpeed::Super;
    throw std::runtime_error("field \"speed\" must be \"auto\", \"full\", \"high\" or \"super\"");
}

// Endpoints are numbered by their place in the list: the first is endpoint 1, and so on.
std::vector<QenEndpoint> EndpointsFrom(const json& list) {
    std::vector<QenEndpoint> out;
    uint8_t number = 1;
    for (const auto& e : list) {
        // An entry that is no string becomes an empty text, has no dash and ends in the error for
        // an unknown type.
        const std::string kind = e.is_string() ? e.get<std::string>() : "";
        QenEndpoint ep;
        // Splits at the last dash: "bulk-in" gives type "bulk" and dir "in".
        const auto dash = kind.rfind('-');
        const std::string type = dash == std::string::npos ? "" : kind.substr(0, dash);
        const std::string dir = dash == std::string::npos ? "" : kind.substr(dash + 1);
        // A bulk endpoint keeps the default maxPacket of QenEndpoint; the other two types set
        // their own, 16 and 1024.
        if (type == "bulk")
            ep.type = QenEndpoint::Type::Bulk;
        else if (type == "interrupt")
            ep.type = QenEndpoint::Type::Interrupt, ep.maxPacket = 16;
        else if (type == "iso")
            ep.type = QenEndpoint::Type::Isochronous, ep.maxPacket = 1024;
        else
            throw std::runtime_error(
                "an endpoint must be \"bulk-in\", \"bulk-out\", \"interrupt-in\", "
                "\"interrupt-out\", \"iso-in\" or \"iso-out\"");
        if (dir != "in" && dir != "out") throw std::runtime_error("an endpoint must end in \"-in\" or \"-out\"");
        ep.in = dir == "in";
        // Tested before the address is built, because a 16 would no longer fit the low four bits
        // that hold the number.
        if (number > 15) throw std::runtime_error("an interface has at most 15 endpoints");
        // Bit 7 marks the in direction. The third entry gets 0x83 as "interrupt-in" and 0x03 as
        // "interrupt-out". Both directions share one count, so no two entries have the same
        // number.
        ep.address = static_cast<uint8_t>(number++ | (ep.in ? 0x80 : 0));
        out.push_back(ep);
    }
    return out;
}

// Fills out from the front and leaves the places after the list's end as they were, so a short
// list changes only the first values. A list longer than N is refused before anything is written.
// The index in an error message counts from 0.
template <size_t N>
void WordList(const json& j, const char* key, std::array<uint32_t, N>& out) {
    const json* list = Nested(j, key, true);
    if (!list) return;
    if (list->size() > N) throw std::runtime_error(FieldName(key) + " has more than " + std::to_string(N) + " values");
    for (size_t i = 0; i < list->size(); ++i)
        out[i] = NumberValue((*list)[i], std::string(key) + " value " + std::to_string(i), UINT32_MAX);
}

// Turns the address texts of "registers" into numbers. Addresses are limited to 0xFFFF, so the
// cast to 16 bits loses nothing, and must be multiples of 4: 8 passes, 10 does not. If two texts
// give the same address, the one read later wins.
std::map<uint16_t, uint32_t> RegisterPresets(const json& j) {
    std::map<uint16_t, uint32_t> out;
    for (const auto& [a, v] : Object(j, "registers").get_ref<const json::object_t&>()) {
        uint32_t addr = 0, value = 0;
        if (const NumberFault f = CheckNumberText(a, 0xFFFF, addr); f != NumberFault::None)
            ThrowNumber(f, "register address \"" + a + "\"", 0xFFFF);
        if (addr % 4) throw std::runtime_error("register address \"" + a + "\" is not a multiple of 4");
        if (const NumberFault f = CheckNumber(v, UINT32_MAX, value); f != NumberFault::None)
            ThrowNumber(f, "register value at \"" + a + "\"", UINT32_MAX);
        out[static_cast<uint16_t>(addr)] = value;
    }
    return out;
}

// NoCaseLess decides which names are the same keyword; when two names in the object are equal to
// it, the later one replaces the value of the first.
std::map<std::string, RegValue, NoCaseLess> Keywords(const json& j) {
    std::map<std::string, RegValue, NoCaseLess> out;
    for (const auto& [name, v] : Object(j, "keywords").items()) {
        if (name.empty()) throw std::runtime_error("a keyword needs a name");
        if (v.is_string())
            out[name] = RegValue::Sz(v.get<std::string>());
        else if (v.is_number_integer())
            out[name] =
                RegValue::Dword(static_cast<uint32_t>(WholeNumber(v, "keyword \"" + name + "\"", 0, UINT32_MAX)));
        else
            throw std::runtime_error("keyword \"" + name + "\" must be a text or a whole number");
    }
    return out;
}

// The limits are field widths: 6 bits for the model, 4 for the revision and 5 for the address, so
// the casts to a byte keep the whole value.
QenPhyConfig PhyFrom(const json& j) {
    QenPhyConfig p;
    KnownFields(j, {"address", "identifier", "model", "revision"});
    p.identifier = NumberField(j, "identifier", p.identifier, 0xFFFFFF);
    // 0x040000 passes, while 0x010000 is refused because it sets bit 16.
    if (p.identifier & 0x30000) throw std::runtime_error("field \"identifier\" has bits 16-17, which no PHY sets");
    p.model = static_cast<uint8_t>(NumberField(j, "model", p.model, 63));
    p.revision = static_cast<uint8_t>(NumberField(j, "revision", p.revision, 15));
    p.address = static_cast<uint8_t>(NumberField(j, "address", p.address, 31));
    return p;
}

// Each default is the value QenLinkPartner starts with, so a model without "partner", which
// arrives here as an empty object, gets that partner unchanged.
QenLinkPartner PartnerFrom(const json& j) {
    KnownFields(j, {"abilities", "eee", "master", "negotiationMs", "pause", "present"});
    QenLinkPartner p;
    p.present = Field(j, "present", p.present);
    p.abilities = static_cast<uint8_t>(NumberField(j, "abilities", p.abilities, 0x1F));
    p.pause = static_cast<uint8_t>(NumberField(j, "pause", p.pause, 3));
    p.eee = static_cast<uint16_t>(NumberField(j, "eee", p.eee, 0xFFFF));
    p.master = Field(j, "master", p.master);
    p.negotiationMs = NumberField(j, "negotiationMs", p.negotiationMs, UINT32_MAX);
    return p;
}

// Each unit's reads at work: a number up to 1000, or "never".
QenUnitTimes UnitTimesFrom(const json& j) {
    KnownFields(j, {"fifoReset", "fifoStop", "macStop", "phyReset"});
    QenUnitTimes t;
    // "never" has to be caught before NumberField, which takes the value as a number with a limit
    // of 1000. A missing key gives a null v and so ends in dflt. Both returns must keep the same
    // type, as the lambda's return type is deduced from them.
    const auto reads = [&](const char* key, uint32_t dflt) {
        if (const json* v = Member(j, key); v && *v == "never") return QenUnitTimes::kNever;
        return NumberField(j, key, dflt, 1000);
    };
    t.phyReset = reads("phyReset", t.phyReset);
    t.macStop = reads("macStop", t.macStop);
    t.fifoStop = reads("fifoStop", t.fifoStop);
    t.fifoReset = reads("fifoReset", t.fifoReset);
    return t;
}

// What read reads, with its errors named by the object they are in.
template <typename Read>
auto Within(const char* object, Read read) {
    // Prefixes add up on the way out: a bad PHY identifier in adapter "a" is reported as adapter
    // "a": phy: field "identifier" and so on, with the adapter's part added by LoadEthernet.
    // Exceptions not derived from std::runtime_error pass through without a prefix.
    try {
        return read();
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string(object) + ": " + e.what());
    }
}

// Starts from a default QenConfig and hands each present value to its reader as the fallback, so a
// missing field keeps its default. Errors leave here without the id, which LoadEthernet adds.
QenConfig ConfigFrom(const std::string& id, const json& j) {
    if (!j.is_object()) throw std::runtime_error("must be an object");
    KnownFields(j, {"chipId", "chipIdLow", "eeprom", "endpoints", "keywords", "multiFrame", "partner", "phy",
                    "registers", "remoteWake", "revision", "speed", "statistics", "units", "usbPhyStatistics"});
    QenConfig c;
    c.id = id;
    c.chipId = static_cast<uint16_t>(NumberField(j, "chipId", c.chipId, 0xFFFF));
    c.chipIdLow = static_cast<uint16_t>(NumberField(j, "chipIdLow", c.chipIdLow, 0xFFFF));
    c.revision = NumberField(j, "revision", c.revision, UINT32_MAX);
    c.eepromSize = NumberField(j, "eeprom", c.eepromSize, 512);
    // The limit above would still let a size such as 300 through; only these three are accepted.
    if (c.eepromSize != 0 && c.eepromSize != 256 && c.eepromSize != 512)
        throw std::runtime_error("field \"eeprom\" must be 0, 256 or 512");
    c.speed = SpeedFrom(Field<std::string>(j, "speed", "auto"));
    c.remoteWake = Field(j, "remoteWake", c.remoteWake);
    c.multiFrame = Field(j, "multiFrame", c.multiFrame);
    // Without a list the default endpoints of QenConfig stay; an empty list replaces them with
    // none.
    if (const json* list = Nested(j, "endpoints", true)) c.endpoints = EndpointsFrom(*list);
    c.registers = RegisterPresets(j);
    WordList(j, "statistics", c.statistics);
    WordList(j, "usbPhyStatistics", c.usbPhyStatistics);
    // Looked up outside Within, so an error about "phy" itself does not carry the "phy: " prefix;
    // only errors about its fields do.
    const json& phy = Object(j, "phy");
    const json& partner = Object(j, "partner");
    c.phy = Within("phy", [&] { return PhyFrom(phy); });
    c.partner = Within("partner", [&] { return PartnerFrom(partner); });
    const json& units = Object(j, "units");
    c.units = Within("units", [&] { return UnitTimesFrom(units); });
    c.keywords = Keywords(j);
    return c;
}

// Builds one QenDevice per entry from its configuration and its two memory files. The id check
// looks at the hubs already in the machine, so the hubs must be loaded before this section for a
// clash to be seen.
void LoadEthernet(const json& j, const std::string& dir, Machine& m) {
    if (!j.is_object()) throw std::runtime_error("ethernet must be an object of adapter models by id");
    for (const auto& [id, a] : j.items()) {
        if (id.empty()) throw std::runtime_error("an adapter model needs an id");
        // Memory files are named by id, and a hub's OTP file would be the adapter's too.
        if (m.hubs.Find(id)) throw std::runtime_error("adapter \"" + id + "\": a hub model has the same id");
        QenConfig c;
        // The try covers only the configuration. The BenchError throws below stay outside it,
        // because wrapping them would turn them into a plain runtime_error and lose the file they
        // name.
        try {
            c = ConfigFrom(id, a);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error("adapter \"" + id + "\": " + e.what());
        }
        const std::string eepromFile = MemoryFile(dir, id, kEepromSuffix);
        const std::string otpFile = MemoryFile(dir, id, kOtpSuffix);
        QenMemories mem{ReadMemoryFile(eepromFile, kLargestEeprom), ReadMemoryFile(otpFile, Otp::kSize)};
        // An empty memory skips all three size checks. This case comes first so that an adapter
        // without EEPROM gets its own message and not a complaint about a size of 0 bytes.
        if (!mem.eeprom.empty() && c.eepromSize == 0)
            throw BenchError(eepromFile, "is there, but adapter \"" + id + "\" has no EEPROM");
        if (!mem.eeprom.empty() && mem.eeprom.size() != c.eepromSize)
            throw BenchError(eepromFile, "has " + std::to_string(mem.eeprom.size()) + " bytes; adapter \"" + id +
                                             "\" has " + std::to_string(c.eepromSize) + " bytes of EEPROM");
        if (!mem.otp.empty() && mem.otp.size() != Otp::kSize)
            throw BenchError(otpFile, "has " + std::to_string(mem.otp.size()) + " bytes; adapter \"" + id +
                                          "\" has 512 bytes of OTP");
        // Moves c and mem away, so every check that reads them has to come before this line.
        m.ethernet.Add(std::make_unique<QenDevice>(std::move(c), m.clock, &m.faults, &m.transcript, std::move(mem)));
    }
}

// The section itself never changes; the memories that did are written back.
bool SaveEthernet(json&, const std::string& dir, Machine& m) {
    for (auto& [id, a] : m.ethernet.all) {
        Eeprom& e = a->EepromPart();
        if (e.Changed()) {
            WriteFileAtomically(MemoryFile(dir, id, kEepromSuffix), e.Bytes().data(), e.Bytes().size());
            // Cleared only after the write: if writing throws, the memory still counts as changed
            // and a later save will try again.
            e.ClearChanged();
        }
        Otp& o = a->OtpPart();
        if (o.Changed()) {
            WriteFileAtomically(MemoryFile(dir, id, kOtpSuffix), o.Bytes().data(), o.Bytes().size());
            o.ClearChanged();
        }
    }
    return false;
}
}  // namespace

const BenchSection kEthernetSection{"ethernet", LoadEthernet, SaveEthernet};

}  // namespace sim
