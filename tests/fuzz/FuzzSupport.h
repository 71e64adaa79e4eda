#pragma once
// What every harness needs around the product code it calls: one simulated machine for the whole
// process (the default bench), a working folder of its own, and inputs handed over as files.
#include <cstddef>
#include <cstdint>
#include <string>

namespace hf2fuzz {

struct MachineOptions {
    bool qhb3298OnWinUsb = false;  // the chip-type-5 hub's controller on the bus from power-on
};

// Once per process: a fresh working folder (on a memory file system when there is one), the default
// bench's machine installed, the log switched off and standard output sent nowhere, so that a run of
// millions of inputs keeps its memory and disk flat.
void StartMachine(const MachineOptions& options = {});

// Writes the input to name in the working folder; its path from there (".\\name"), for the reader
// to open: a bare name is one the settings-file calls look for in the Windows directory.
const char* InputFile(const std::string& name, const uint8_t* data, size_t size);

// Lists the hubs and opens the first of this product ID through the service object (a hub of the
// filter road with its class filter driver installed): its index, or -1 when none opens. Waits
// first for a hub that a reset sent off the bus.
int OpenHub(uint16_t productId, bool installFilter = false);

// Lists the hubs, then opens and closes each in turn, as the listing and the open read them; the
// hubs that opened.
int ListAndOpenEveryHub();

// Drops the transcript lines and rearms no fault: the machine's memory stays flat across inputs.
void ForgetRun();

}  // namespace hf2fuzz
