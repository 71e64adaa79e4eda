/*
 * Works out, as text, what each row of the value table should read, and prepares the ini texts the
 * read-back tests start from. FromSettings fills a map from row name to text, taking flag words,
 * mask words and string positions from small helpers and its own arithmetic. A row that the chip
 * or the settings leave out still gets an entry, holding nullopt, so that "not present" is an
 * expectation like any other. No state is kept between calls.
 */
#include "tests/QEN1200/values/ValueExpectations.h"

#include <cstdio>

#include "src/HF2/QEN1200/base/LanConfigImage.h"
#include "src/HF2/QEN1200/user/ImageBuilder.h"

namespace hf2test {

std::string Dec(long v) { return std::to_string(v); }

// The quotes keep an empty string apart from a value that is not present in a failure message.
std::string Show(const LanValueText& v) { return v ? "\"" + *v + "\"" : "(not present)"; }

namespace {

// 128 pattern bytes, a few of them set, so that each mask word has a bit.
std::string Pattern() {
    // Byte n belongs to bit n % 32 of mask word n / 32: bytes 0 and 2 give word 0 the value 5,
    // byte 32 sets bit 0 of word 1, byte 70 bit 6 of word 2, and byte 127 bit 31 of word 3.
    std::string text;
    for (int i = 0; i < 128; ++i) {
        const int b = i == 0 ? 0x11 : i == 2 ? 0x22 : i == 32 ? 0x33 : i == 127 ? 0x44 : i == 70 ? 0x55 : 0;
        char t[4];
        std::snprintf(t, sizeof t, "%02X", b);
        text += (i ? " " : "") + std::string(t);
    }
    return text;
}

// An override replaces the whole word, so the single settings no longer count. Otherwise they are
// ORed into a base word whose bits 0, 1, 17 and 18 are zero: with remote wakeup and self power
// alone, 0x07D18004 becomes 0x07D18007.
uint32_t ConfigFlags0(const LanIniSettings& s, bool usb3) {
    if (s.ConfigFlags0Override) return *s.ConfigFlags0Override;
    return (usb3 ? 0x07D18004u : 0x00118004u) | (s.RemoteWakeupEnable ? 2u : 0u) | (s.SelfPower ? 1u : 0u) |
           static_cast<uint32_t>(s.SWModeSuspendNSelect) << 18 | static_cast<uint32_t>(s.SWModePolarity) << 17;
}

// At least two digits, without a prefix or further leading zeros: 0 gives "00", 0x0A gives "0A"
// and 0x07D18004 gives "7D18004".
std::string FlagsHex(uint32_t v) {
    char t[12];
    std::snprintf(t, sizeof t, "%02X", v);
    return t;
}

// A mask bit tells only whether its pattern byte is non-zero, not what the byte holds.
uint32_t MaskWord(const LanIniSettings& s, int word) {
    uint32_t v = 0;
    for (int bit = 0; bit < 32; ++bit)
        if (s.filterPattern[static_cast<size_t>(32 * word + bit)] != 0) v |= 1u << bit;
    return v;
}

}  // namespace

// The text is taken by value, so the caller's own copy keeps its SuperSpeed entries.
IniText ForUsb2(IniText text) {
    text.Set("[ID]", "ProductID", "0x1230")
        .Remove("[Power]", "SSMaxPower")
        .Remove("[InterruptPollInterval]", "SSPollInterval");
    return text;
}

IniText Rich() {
    // The GPIO words all differ, so two swapped fields cannot read back as right. PMEWUFFEnable =
    // 1 is what makes the filter rows present, and the string "Cfg" takes 2 + 2 * 3 = 8 bytes,
    // which moves a string behind it on by four words.
    IniText t = IniText::Golden();
    t.Set("[GPIOConfig]", "GPIOEnable", "0x0FF")
        .Set("[GPIOConfig]", "GPIOBuffer", "0x123")
        .Set("[GPIOConfig]", "GPIODirection", "0xABC")
        .Set("[GPIOConfig]", "GPIOData", "0x00F")
        .Set("[GPIOConfig]", "GPIOWake", "0x801")
        .Set("[GPIOConfig]", "GPIOWakePolarity", "0x070")
        .Set("[GPIOPME0]", "GPIOPMEEnable", "1")
        .Set("[GPIOPME0]", "GPIOPMELength", "1")
        .Set("[GPIOPME0]", "GPIOPMEWOLSelect", "1")
        .Set("[GPIOPME0]", "PMEPerfectDAEnable", "1")
        .Set("[GPIOPME1]", "GPIOConnectEnable", "1")
        .Set("[GPIOPME1]", "GPIOConnectBufferType", "1")
        .Set("[GPIOPME1]", "PMEWUFFEnable", "1")
        .Set("[PMEWUFConfiguration]", "FilterAddressType", "2")
        .Set("[PMEWUFConfiguration]", "FilterPatternOffset", "14")
        .Set("[PMEWUFConfiguration]", "FilterMaskPattern", Pattern())
        .Set("[LEDConfig0]", "LED2Enable", "0")
        .Set("[LEDConfig2]", "LED3Function", "7")
        .Set("[LEDConfig2]", "LED2Function", "9")
        .Set("[LEDBehaviorConfig]", "LEDBehavior", "0xBEEF")
        .Set("[ConfigFlags0]", "SelfPower", "0")
        .Set("[ConfigFlags2]", "ConfigFlags2Override", "0x81223344")
        .Set("[ConfigFlags4]", "ConfigFlags4Override", "0x55667788")
        .Set("[String]", "ConfigurationString", "Cfg")
        .Set("[String]", "ConfigurationEnable", "1");
    return t;
}

// What every row should read for an image built from these settings, from the file's values and
// the layout, not from the image.
Expected FromSettings(const LanIniSettings& s, bool usb3, int base) {
    Expected e;
    char mac[18];
    const auto& m = s.CurrentMacAddress;
    std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    e["macaddr"] = mac;
    e["enremwakeup"] = Dec(s.RemoteWakeupEnable);
    e["enselfpower"] = Dec(s.SelfPower);
    e["enbuspower"] = Dec(s.SelfPower);  // the same bit as self power
    e["eepromconfigflag0"] = FlagsHex(ConfigFlags0(s, usb3));
    e["eepromconfigflag1"] = FlagsHex(s.ConfigFlags1Override.value_or(usb3 ? 0x00016780 : 0x00010080));
    e["eepromconfigflag2"] = FlagsHex(s.ConfigFlags2Override.value_or(0));
    e["eepromconfigflag3"] = FlagsHex(s.ConfigFlags3Override.value_or(usb3 ? 0x001E000A : 0x0000000A));
    e["eepromconfigflag4"] = FlagsHex(s.ConfigFlags4Override.value_or(0));
    e["eepromconfigflag5"] = FlagsHex(s.ConfigFlags5Override.value_or(0x4F008031));
    // All these rows read the whole attributes byte, not their single bit. Bit 7 is always set, so
    // remote wakeup without self power gives 0xA0, which is "160".
    const std::string attributes = Dec(0x80 | (s.RemoteWakeupEnable ? 0x20 : 0) | (s.SelfPower ? 0x40 : 0));
    for (const char* name : {"HSenremwakeup", "HSenselfpower", "HSenbuspower"}) e[name] = attributes;
    for (const char* name : {"SSenremwakeup", "SSenselfpower", "SSenbuspower"})
        e[name] = usb3 ? LanValueText(attributes) : std::nullopt;
    // USB descriptors count current in steps of 2 mA, and of 8 mA at SuperSpeed: 500 reads as 250,
    // and 896 as 112. Full speed has no setting of its own here and follows the high-speed one.
    e["FSmaxpower"] = Dec(s.HSMaxPower / 2);
    e["HSmaxpower"] = Dec(s.HSMaxPower / 2);
    e["SSmaxpower"] = usb3 ? LanValueText(Dec(s.SSMaxPower / 8)) : std::nullopt;
    e["FSinterruptEPinterval"] = Dec(s.FSPollInterval);
    e["HSinterruptEPinterval"] = Dec(s.HSPollInterval);
    // Unlike the other SuperSpeed rows, this one reads 0 on the chip without SuperSpeed, not "not
    // present".
    e["SSinterruptEPinterval"] = Dec(usb3 ? s.SSPollInterval : 0);
    e["LED0Enable"] = Dec(s.LED0Enable);
    e["LED1Enable"] = Dec(s.LED1Enable);
    e["LED2Enable"] = Dec(s.LED2Enable);
    e["LED3Enable"] = Dec(s.LED3Enable);
    e["LED0Function"] = Dec(s.LED0Function);
    e["LED1Function"] = Dec(s.LED1Function);
    e["LED2Function"] = Dec(s.LED2Function);
    e["LED3Function"] = Dec(s.LED3Function);
    // One setting feeds both rows: 0xBEEF gives 239 for LED1 and 190 for LED2.
    e["LED1Behavior"] = Dec(s.LEDBehavior & 0xFF);
    e["LED2Behavior"] = Dec(s.LEDBehavior >> 8);
    // The cast back to 16 bits is needed because ~ works on an int: 0x0FF has to give 65280, not
    // -256.
    e["GPIOEnable"] = Dec(static_cast<uint16_t>(~s.GPIOEnable));  // the stored word, inverted
    e["GPIOBuffer"] = Dec(s.GPIOBuffer);
    e["GPIODirection"] = Dec(s.GPIODirection);
    e["GPIOData"] = Dec(s.GPIOData);
    e["GPIOWake"] = Dec(s.GPIOWake);
    e["GPIOWakePolarity"] = Dec(s.GPIOWakePolarity);
    e["GPIOPMEEnable"] = Dec(s.GPIOPMEEnable);
    e["GPIOPMEConfiguration"] = Dec(s.GPIOPMEConfiguration);
    e["GPIOPMELength"] = Dec(s.GPIOPMELength);
    e["GPIOPMEPolarity"] = Dec(s.GPIOPMEPolarity);
    e["GPIOBufferType"] = Dec(s.GPIOBufferType);
    e["GPIOPMEWOLSelect"] = Dec(s.GPIOPMEWOLSelect);
    e["PMEMagicPacketEnable"] = Dec(s.PMEMagicPacketEnable);
    e["PMEPerfectDAEnable"] = Dec(s.PMEPerfectDAEnable);
    e["PMEBCPacketEnable"] = "0";  // no file key sets it
    e["GPIOConnectEnable"] = Dec(s.GPIOConnectEnable);
    e["GPIOConnectBufferType"] = Dec(s.GPIOConnectBufferType);
    e["GPIOConnectPolarity"] = Dec(s.GPIOConnectPolarity);
    e["PMEWUFFEnable"] = Dec(s.PMEWUFFEnable);
    e["langid"] = "1033";
    // With the filter off, every filter row is absent, so FilterEnable reads 1 or nothing, never
    // 0.
    const bool filter = s.PMEWUFFEnable == 1;
    const uint16_t crc = wake_filter_crc16(s.filterPattern);
    const auto ifFilter = [filter](long v) { return filter ? LanValueText(Dec(v)) : std::nullopt; };
    e["FilterEnable"] = ifFilter(1);
    e["FilterAddressType"] = ifFilter(s.FilterAddressType);
    e["FilterPatternOffset"] = ifFilter(s.FilterPatternOffset);
    e["FilterCRC16"] = ifFilter(crc);
    // The CRC fills the low 16 bits, the offset starts at bit 16, and the top byte joins the
    // enable bit 0x80 with the two type bits. Type 2 and offset 14 give 0x820E0000 plus the CRC.
    // Bit 31 is always set, so the signed text is negative.
    e["FilterWakeUpConfig"] = ifFilter(static_cast<int32_t>(crc | static_cast<uint32_t>(s.FilterPatternOffset) << 16 |
                                                            (0x80u | (s.FilterAddressType & 3u)) << 24));
    for (int w = 0; w < 4; ++w)
        e["FilterMaskPattern" + std::to_string(w)] = ifFilter(static_cast<int32_t>(MaskWord(s, w)));
    for (const char* prefix : {"usb2", "usb3"}) {
        const bool present = usb3 || std::string(prefix) == "usb2";
        const auto ifDevice = [present](long v) { return present ? LanValueText(Dec(v)) : std::nullopt; };
        e[std::string(prefix) + "vid"] = ifDevice(s.VendorID);
        e[std::string(prefix) + "pid"] = ifDevice(s.ProductID);
        // Only the low byte survives, moved into the high one: a setting of 1 reads as 256.
        e[std::string(prefix) + "did"] = ifDevice(static_cast<uint16_t>(s.BcdDevice << 8));
        const std::string suffix = std::string(prefix) == "usb2" ? "Usb2Index" : "Usb3Index";
        // The indexes are fixed, not counted: without a manufacturer string its index is 0, but
        // the product keeps 2 and the serial number 3.
        e["manufacturer" + suffix] = ifDevice(s.ManufacturerString ? 1 : 0);
        e["product" + suffix] = ifDevice(s.ProductString ? 2 : 0);
        e["serial" + suffix] = ifDevice(3);
    }
    // The strings lie one after another from the chip's first string byte.
    int pos = usb3 ? kFirstStringUsb3 : kFirstStringUsb2;
    // The order of this list is the storage order, because each string's position depends on the
    // lengths of those before it.
    const std::pair<const char*, const std::optional<std::string>*> strings[] = {
        {"manufacturer", &s.ManufacturerString}, {"product", &s.ProductString},
        {"serial", &s.CurrentSerialNumber},      {"configstring", &s.ConfigurationString},
        {"interfacestring", &s.InterfaceString},
    };
    for (const auto& [name, text] : strings) {
        // An absent string reads as empty text, while its address row below is not present and pos
        // does not move.
        e[name] = text->value_or("");
        if (*text) {
            // Addresses count 16-bit words, hence the half of the byte position, and include the
            // base. A string takes a two-byte header and two bytes per character.
            e[std::string(name) + "Addr"] = Dec(base + pos / 2);
            pos += 2 + 2 * static_cast<int>((*text)->size());
        } else {
            e[std::string(name) + "Addr"] = std::nullopt;
        }
    }
    return e;
}

}  // namespace hf2test
