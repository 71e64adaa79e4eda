#pragma once

// The process exit status for a Windows exit code: an exit status keeps 8 bits here, so a code
// above 255 (0x3000, say) would read as success; such codes end the process with 255 instead.
int ProcessExitStatus(unsigned long windowsExitCode);
