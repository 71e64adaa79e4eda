// The process entry of the Windows program: the system's C run-time calls main, and the exit
// code goes back to the system whole. The interface class GUIDs the program uses are defined here,
// once for the whole program.
#include "src/HF2/main/Entry.h"

#include <initguid.h>

#include "platform/win32/win32.h"

int main(int argc, char** argv) { return HF2Main(argc, argv); }
