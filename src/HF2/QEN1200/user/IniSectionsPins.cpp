/*
 * Reads the sections for GPIO wake-up pins, LEDs, GPIO words and interrupt polling intervals. The
 * handlers list their keys next to the fields in record.settings, and the sections of flags or LED
 * functions go through two shared helpers that build the rules from such a list. The same list
 * then drives the end checks, so a key added to it is both read and required. Readers settle the
 * form of a value, and ranges are checked only after the whole section was read without a refusal.
 */
#include <string>
#include <vector>

#include "src/HF2/QEN1200/user/IniSectionCourse.h"
#include "src/HF2/QEN1200/user/IniSections.h"
#include "src/HF2/QEN1200/user/InputRefusal.h"
#include "src/HF2/hubaccess/base/TextFormat.h"

namespace {

// Joins a key to the setting it fills. The pointer leads into the caller's record, so the end
// checks see what the readers stored.
struct NamedField {
    const char* key;
    int32_t* field;
};

// A section of 0/1 keys only.
int ReadFlagSection(IniFile& file, LanIniSettings& s, size_t row, std::span<const NamedField> keys) {
    // CheckFlagKeys takes names and values as separate lists, matched by position, so both must be
    // filled in the same pass: names[i] belongs to values[i].
    std::vector<IniKeyRule> rules;
    std::vector<const char*> names;
    std::vector<const int32_t*> values;
    for (const NamedField& k : keys) {
        rules.push_back(FlagKey(s, k.key, *k.field, std::string("Invalid ") + k.key + " (range 0-1)\n"));
        names.push_back(k.key);
        values.push_back(k.field);
    }
    if (!read_section_keys(file, rules)) return -1;
    // FlagKey accepts any single digit, so a flag of 5 is stored first and refused here for being
    // above 1. A key that was never read is refused here too.
    return EndSection(s, row, CheckFlagKeys(s, names, values));
}

// The two LED function keys of one section: 0-15 each.
int ReadLedFunctionSection(IniFile& file, LanIniSettings& s, size_t row, std::span<const NamedField> keys) {
    // Two digits allow 0 to 99 past the reader; the end check then refuses 16 to 99, as well as a
    // key that is missing.
    std::vector<IniKeyRule> rules;
    for (const NamedField& k : keys)
        rules.push_back(DecimalKey(s, k.key, 2, *k.field, std::string("Invalid ") + k.key + " or out of range\n"));
    if (!read_section_keys(file, rules)) return -1;
    bool ok = true;
    // Goes through both keys whatever the first gives, so each one gets its message.
    for (const NamedField& k : keys)
        ok &= CheckMax(s, k.key, *k.field, 15, std::string(k.key) + " cannot be greater than 15\n");
    return EndSection(s, row, ok);
}

}  // namespace

int ReadGpioPme0Section(IniFile& file, LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    // The order of the entries only sets the order of the rules and end messages; the file may
    // give the keys in any order.
    const NamedField keys[] = {
        {"GPIOPMEEnable", &s.GPIOPMEEnable},
        {"GPIOPMEConfiguration", &s.GPIOPMEConfiguration},
        {"GPIOPMELength", &s.GPIOPMELength},
        {"GPIOPMEPolarity", &s.GPIOPMEPolarity},
        {"GPIOBufferType", &s.GPIOBufferType},
        {"GPIOPMEWOLSelect", &s.GPIOPMEWOLSelect},
        {"PMEMagicPacketEnable", &s.PMEMagicPacketEnable},
        {"PMEPerfectDAEnable", &s.PMEPerfectDAEnable},
    };
    return ReadFlagSection(file, s, kRowGPIOPME0, keys);
}

int ReadGpioPme1Section(IniFile& file, LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    const NamedField keys[] = {
        {"GPIOConnectBufferType", &s.GPIOConnectBufferType},
        {"GPIOConnectEnable", &s.GPIOConnectEnable},
        {"GPIOConnectPolarity", &s.GPIOConnectPolarity},
        {"PMEWUFFEnable", &s.PMEWUFFEnable},
    };
    return ReadFlagSection(file, s, kRowGPIOPME1, keys);
}

int ReadLedConfig0Section(IniFile& file, LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    const NamedField keys[] = {
        {"LED3Enable", &s.LED3Enable},
        {"LED2Enable", &s.LED2Enable},
        {"LED1Enable", &s.LED1Enable},
        {"LED0Enable", &s.LED0Enable},
    };
    return ReadFlagSection(file, s, kRowLEDConfig0, keys);
}

