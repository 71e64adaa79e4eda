// ".json" widget files: one "name" : "value" pair per line between a "{" line and a "}" line, lines
// ended by CR LF or LF. A name loses its blanks; a value is the text between its quotes, and loses
// its blanks too unless it is one of the texts that keep them (strings, the OTPGEN_CONFIG file name).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kJsonFileLimit = 8192;

// Names and values in file order, paired by position. 0; 8 an empty file; 0x1011 a file that cannot
// be read, is above 8192 bytes or is not of that form (logged).
uint32_t ReadJsonWidgetFile(const char* path, std::vector<std::string>& names, std::vector<std::string>& values);

// The reading step of program_json_file for a hub: a failure becomes the hub's last error.
bool LoadJsonWidgetFile(const char* path, uint8_t hubIndex, std::vector<std::string>& names,
                        std::vector<std::string>& values);
