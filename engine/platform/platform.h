// The engine's only door to the operating system: files, locks, threads, clocks, identity,
// run-time library loading. One implementation per OS (platform_win32.cpp, platform_posix.cpp).
// Test seams: injected I/O failures and a settable clock.
//
// This header gathers the layer's three parts; code that needs only one includes that one:
//   platform_files.h          open files, positioned I/O, locks, files by name, the I/O seams
//   platform_system.h         mutexes, threads, clocks, identity, library loading, memory checks
//   platform_windows_glue.h   ANSI BSTRs and notification windows (Windows only, answered elsewhere)
#pragma once

#include "platform_files.h"
#include "platform_system.h"
#include "platform_windows_glue.h"
