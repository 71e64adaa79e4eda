#pragma once
// The platform as the program sees it: the Windows calls, types and constants it uses, written
// for this project and backed by the simulated machine. Program code includes only this header.
#include "platform/win32/win32_types.h"
#include "platform/win32/win32_errors.h"
#include "platform/win32/win32_console.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_profile.h"
#include "platform/win32/win32_time.h"
#include "platform/win32/win32_security.h"
#include "platform/win32/win32_module.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_process.h"
#include "platform/win32/win32_exit.h"
#include "platform/win32/win32_winusb.h"
