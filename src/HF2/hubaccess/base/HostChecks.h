#pragma once
#include <cstdint>
#include <string>

// True when the 32-bit program runs on 64-bit Windows; the driver installers pick their tools by it.
extern uint32_t g_IsWow64;

bool HasAdminPrivilege();
void DetectWow64();
bool IsHubClassFilterActive();
// The program and folder of a system tool, by full path so no search can pick a planted copy.
std::string SystemToolPath(const char* exeName);
// Starts a program and waits for it; false when it could not be started. exitCode keeps its
// preset value then.
bool RunToolAndWait(const char* file, const char* parameters, const char* directory, int show, uint32_t* exitCode);
