#pragma once
// The golden configuration file and the runs that read and build it in a child.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "src/HF2/QEN1200/base/LanAdapterRecord.h"
#include "tests/hubaccess/LogProbe.h"

namespace hf2test {

// An ini file as sections of lines, so that a case can change one line of the golden file.
class IniText {
public:
    // The golden file: chip 0x1200, MAC 00:3B:5C:12:00:07, serial "1234", manufacturer "ABCD".
    static IniText Golden();

    // Replaces the line of key in section (or appends it); adds the section when it is missing.
    IniText& Set(const std::string& section, const std::string& key, const std::string& value);
    IniText& Line(const std::string& section, const std::string& line);  // appends a raw line
    IniText& Remove(const std::string& section, const std::string& key);
    IniText& Drop(const std::string& section);
    std::string Text(const std::string& eol = "\n") const;

private:
    std::vector<std::pair<std::string, std::vector<std::string>>> sections_;
    std::vector<std::string>& Section(const std::string& name);
};

// The path of a file of the working directory in its Windows form.
std::string WinFile(const std::string& name);

// Writes text as "test.ini" and runs body(path) in a child with the log open.
LogRun RunOnIni(const std::string& text, const std::function<void(const std::string& path)>& body);

// Reads the file into a fresh record of chip 0x1200: read_ini_file's and then
// check_required_sections' result (the check only after a read that succeeded).
struct ReadOutcome {
    int read = 0;
    int check = 0;
};
ReadOutcome ReadAndCheck(const std::string& path, LanAdapterRecord& record);

// A record ready for building: chip, target memory and memory size set.
LanAdapterRecord FreshRecord(uint16_t chip, uint32_t target, int memorySize);

// Bytes from a text of hexadecimal pairs (blanks between them are ignored).
std::vector<uint8_t> Hex(const std::string& text);

}  // namespace hf2test
