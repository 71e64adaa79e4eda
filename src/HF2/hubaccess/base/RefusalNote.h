#pragma once
#include <string>

// Why a service refused its input, kept for the command handler: the services write their reasons
// to the log only, and the handler shows the first one noted before its failure line.
void NoteRefusal(const std::string& reason);
// The reason noted since the last call (empty when none), forgotten once taken.
std::string TakeRefusal();