int ReadLedConfig1Section(IniFile& file, LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    // The functions are split over two sections: LED 0 and 1 here, LED 2 and 3 in
    // ReadLedConfig2Section.
    const NamedField keys[] = {{"LED1Function", &s.LED1Function}, {"LED0Function", &s.LED0Function}};
    return ReadLedFunctionSection(file, s, kRowLEDConfig1, keys);
}

int ReadLedConfig2Section(IniFile& file, LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    const NamedField keys[] = {{"LED3Function", &s.LED3Function}, {"LED2Function", &s.LED2Function}};
    return ReadLedFunctionSection(file, s, kRowLEDConfig2, keys);
}

int ReadLedBehaviorSection(IniFile& file, LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    const IniKeyRule rules[] = {
        HexKey(s, "LEDBehavior", 6, s.LEDBehavior, "Invalid LEDBehavior, should be in the form '0xFFFF'\n"),
    };
    if (!read_section_keys(file, rules)) return -1;
    // LEDBehavior has no range check, since every value of up to four hexadecimal digits fits its
    // 16 bits; it only has to be present.
    return EndSection(s, kRowLEDBehaviorConfig, RequireKey(s, "LEDBehavior"));
}

int ReadGpioConfigSection(IniFile& file, LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    // A key with the 16-bit field it fills. One table serves both the rules and the presence
    // checks, so the two cannot drift apart.
    struct Word {
        const char* key;
        uint16_t& field;
    };
    const Word words[] = {
        {"GPIOEnable", s.GPIOEnable}, {"GPIOBuffer", s.GPIOBuffer}, {"GPIODirection", s.GPIODirection},
        {"GPIOData", s.GPIOData},     {"GPIOWake", s.GPIOWake},     {"GPIOWakePolarity", s.GPIOWakePolarity},
    };
    std::vector<IniKeyRule> rules;
    // Five characters are 0x and three digits, so each word carries at most 12 bits, up to 0xFFF.
    for (const Word& w : words)
        rules.push_back(
            HexKey(s, w.key, 5, w.field, std::string("Invalid ") + w.key + ", should be in the form '0xFFF'\n"));
    if (!read_section_keys(file, rules)) return -1;
    bool ok = true;
    // All six words are required, and each missing one is named.
    for (const Word& w : words) ok &= RequireKey(s, w.key);
    return EndSection(s, kRowGPIOConfig, ok);
}

int ReadPollIntervalSection(IniFile& file, LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    // The digit counts are a first, coarse limit: FSPollInterval = 1000 is refused by its reader,
    // while 256 is stored and refused by the end check.
    const IniKeyRule rules[] = {
        DecimalKey(s, "FSPollInterval", 3, s.FSPollInterval, "Invalid Full speed interrupt polling interval.\n"),
        DecimalKey(s, "HSPollInterval", 2, s.HSPollInterval, "Invalid High speed interrupt polling interval.\n"),
        DecimalKey(s, "SSPollInterval", 2, s.SSPollInterval, "Invalid Super speed interrupt polling interval.\n"),
    };
    if (!read_section_keys(file, rules)) return -1;
    bool ok = true;
    // The chain gives one message per key: a missing key is not also judged by its value.
    // FSPollInterval must be 1 to 255.
    if (!RequireKey(s, "FSPollInterval")) {
        ok = false;
    } else if (s.FSPollInterval == 0) {
        ok = RefuseValue("Full speed interrupt polling interval cannot be 0.\n");
    } else if (s.FSPollInterval > 255) {
        ok = RefuseInput(StringPrintf("Full speed interrupt polling interval cannot exceed %d.\n", 255));
    }
    // A chain of its own, so that a bad full speed value does not hide a bad high speed one.
    // HSPollInterval must be 1 to 16: 16 passes and 17 is refused.
    if (!RequireKey(s, "HSPollInterval")) {
        ok = false;
    } else if (s.HSPollInterval == 0) {
        ok = RefuseValue("High speed interrupt polling interval cannot be 0.\n");
    } else if (s.HSPollInterval > 16) {
        ok = RefuseInput(StringPrintf("High speed interrupt polling interval cannot exceed %d.\n", 16));
    }
    return EndSection(s, kRowInterruptPollInterval, ok);
}
