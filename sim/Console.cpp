/*
 * Settles whether output is a terminal, asking isatty only in Auto mode.
 */
#include "sim/Console.h"

#include <unistd.h>

namespace sim {

bool Console::IsTerminal() const {
    if (mode == Mode::Terminal) return true;
    if (mode == Mode::Pipe) return false;
    return isatty(STDOUT_FILENO) != 0;
}

}  // namespace sim
