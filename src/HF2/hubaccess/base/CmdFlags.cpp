/*
 * Defines the g_CmdFlags that the header declares; its member initialisers give the starting
 * values.
 */
#include "src/HF2/hubaccess/base/CmdFlags.h"

CmdFlags g_CmdFlags;
