#pragma once
// What a hub record's connection kind and chip type decide, each in one table: the road to the
// hub's controller (what reaches it, in what pieces) and the chip's traits (its OTP area and
// memories). The opens set the connection kind and read the chip type; the accesses ask the rows.
#include <cstdint>

#include "src/HF2/hubaccess/base/HubTypes.h"

struct HubRoad {
    uint32_t kind;          // HubConnectionKind
    bool vendorRequests;    // WinUSB: XDATA, code and internal memory, OTP and bridge by vendor request
    bool filterDriver;      // the class filter driver: a QHB32XX's XDATA and OTP, and the restart
    uint16_t otpReadChunk;  // bytes per OTP request
    uint16_t otpWriteChunk;
};

// The row of the record's connection kind; a kind without a road gets the row of none.
const HubRoad& RoadOf(const HubRecord& r);

struct HubChipTraits {
    uint32_t otpSize;         // bytes of the OTP configuration area; 0: none reachable
    bool xdataInSpaces;       // XDATA is a memory space, selected (request 0x0A) before each access
    bool spaceSelection;      // request 0x0A is served at all (code memory reads select with it)
    bool internalMemory;      // the 256-byte internal memory
    bool otpPatch;            // firmware revision 289's OTP patch may apply
    uint8_t bridgeConfigure;  // the request that configures the bridge
    bool sramRoutines;        // the SPI flash is read, identified and its signature erased by 8051
                              // routines uploaded to the hub's SRAM
    bool flashInCodeMemory;   // the SPI flash is read through code memory and its banks
};

// The row of the record's chip type (abHubInfo[3]); an unknown type gets the row of no known chip.
const HubChipTraits& ChipTraitsOf(const HubRecord& r);
