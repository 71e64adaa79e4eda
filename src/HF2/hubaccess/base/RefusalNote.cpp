#include "src/HF2/hubaccess/base/RefusalNote.h"

#include <utility>

namespace {
std::string g_Refusal;
}  // namespace

// The first reason stands: what follows a refusal is its consequence.
void NoteRefusal(const std::string& reason) {
    if (g_Refusal.empty()) g_Refusal = reason;
}

std::string TakeRefusal() { return std::exchange(g_Refusal, std::string()); }
