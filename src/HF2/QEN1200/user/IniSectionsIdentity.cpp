/*
 * Reads the sections that identify the adapter: MAC addresses, serial numbers, descriptor strings,
 * vendor and product IDs, and power limits. Small factories build the key rules for the forms used
 * here, and each rule writes straight into record.settings through a captured reference. A reader
 * judges one value by itself; what depends on other keys, or on a key being there at all, waits
 * until the whole section is read, because the keys may come in any order. A refused value ends
 * the handler before those later checks.
 */
#include <string>

#include "src/HF2/QEN1200/user/IniSectionCourse.h"
#include "src/HF2/QEN1200/user/IniSections.h"
#include "src/HF2/QEN1200/user/IniValueForms.h"
#include "src/HF2/QEN1200/user/InputRefusal.h"
#include "src/HF2/hubaccess/base/TextFormat.h"

namespace {

// Both the current and the maximum serial number are held to this length, and the messages print
// it.
constexpr int kSerialNumberMaxLength = 16;

// The MAC address that is programmed is held to the same rule as the maximum: never a group or
// all-zero address.
IniKeyRule MacKey(LanIniSettings& s, const char* key, MacAddress& field, const char* badFormat,
                  const char* notAnAddress) {
    // The lambda keeps the pointers and the reference, not copies, so the key, the messages and
    // the settings must outlive the rule. The handler passes string literals and the caller's
    // record, and its rules end with the call.
    return {key, [&s, key, &field, badFormat, notAnAddress](std::string_view v) {
                // Parsing goes into a local so that a refused address leaves the field as it was
                // and the key unmarked.
                MacAddress mac{};
                if (!parse_mac_text(v, mac)) return RefuseValue(badFormat);
                if (!is_valid_mac(mac)) return RefuseValue(notAnAddress);
                field = mac;
                MarkPresent(s, key);
                return true;
            }};
}

// tooLong is a printf format with one %d, which receives the length limit. store decides where the
// text goes, so the rule itself doesn't depend on the field.
IniKeyRule SerialKey(LanIniSettings& s, const char* key, const char* tooLong, std::function<void(std::string)> store) {
    return {key, [&s, key, tooLong, store](std::string_view v) {
                // The limit applies to what cut_at_blank leaves, not to the raw value: 16
                // characters pass and 17 are refused.
                const std::string_view text = cut_at_blank(v);
                if (text.size() > static_cast<size_t>(kSerialNumberMaxLength))
                    return RefuseInput(StringPrintf(tooLong, kSerialNumberMaxLength));
                store(std::string(text));
                MarkPresent(s, key);
                return true;
            }};
}

// Takes any text and never refuses. The value is kept whole, without the cut that SerialKey makes,
// and the optional shows later whether the key was given.
IniKeyRule TextKey(LanIniSettings& s, const char* key, std::optional<std::string>& field) {
    return {key, [&s, key, &field](std::string_view v) {
                field = std::string(v);
                MarkPresent(s, key);
                return true;
            }};
}

}  // namespace

int ReadMacAddressSection(IniFile& file, LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    const IniKeyRule rules[] = {
        MacKey(s, "CurrentMacAddress", s.CurrentMacAddress, "Ini file, invalid current MAC address format\n",
               "Invalid current mac address\n"),
        MacKey(s, "MaximumMacAddress", s.MaximumMacAddress, "Ini file, invalid maximum MAC address format\n",
               "Invalid max mac address\n"),
        IncrementKey(s, "MacAddressIncrement", s.MacAddressIncrement,
                     "Ini file, invalid mac address increment or out of range\n",
                     "Ini file, mac address increment is zero in the ini file\n",
                     "Ini file, mac address increment is out of range in the ini file\n"),
    };
    if (!read_section_keys(file, rules)) return -1;
    bool ok = RequireKey(s, "CurrentMacAddress", "Ini file,  the field CurrentMacAddress is missing\n");
    // Joined with &= so that each missing key gets its own message in the same run.
    ok &= RequireKey(s, "MaximumMacAddress", "Ini file, the field MaximumMacAddress is missing\n");
    ok &= RequireKey(s, "MacAddressIncrement", "Ini file, the field MacAddressIncrement is missing\n");
    return EndSection(s, kRowMacAddress, ok);
}

int ReadSerialNumberSection(IniFile& file, LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    // The null argument to IncrementKey turns off its test for zero, so a serial number step of 0
    // is accepted, whereas a MAC address step of 0 is refused.
    const IniKeyRule rules[] = {
        SerialKey(s, "CurrentSerialNumber", "Ini file: Current serial number size is greater than %d\n",
                  [&s](std::string t) { s.CurrentSerialNumber = std::move(t); }),
        SerialKey(s, "MaximumSerialNumber", "Ini file, maximum serial number size is greater than %d\n",
                  [&s](std::string t) { s.MaximumSerialNumber = std::move(t); }),
        IncrementKey(s, "SerialNumberIncrement", s.SerialNumberIncrement,
                     "Ini file, invalid serial number increment or out of range\n", nullptr,
                     "Ini file, serial number increment is out of range\n"),
    };
    if (!read_section_keys(file, rules)) return -1;
    bool ok = RequireKey(s, "CurrentSerialNumber", "Ini file, the field CurrentSerialNumber is missing\n");
    ok &= RequireKey(s, "MaximumSerialNumber", "Ini file, the field MaximumSerialNumber is missing\n");
    ok &= RequireKey(s, "SerialNumberIncrement", "Ini file, the field SerialNumberIncrement is missing\n");
    return EndSection(s, kRowSerialNumber, ok);
}

