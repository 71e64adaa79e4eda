#pragma once
// The platform as the program sees it: the Windows calls, types and constants it uses. Program code
// includes only this header. On Windows it is the system's own headers; elsewhere the stand-in,
// written for this project and backed by the simulated machine, declares the same names.
#ifdef _WIN32
// No min and max macros: they would rename std::min and std::max.
#ifndef NOMINMAX
#define NOMINMAX
#endif
// The order of these headers matters, so the formatter leaves it alone.
// clang-format off
// winsock2.h first: windows.h would otherwise pull in the old sockets header, and htons is the
// sockets library's.
#include <winsock2.h>
#include <windows.h>
#include <conio.h>
#include <shellapi.h>
#include <setupapi.h>
#include <cfgmgr32.h>
// usbioctl.h before winusb.h: WinUSB's policy constants are macros (LowSpeed among them) that
// would rename the hub driver's structure members.
#include <usbioctl.h>
#include <usbiodef.h>
#include <winusb.h>
// clang-format on

#include <cstdio>

// The C run-time's printf family formats as C99 does (%zu among them): the one the compiler's
// format checks must know.
#define HF2_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#include "platform/win32/win32_cfgmgr.h"
#include "platform/win32/win32_console.h"
#include "platform/win32/win32_errors.h"
#include "platform/win32/win32_exit.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_ioctl.h"
#include "platform/win32/win32_module.h"
#include "platform/win32/win32_process.h"
#include "platform/win32/win32_profile.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_security.h"
#include "platform/win32/win32_setupapi.h"
#include "platform/win32/win32_strings.h"
#include "platform/win32/win32_thread.h"
#include "platform/win32/win32_time.h"
#include "platform/win32/win32_types.h"
#include "platform/win32/win32_usbioctl.h"
#include "platform/win32/win32_winusb.h"

#define HF2_PRINTF_FORMAT printf
#endif
