// The SuperSpeed-disable default block of QHB31XX hubs: whether the hub's OTP area holds it already,
// and placing it in front of a generated block file.
#pragma once
#include <cstdint>
#include <vector>

#include "src/HF2/hubservices/widgets/WidgetProgramFrame.h"

namespace WidgetProgram {

// Sets g_SsDisableBlockInOtp afresh from the hub's OTP area: 1 when a directory entry whose checksum
// byte is not 0xFF leads to a block that starts with the default block (its end marker aside). An
// area of no blocks, or one whose size cannot be told ("failed to get OTP size"), leaves 0. False
// when the area cannot be read whole (logged, last error 4 or 0xFFFF).
bool CheckOtpForDefaultBlock(Frame& f, const std::vector<uint8_t>& defaultBlock);

// Rewrites the block file as the default block without its last byte followed by the file's own
// bytes. False, logged, when the file cannot be read back or written (last error 0x1000).
bool PutDefaultBlockInFront(Frame& f, const char* path, const std::vector<uint8_t>& defaultBlock);

}  // namespace WidgetProgram
