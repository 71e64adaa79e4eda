// Slot 16: one configuration block back into widget terms. The USB string texts it programs become
// name/text pairs, the port widgets it touches are marked, and every register byte it writes, sets
// or clears is applied to the default-value map that XDATA reads use while device access is off.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/base/Settings.h"
#include "src/HF2/hubaccess/hub/CLibUsbHub.h"
#include "src/HF2/hubaccess/hub/ConfigBlockWalk.h"
#include "src/HF2/hubmodel/HubFamilyTables.h"
#include "src/HF2/hubmodel/WidgetRegisterTable.h"

namespace {

// One string a block can carry: the write that switches its extraction on (the string's index, or
// 0 for an empty string), and the four-byte table entry that gives its descriptor's length and place.
struct StringSource {
    const char* name;
    uint16_t enableRegister;
    uint8_t index;
    uint16_t tableRegister;
    bool usb3;  // little-endian length and an address relative to 0x4400; else big-endian and absolute
};

// The USB 2.0 entries are those of both families; the USB 3 table sits four bytes lower on QHB32XX
// hubs, which also number their USB 3 strings from 1.
constexpr StringSource kQhb31xxStrings[] = {
    {"manufacturer", 0x3013, 1, 0x426F, false},
    {"product", 0x3014, 2, 0x4275, false},
    {"usb3manufacturer", 0x444E, 2, 0x4418, true},
    {"usb3product", 0x444F, 3, 0x441C, true},
};
constexpr StringSource kQhb32xxStrings[] = {
    {"manufacturer", 0x3013, 1, 0x426F, false},
    {"product", 0x3014, 2, 0x4275, false},
    {"usb3manufacturer", 0x444E, 1, 0x4414, true},
    {"usb3product", 0x444F, 2, 0x4418, true},
};

// Other families keep their strings elsewhere (QHB6390: lengths at 0x3013-0x3015, characters from
// 0x3016), so these registers mean something else there: no string is decoded for them.
std::span<const StringSource> StringSourcesOf(uint32_t family) {
    if (family == HUB_FAMILY_QHB31XX) return kQhb31xxStrings;
    if (family == HUB_FAMILY_QHB32XX) return kQhb32xxStrings;
    return {};
}

struct StringState {
    bool on = false;       // extraction switched on
    bool located = false;  // the table entry was seen
    uint16_t length = 0;
    uint16_t address = 0;
};

// A register whose bits decide port widgets: each widget by its own mask, or the whole register.
struct PortGroup {
    const char* registerName;
    std::vector<const char*> widgets;
    bool byMask;
};

const PortGroup kPortGroups[] = {
    {"enableport1", {"enableport1", "enableport2"}, true},
    {"enableport3", {"enableport3", "enableport4"}, true},
    {"nrdeviceport1", {"nrdeviceport1", "nrdeviceport2", "nrdeviceport3", "nrdeviceport4"}, true},
    {"downstreamBCsettingport1", {"downstreamBCsettingport1"}, false},
    {"downstreamBCsettingport2", {"downstreamBCsettingport2"}, false},
    {"downstreamBCsettingport3", {"downstreamBCsettingport3"}, false},
    {"downstreamBCsettingport4", {"downstreamBCsettingport4"}, false},
};

class BlockDecoder {
public:
    BlockDecoder(uint32_t family, std::vector<std::string>& names, std::vector<std::string>& values)
        : family_(family), sources_(StringSourcesOf(family)), names_(names), values_(values) {
        BuildWidgetRegisterTable(static_cast<int>(family), table_);
        strings_.resize(sources_.size());
        if (g_UseDevice != 1)
            for (std::string_view w : ListUpToEnd(port_widgets)) status_[std::string(w)] = "notchanged";
    }

    void Decode(std::span<const uint8_t> block) {
        if (CollectBlockData(block, data_) == BlockWalkEnd::Truncated)
            WriteLog(1, "DecodeConfigBlock : the block ends inside a record; the record is not used");
        for (const BlockDataByte& d : data_) {
            MarkPortWidgets(d);
            ApplyToDefaultValues(d);
        }
        if (g_UseDevice == 1) {
            // The switches and table entries first: a sorted block can write a descriptor below its
            // switch (the USB 3 descriptors lie below 0x444E), and the hub reads them all together.
            std::vector<bool> used(data_.size(), false);
            for (size_t i = 0; i < data_.size(); ++i)
                if (data_[i].mode == 0) used[i] = TakeSwitchOrTable(i);
            for (size_t i = 0; i < data_.size(); ++i)
                if (data_[i].mode == 0 && !used[i]) TakeDescriptor(i);
        }
        for (std::string_view w : ListUpToEnd(port_widgets)) {
            const auto s = status_.find(std::string(w));
            if (s == status_.end()) continue;
            names_.emplace_back(w);
            values_.push_back(s->second);
        }
    }

private:
    std::optional<WidgetRegister> Register(const char* widget) const {
        const std::optional<std::string> key = MakeWidgetKey(static_cast<int>(family_), widget);
        if (!key) return std::nullopt;
        return FindWidgetRegister(table_, *key);
    }

