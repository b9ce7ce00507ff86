#pragma once
// The one header through which the system reaches the Windows interfaces. On Windows it is
// the system's own headers; elsewhere our own declarations with the documented values and
// layouts, implemented by the simulated desktop (platform/sim/).

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <tlhelp32.h>
#else
#include "platform/sim/win32_base.h"
#include "platform/sim/win32_user.h"
#include "platform/sim/win32_kernel.h"
#endif
