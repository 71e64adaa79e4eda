#pragma once

namespace sim {

// Builds the process's machine from HF2_BENCH, or from hf2bench/ in the working directory
// (created from the embedded default on first use), and saves it back when the process ends.
// A bench that cannot be read ends the process with a message naming the file.
void BootFromEnvironment();

}  // namespace sim
