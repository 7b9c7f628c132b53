#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// A program started with extra environment variables, its standard output and error read through one pipe.
// Killed and reaped at the end of the test if it still runs.
class TChildProcess {
public:
    TChildProcess(const std::string& Program, const std::vector<std::string>& Arguments,
                  const std::vector<std::string>& ExtraEnvironment) {
        int Pipe[2];
        if (pipe2(Pipe, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 1);
        posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 2);
        std::vector<std::string> Args{Program};
        Args.insert(Args.end(), Arguments.begin(), Arguments.end());
        std::vector<char*> Argv;
        for (std::string& Arg : Args) {
            Argv.push_back(Arg.data());
        }
        Argv.push_back(nullptr);
        std::vector<std::string> Env(ExtraEnvironment);
        for (char** Entry = environ; *Entry != nullptr; ++Entry) {
            Env.emplace_back(*Entry);
        }
        std::vector<char*> Envp;
        for (std::string& Entry : Env) {
            Envp.push_back(Entry.data());
        }
        Envp.push_back(nullptr);
        if (posix_spawn(&FPid, Program.c_str(), &Actions, nullptr, Argv.data(), Envp.data()) != 0) {
            FPid = -1;
        }
        posix_spawn_file_actions_destroy(&Actions);
        close(Pipe[1]);
        FOutput = Pipe[0];
    }
    ~TChildProcess() {
        if (FPid > 0 && !FExitCode) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
        if (FOutput >= 0) {
            close(FOutput);
        }
    }
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    bool Started() const { return FPid > 0; }
    pid_t Pid() const { return FPid; }
    const std::string& Output() const { return FText; }

    // Reads output until it holds Marker or the program ends or Timeout passes; true when it holds Marker.
    bool WaitForOutput(const std::string& Marker, std::chrono::milliseconds Timeout) {
        const auto Deadline = std::chrono::steady_clock::now() + Timeout;
        while (FText.find(Marker) == std::string::npos) {
            const auto Left =
                std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
            if (Left.count() <= 0 || !ReadSome(static_cast<int>(Left.count()))) {
                return FText.find(Marker) != std::string::npos;
            }
        }
        return true;
    }

    // Waits for the program to end, reading its output; its exit code, or none when it did not end in time
    // or ended through a signal.
    std::optional<int> Wait(std::chrono::milliseconds Timeout) {
        const auto Deadline = std::chrono::steady_clock::now() + Timeout;
        while (std::chrono::steady_clock::now() < Deadline) {
            int Status = 0;
            const pid_t Done = waitpid(FPid, &Status, WNOHANG);
            if (Done == FPid) {
                while (ReadSome(0)) {
                }
                FExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
                return WIFEXITED(Status) ? FExitCode : std::nullopt;
            }
            ReadSome(50);
        }
        return std::nullopt;
    }

private:
    // False at the end of the output or when nothing came within TimeoutMs.
    bool ReadSome(int TimeoutMs) {
        pollfd Entry{FOutput, POLLIN, 0};
        if (poll(&Entry, 1, TimeoutMs) <= 0) {
            return false;
        }
        char Buffer[4096];
        const ssize_t Count = read(FOutput, Buffer, sizeof(Buffer));
        if (Count <= 0) {
            return false;
        }
        FText.append(Buffer, static_cast<std::size_t>(Count));
        return true;
    }

    pid_t FPid = -1;
    int FOutput = -1;
    std::string FText;
    std::optional<int> FExitCode;
};
