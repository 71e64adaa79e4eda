/*
 * Runs HF2Main and returns its result converted by ProcessExitStatus.
 */
#include "platform/win32/win32.h"
#include "src/HF2/main/Entry.h"

int main(int argc, char** argv) { return ProcessExitStatus(static_cast<unsigned long>(HF2Main(argc, argv))); }
