/*
 * Runs the dispatcher and turns a C++ exception that escapes it into two lines of text and exit
 * code 3.
 */
#include "src/HF2/main/Entry.h"

#include "src/HF2/hubaccess/base/Console.h"

int HF2Main(int argc, char** argv) {
    try {
        return DispatchCommand(argc, argv);
    } catch (...) {
        DirectLine("Oops... There is a problem with previous command\n");
        DirectLine("See log for more details in the application directory\n");
        return 3;
    }
}
