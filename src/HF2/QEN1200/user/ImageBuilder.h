#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "src/HF2/QEN1200/base/LanAdapterRecord.h"

// Builds the record's image from its settings for target (LanMemory), by the layout of its chip:
// 0, or -1 after the messages.
int build_image(LanAdapterRecord& record, uint32_t target);
int build_image_usb3(LanAdapterRecord& record, uint32_t target);
int build_image_usb2(LanAdapterRecord& record, uint32_t target);

// Whether a ready image (a ".bin" file) has the descriptor pairs of the chip's layout: BOS length,
// SuperSpeed descriptors and descriptor positions. Its strings would otherwise be rewritten over
// descriptors, and the controller would look for them elsewhere. A chip without a layout of its
// own takes any image.
bool image_layout_fits_chip(const LanAdapterRecord& record);

// The five string descriptors of the settings from firstByte on, with their pairs; imageLength
// becomes their end. A string that does not fit whole is refused with a message.
bool write_string_descriptors(LanAdapterRecord& record, int firstByte);
// The image's five strings back into the settings; every pair is checked against the image.
bool read_string_descriptors(LanAdapterRecord& record);
// Why a ready image's strings or optional blocks do not lie whole inside its bytes (the controller
// would read them from beyond it), or empty when they do.
std::string image_pair_outside(const LanAdapterRecord& record);

// The optional blocks, appended at imageLength when the memory has room for them.
bool build_wake_filter_block(LanAdapterRecord& record);
bool build_ltm_belt_block(LanAdapterRecord& record);
bool build_test_bus_block(LanAdapterRecord& record);

uint16_t wake_filter_crc16(std::span<const uint8_t, kFilterPatternSize> pattern);

// Puts a MAC address (when given) into a built or loaded image, and replaces its serial-number
// string with serial, or removes it when none is given.
bool override_serial_mac(const std::optional<MacAddress>& mac, LanAdapterRecord& record,
                         const std::optional<std::string>& serial);
