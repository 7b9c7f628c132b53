#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

// What the command line asks the program to do.
enum class TLaunchMode { Desktop, Headless, Help, Invalid };

struct TLaunchRequest {
    TLaunchMode Mode = TLaunchMode::Desktop;
    std::string IniFileName; // "--ini <file>": settings and log configuration from this file instead
    std::string Problem;     // why the command line is invalid
};

// Only "--headless" (with "--ini <file>") and "--help" (or "-h") are the core's; anything else is left to the
// desktop program.
TLaunchRequest ParseLaunchRequest(int Argc, const char* const* Argv);

// The options the program understands.
std::string LaunchHelpText(std::string_view ProgramName);

// Runs a request that needs no window (headless, help, invalid) and returns the process exit code.
int RunWithoutWindow(const TLaunchRequest& Request, std::string_view ProgramName, std::ostream& Out,
                     std::ostream& Err);

// The host without a window: the start sequence with the ini file's settings, then the wait for SIGINT or SIGTERM
// and the stop sequence. Pages of domains that are not trusted yet are refused. 0 after a clean stop, 1 when the
// start failed. Call it before any other thread exists, so that the termination signals reach it.
// IniFileName empty: the program's settings file.
int RunHeadlessHost(const std::string& IniFileName, std::ostream& Out, std::ostream& Err);
