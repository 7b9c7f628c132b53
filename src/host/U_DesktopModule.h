#pragma once

#include <iosfwd>

// The desktop program (window, tray, dialogs) is a module beside the program, loaded only when a window
// is wanted: the host without a window never maps the GUI libraries.

// The module's entry point: a C function with the program's arguments, returning the exit code.
using TDesktopMain = int (*)(int Argc, char** Argv);
inline constexpr const char* DesktopMainSymbol = "OrvaneDesktopMain";

// Loads the desktop module from the program's folder and runs it. Its exit code, or 1 with the reason
// on Err when the module cannot be loaded.
int RunDesktopModule(int Argc, char** Argv, std::ostream& Err);
