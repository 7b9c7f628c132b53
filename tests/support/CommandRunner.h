#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

// Runs a shell command line and collects what it writes to standard output (and standard error, when the
// command line redirects it there).
struct TCommandResult {
    int ExitCode = -1;
    std::string Output;
};

inline TCommandResult RunCommand(const std::string& CommandLine) {
    TCommandResult Result;
    FILE* Pipe = popen(CommandLine.c_str(), "r");
    if (Pipe == nullptr) {
        return Result;
    }
    std::array<char, 4096> Buffer{};
    std::size_t Count = 0;
    while ((Count = fread(Buffer.data(), 1, Buffer.size(), Pipe)) > 0) {
        Result.Output.append(Buffer.data(), Count);
    }
    const int Status = pclose(Pipe);
    Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return Result;
}

// A text as one shell word.
inline std::string ShellQuote(const std::string& Text) {
    std::string Quoted = "'";
    for (const char C : Text) {
        Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
    }
    return Quoted + "'";
}