    void MarkPortWidgets(const BlockDataByte& d) {
        // Modes other than write, set and clear change no register, so they touch no widget.
        if (d.mode > 2) return;
        for (const PortGroup& g : kPortGroups) {
            const std::optional<WidgetRegister> reg = Register(g.registerName);
            if (!reg || reg->address != d.address) continue;
            for (const char* w : g.widgets) {
                const std::optional<WidgetRegister> own = Register(w);
                if (!g.byMask || d.mode == 0 || (own && (d.value & own->mask) != 0)) status_[w] = "changed";
            }
        }
    }

    static void ApplyToDefaultValues(const BlockDataByte& d) {
        uint8_t& entry = g_DefaultValueMap[d.address];
        if (d.mode == 0)
            entry = d.value;
        else if (d.mode == 1)
            entry |= d.value;
        else if (d.mode == 2)
            entry &= static_cast<uint8_t>(~d.value);
    }

    // The n data bytes from i on, when they are written in mode 0 to consecutive addresses: the bytes
    // that land in XDATA from that address on. Runs cut by the encoder continue one another.
    bool Consecutive(size_t i, size_t n) const {
        if (n > data_.size() - i) return false;
        for (size_t k = 0; k < n; ++k) {
            const BlockDataByte& d = data_[i + k];
            if (d.mode != 0 || d.address != static_cast<uint16_t>(data_[i].address + k)) return false;
        }
        return true;
    }

    // A write that switches a string's extraction on, or the start of its table entry.
    bool TakeSwitchOrTable(size_t i) {
        const BlockDataByte& d = data_[i];
        for (size_t s = 0; s < sources_.size(); ++s) {
            if (d.address == sources_[s].enableRegister && (d.value == sources_[s].index || d.value == 0)) {
                strings_[s].on = true;
                return true;
            }
        }
        for (size_t s = 0; s < sources_.size(); ++s) {
            const StringSource& src = sources_[s];
            if (d.address != src.tableRegister || !Consecutive(i, 4)) continue;
            const uint8_t b0 = data_[i].value, b1 = data_[i + 1].value, b2 = data_[i + 2].value,
                          b3 = data_[i + 3].value;
            StringState& st = strings_[s];
            st.located = true;
            if (src.usb3) {
                st.length = static_cast<uint16_t>(b1 << 8 | b0);
                st.address = static_cast<uint16_t>(0x4400 + (b3 << 8 | b2));
            } else {
                st.length = static_cast<uint16_t>(b0 << 8 | b1);
                st.address = static_cast<uint16_t>(b2 << 8 | b3);
            }
            return true;
        }
        return false;
    }

    void TakeDescriptor(size_t i) {
        const BlockDataByte& d = data_[i];
        for (size_t s = 0; s < sources_.size(); ++s) {
            const StringState& st = strings_[s];
            if (!st.on || !st.located || d.address != st.address) continue;
            // The descriptor's text comes from the descriptor alone: all its bytes must be in the block.
            if (!Consecutive(i, st.length)) {
                WriteLog(1, "DecodeConfigBlock : the %s descriptor at 0x%04x runs beyond the block", sources_[s].name,
                         st.address);
                return;
            }
            std::string text;
            for (size_t k = 2; k < st.length; k += 2) text.push_back(static_cast<char>(data_[i + k].value));
            names_.emplace_back(sources_[s].name);
            values_.push_back(text);
            return;
        }
    }

    uint32_t family_;
    std::span<const StringSource> sources_;
    std::vector<std::string>& names_;
    std::vector<std::string>& values_;
    WidgetRegisterTable table_;
    std::vector<StringState> strings_;
    std::map<std::string, std::string> status_;
    std::vector<BlockDataByte> data_;
};

}  // namespace

void CLibUsbHub::DecodeConfigBlock(uint16_t start, uint16_t length, const uint8_t* buffer, uint32_t family,
                                   std::vector<std::string>& names, std::vector<std::string>& values) {
    if (!buffer) return;
    BlockDecoder(family, names, values).Decode(std::span<const uint8_t>(buffer + start, length));
}
