#pragma once
#include <cstdint>
#include <span>

#include "src/HF2/QEN1200/base/LanAdapterRecord.h"
#include "src/HF2/QEN1200/user/IniSections.h"

struct LanIniSection {
    const char* name;  // with its brackets
    LanIniSectionHandler handler;
    bool mandatory;
};

// The 26 sections, in their table order.
std::span<const LanIniSection> LanIniSectionTable();

// Reads the ini file at path into the record's settings: 0, or -1 when it cannot be read or a
// section failed (the sections after it are not read).
int read_ini_file(const char* path, LanAdapterRecord& record);
// The same over the file's bytes.
int read_ini_text(std::span<const uint8_t> bytes, LanAdapterRecord& record);

// Every mandatory section read without fault, and the LPM settings of two sections in agreement.
int check_required_sections(LanAdapterRecord& record);

// Settles OtpSignature for an OTP build.
int check_otp_signature(LanAdapterRecord& record);
