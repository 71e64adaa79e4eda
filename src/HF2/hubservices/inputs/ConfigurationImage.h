// Configuration files read back into widget terms: an area dump (8192 or 2048 bytes, its blocks found
// through the tagged directory) or a single configuration block such as "bConfig.cfg".
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "src/HF2/hubservices/inputs/InputFile.h"

// 1 when the 8192-byte image read last holds the SuperSpeed-disable default block.
extern int g_SsDisableBlockInOtp;

// The default block, in the working directory.
constexpr const char* kSsDisableDefaultBlock = "DefaultBin\\QHB31X8_SSDisable_V1.06.bin";

// Reads the default block (at most 1024 bytes); false, logging the path at level 0 and leaving bytes
// empty, when it cannot be read.
bool ReadSsDisableDefaultBlock(std::vector<uint8_t>& bytes);
// The block starts with the default block, the default block's end marker aside; never for a default
// block shorter than 2 bytes.
bool HoldsDefaultBlock(std::span<const uint8_t> block, const std::vector<uint8_t>& defaultBlock);

// Decodes every valid block of the file, for a hub of this family (HubFamily), appending the string
// names and texts and the port widget statuses. True when the file held a block or the directory at
// least one entry. read (when given) gets how the file was read.
bool LoadConfigurationImage(const char* path, uint32_t family, std::vector<std::string>& names,
                            std::vector<std::string>& values, InputRead* read = nullptr);
