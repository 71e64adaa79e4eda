#pragma once
// Programming an adapter's EEPROM or OTP from an ini or ".bin" file, verified by reading it back,
// and erasing the EEPROM. Every failure leaves a non-zero code as the adapter's last error.
#include <cstdint>
#include <optional>
#include <string>

#include "src/HF2/QEN1200/lan/LanContext.h"

// Programs target (LanMemory) from the file at path, with mac (when given) in the image; then
// soft-resets the controller. The serial form also replaces the image's serial-number string with
// serial, or removes it when none is given.
bool program_file(LanContext& context, uint32_t index, uint32_t target, const char* path,
                  const std::optional<MacAddress>& mac);
bool program_file(const std::optional<std::string>& serial, LanContext& context, uint32_t index, uint32_t target,
                  const char* path, const std::optional<MacAddress>& mac);

// Erases the whole EEPROM of the one context's adapter.
bool eeprom_erase(uint32_t index);

// Whether the target memory can take a configuration (LanProgramChecks.cpp).
bool check_memory_state(LanContext& context, uint32_t index);
// Where an OTP write goes: the first place of an empty OTP, or the second behind a first
// configuration that ends by byte 256. Reads the OTP into the record's snapshot.
bool check_otp_space(LanContext& context, LanAdapterRecord& record, uint32_t index);
// The end of an OTP configuration: 2 x pointer + length of its pair with the highest pointer.
int otp_configuration_end(const LanConfigImage& image);

// Fills the record's image from the file (LanInputFile.cpp).
bool load_input_file(LanContext& context, uint32_t index, const char* path, uint32_t target);
// Whether the file can be programmed at all, on any adapter: its extension, and that it reads (a
// ".bin" image its header at least, an ini file with its mandatory sections). The reason of a
// refusal is noted (TakeRefusal).
bool input_file_readable(const char* path);

// Writes the record's image into target and reads it back (LanProgramWrite.cpp).
bool program_and_verify(LanContext& context, uint32_t index, uint32_t target);
bool verify_eeprom(LanContext& context, uint32_t index, uint32_t length);
bool VerifyOTP(LanContext& context, uint32_t index, uint32_t length);
