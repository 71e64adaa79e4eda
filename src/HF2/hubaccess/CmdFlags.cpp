/*
 * Defines the g_CmdFlags object, whose type comes from the included header.
 */
#include "src/HF2/hubaccess/CmdFlags.h"

CmdFlags g_CmdFlags;
