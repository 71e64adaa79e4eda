/*
 * Keeps the golden configuration as an ordered list of sections, each a header with its raw lines,
 * and turns it into the text of a file for a run. A case starts from Golden(), changes it through
 * chained calls and hands Text() to RunOnIni, whose body gets the path to read. The edits work on
 * plain lines and check no values, so a case can write a wrong value as easily as a right one.
 * FreshRecord and Hex supply the other two ends of a test: the record to fill and the bytes to
 * expect.
 */
#include "tests/QEN1200/user/IniFixture.h"

#include <gtest/gtest.h>

#include "src/HF2/QEN1200/user/IniReader.h"

namespace hf2test {

IniText IniText::Golden() {
    IniText t;
    // Only the manufacturer and serial strings reach the image: ProductString has a text, but
    // ProductEnable=0 leaves it out.
    t.sections_ = {
        {"[MacAddress]",
         {"CurrentMacAddress=00:3B:5C:12:00:07", "MaximumMacAddress=00:3B:5C:12:FF:FF", "MacAddressIncrement=1"}},
        {"[SerialNumber]", {"CurrentSerialNumber=1234", "MaximumSerialNumber=9999", "SerialNumberIncrement=1"}},
        {"[String]",
         {"ManufacturerString=ABCD", "ManufacturerEnable=1", "ProductString=Gigabit Adapter", "ProductEnable=0",
          "ConfigurationEnable=0", "InterfaceEnable=0"}},
        {"[ID]", {"VendorID=0x1D5C", "ProductID=0x1200", "BcdDevice=01"}},
        {"[Power]", {"SSMaxPower=896", "HSMaxPower=500"}},
        {"[GPIOPME0]",
         {"GPIOPMEEnable=0", "GPIOPMEConfiguration=0", "GPIOPMELength=0", "GPIOPMEPolarity=0", "GPIOBufferType=0",
          "GPIOPMEWOLSelect=0", "PMEMagicPacketEnable=0", "PMEPerfectDAEnable=0"}},
        {"[GPIOPME1]", {"GPIOConnectBufferType=0", "GPIOConnectEnable=0", "GPIOConnectPolarity=0", "PMEWUFFEnable=0"}},
        {"[LEDConfig0]", {"LED3Enable=1", "LED2Enable=1", "LED1Enable=1", "LED0Enable=1"}},
        {"[LEDConfig1]", {"LED1Function=3", "LED0Function=5"}},
        {"[LEDConfig2]", {"LED3Function=0", "LED2Function=0"}},
        {"[LEDBehaviorConfig]", {"LEDBehavior=0x0000"}},
        {"[GPIOConfig]",
         {"GPIOEnable=0x000", "GPIOBuffer=0x000", "GPIODirection=0x000", "GPIOData=0x000", "GPIOWake=0x000",
          "GPIOWakePolarity=0x000"}},
        {"[InterruptPollInterval]", {"FSPollInterval=1", "HSPollInterval=4", "SSPollInterval=4"}},
        {"[PMEWUFConfiguration]", {"FilterAddressType=0", "FilterPatternOffset=0", "FilterMaskPattern=00"}},
        {"[ConfigFlags0]", {"SWModeSuspendNSelect=0", "SWModePolarity=0", "RemoteWakeupEnable=1", "SelfPower=1"}},
    };
    return t;
}

// The reference points into sections_, so adding or dropping a section may invalidate it. Use it
// before the next such call.
std::vector<std::string>& IniText::Section(const std::string& name) {
    for (auto& s : sections_)
        if (s.first == name) return s.second;
    sections_.push_back({name, {}});
    return sections_.back().second;
}

IniText& IniText::Set(const std::string& section, const std::string& key, const std::string& value) {
    auto& lines = Section(section);
    for (auto& l : lines) {
        // Searching from position 0 with the "=" included matches whole keys only: "GPIOWake="
        // does not hit the line of GPIOWakePolarity.
        if (l.rfind(key + "=", 0) == 0) {
            l = key + "=" + value;
            return *this;
        }
    }
    lines.push_back(key + "=" + value);
    return *this;
}

// Does not look for the key, so it can add a second line for a key that Set would have replaced.
IniText& IniText::Line(const std::string& section, const std::string& line) {
    Section(section).push_back(line);
    return *this;
}

IniText& IniText::Remove(const std::string& section, const std::string& key) {
    auto& lines = Section(section);
    // Erases each matching line, where Set replaces just the first. The section's header stays
    // even when no line is left.
    std::erase_if(lines, [&](const std::string& l) { return l.rfind(key + "=", 0) == 0; });
    return *this;
}

IniText& IniText::Drop(const std::string& section) {
    // A later Set on the same name creates the section anew at the end of the file.
    std::erase_if(sections_, [&](const auto& s) { return s.first == section; });
    return *this;
}

std::string IniText::Text(const std::string& eol) const {
    std::string out;
    for (const auto& s : sections_) {
        out += s.first + eol;
        for (const auto& l : s.second) out += l + eol;
    }
    return out;
}

std::string WinFile(const std::string& name) { return GetWorkingDirectory() + "\\" + name; }

LogRun RunOnIni(const std::string& text, const std::function<void(const std::string& path)>& body) {
    // The path is formed when the body runs, from the working directory of that moment.
    return RunWithLog([&] { body(WinFile("test.ini")); }, {}, [&](TempDir& d) { WriteText(d.File("test.ini"), text); });
}

ReadOutcome ReadAndCheck(const std::string& path, LanAdapterRecord& record) {
    ReadOutcome o;
    o.read = read_ini_file(path.c_str(), record);
    // After a failed read, check keeps its 0, so look at read first.
    if (o.read == 0) o.check = check_required_sections(record);
    return o;
}

LanAdapterRecord FreshRecord(uint16_t chip, uint32_t target, int memorySize) {
    LanAdapterRecord r;
    r.chipId = chip;
    r.targetMemory = target;
    r.settings.memorySize = memorySize;
    return r;
}

std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> out;
    std::string pair;
    for (char c : text) {
        // Skips the line breaks of the raw string literals too. A single digit left at the end
        // adds no byte.
        if (c == ' ' || c == '\n') continue;
        pair.push_back(c);
        if (pair.size() == 2) {
            out.push_back(static_cast<uint8_t>(std::stoi(pair, nullptr, 16)));
            pair.clear();
        }
    }
    return out;
}

}  // namespace hf2test