int ReadStringSection(IniFile& file, LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    // Pairs a string with its enable flag for the end check. The members are references into the
    // settings, so a change made through them reaches the record. The name must match the keys in
    // the rules below, since the loop builds the key names from it.
    struct Named {
        const char* name;
        std::optional<std::string>& text;
        int32_t& enable;
    };
    const Named strings[] = {
        {"Manufacturer", s.ManufacturerString, s.ManufacturerEnable},
        {"Product", s.ProductString, s.ProductEnable},
        {"Configuration", s.ConfigurationString, s.ConfigurationEnable},
        {"Interface", s.InterfaceString, s.InterfaceEnable},
    };
    const IniKeyRule rules[] = {
        TextKey(s, "ManufacturerString", s.ManufacturerString),
        TextKey(s, "ProductString", s.ProductString),
        TextKey(s, "ConfigurationString", s.ConfigurationString),
        TextKey(s, "InterfaceString", s.InterfaceString),
        FlagKey(s, "ManufacturerEnable", s.ManufacturerEnable, "Invalid ManufacturerEnable(range 0-1)\n"),
        FlagKey(s, "ProductEnable", s.ProductEnable, "Invalid ProductEnable(range 0-1)\n"),
        FlagKey(s, "ConfigurationEnable", s.ConfigurationEnable, "Invalid ConfigurationEnable(range 0-1)\n"),
        FlagKey(s, "InterfaceEnable", s.InterfaceEnable, "Invalid InterfaceEnable(range 0-1)\n"),
    };
    if (!read_section_keys(file, rules)) return -1;
    bool ok = true;
    // Each enabled string needs its text, and the two keys may come in either order, so they can
    // only be compared here. ProductEnable = 1 without ProductString fails, while ProductEnable =
    // 0 needs no text.
    for (const Named& n : strings) {
        const std::string enableKey = std::string(n.name) + "Enable";
        // Tested first so that the flag's value is judged only when it was read from the file.
        if (!RequireKey(s, enableKey.c_str())) {
            ok = false;
        } else if (n.enable > 1) {
            ok = RefuseInput(StringPrintf("Invalid value for the field %s (range 0-1)\n", enableKey.c_str()));
        } else if (n.enable == 1 && !n.text) {
            ok = RefuseInput(StringPrintf("The field %sString is missing\n", n.name));
        } else if (n.enable == 0) {
            // A disabled string loses its text even if the file gave one, so later code sees it as
            // not set. The reset works through a const Named because the constness does not extend
            // to what the reference refers to.
            n.text.reset();
        }
    }
    return EndSection(s, kRowString, ok);
}

int ReadIdSection(IniFile& file, LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    const IniKeyRule rules[] = {
        {"VendorID",
         [&s](std::string_view v) {
             uint16_t id = 0;
             if (!parse_hex16(v, id)) return RefuseValue("Invalid vendor ID. Should be in the format 0x1D5C\n");
             // Only the vendor ID is refused when zero; a product ID of 0 is accepted.
             if (id == 0) return RefuseValue("Vendor ID cannot be 0\n");
             s.VendorID = id;
             MarkPresent(s, "VendorID");
             return true;
         }},
        {"ProductID",
         [&s](std::string_view v) {
             uint16_t id = 0;
             if (!parse_hex16(v, id)) return RefuseValue("Invalid product ID. Should be in the format 0x1200\n");
             s.ProductID = id;
             MarkPresent(s, "ProductID");
             return true;
         }},
        {"BcdDevice",
         [&s](std::string_view v) {
             // The call only checks the form, up to four decimal digits; its number is not used
             // because the field holds the digits in BCD.
             int32_t unused = 0;
             if (!parse_decimal_text(v, 4, unused)) return RefuseValue("Invalid BcdDevice\n");
             uint16_t bcd = 0;
             // Each decimal digit fills four bits: "1200" goes 0x1, 0x12, 0x120, 0x1200, not the
             // decimal number 1200. The subtraction relies on the check above having let through
             // digits only, and four of them just fill the 16 bits.
             for (char c : cut_at_blank(v)) bcd = static_cast<uint16_t>(bcd << 4 | (c - '0'));
             s.BcdDevice = bcd;
             MarkPresent(s, "BcdDevice");
             return true;
         }},
    };
    if (!read_section_keys(file, rules)) return -1;
    bool ok = RequireKey(s, "VendorID");
    ok &= RequireKey(s, "ProductID");
    ok &= RequireKey(s, "BcdDevice");
    return EndSection(s, kRowID, ok);
}

int ReadPowerSection(IniFile& file, LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    const IniKeyRule rules[] = {
        DecimalKey(s, "SSMaxPower", 3, s.SSMaxPower, "Invalid SSMaxPower or out of range (8 - 896)\n"),
        DecimalKey(s, "HSMaxPower", 3, s.HSMaxPower, "Invalid HSMaxPower or out of range (2 - 500)\n"),
    };
    if (!read_section_keys(file, rules)) return -1;
    // HSMaxPower is the only key this section requires.
    bool ok = RequireKey(s, "HSMaxPower");
    // Zero is let through as a special case; only 1 fails this test, and it fails the even test
    // below as well.
    if (s.HSMaxPower != 0 && s.HSMaxPower < 2)
        ok = RefuseInput(StringPrintf("HSMaxPower cannot be less than %dmA\n", 2));
    if (s.HSMaxPower > 500) ok = RefuseInput(StringPrintf("HSMaxPower exceed %dmA\n", 500));
    // The tests are separate, not a chain, so one value can draw several messages: 501 is both too
    // large and odd.
    if (s.HSMaxPower % 2 != 0) ok = RefuseValue("Max power should be even number\n");
    // 896 is 112 times 8 and passes; 12 leaves a remainder of 4 and is refused.
    if (s.SSMaxPower % 8 != 0) ok = RefuseValue("Max power should be divisible by 8\n");
    return EndSection(s, kRowPower, ok);
}
