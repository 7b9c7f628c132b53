#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "BuildConfig.h"
#include "platform/Event.h"
#include "platform/ObjectInfo.h"
#include "platform/Registry.h"

// The current user's internet settings: "ProxyEnable" (1: proxy on) and "ProxyOverride" (the proxy
// exceptions, separated by ";").
inline constexpr std::string_view InternetSettingsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\";

// The log name of a root key: "HKCU", "HKLM", ... or "UNKNOWN(<value>)".
std::string RootKeyToStr(TRootKey RootKey);

// Watches one registry key on a thread of its own and reports each change through OnChange, on the thread
// that OnSynchronize hands it to, waiting until it has been handled. The key is closed while OnChange runs,
// so what the handler writes to it is not reported back.
class TRegMonThread {
public:
    explicit TRegMonThread(bool CreateSuspended);
    // Stops the thread and waits for it. The owner must still serve OnSynchronize while this waits.
    ~TRegMonThread();
    TRegMonThread(const TRegMonThread&) = delete;
    TRegMonThread& operator=(const TRegMonThread&) = delete;

    // Runs a thread created suspended; does nothing once it has been started.
    void Start();
    // Marks the thread terminated and ends its wait. Any thread, any time.
    void Stop();
    // Waits until the thread body has ended (no wait for a thread never started).
    void WaitFor();
    bool Terminated() const { return FTerminated.load(); }
    bool Finished() const { return FFinished.load(); }

    // Set these before the thread runs; the thread reads them without a lock.
    // Called with this thread as the sender after each change.
    std::function<void(TRegMonThread* Sender)> OnChange;
    // Runs Method on the UI thread and returns when it has finished. Unset: Method runs on this thread.
    // An exception raised by Method is passed back to this thread, which ends with it logged.
    std::function<void(const std::function<void()>& Method)> OnSynchronize;
    TRootKey RootKey = TRootKey::CurrentUser;
    std::string Key;
    bool WatchSubtree = false;
    std::uint32_t NotifyFilter = RegNotifyChangeName | RegNotifyChangeLastSet;

private:
    void Run() noexcept;
    void Execute();
    bool OpenKey();
    bool AttachMonitor();
    void DoChange();
    void SynchronizeChange();

    TEvent FStopEvent;
    TEvent FChangeEvent;
    TRegistry FRegistry;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::thread FThread;
};

// Answers a yes/no question put to the user; true means yes.
using TAskUser = std::function<bool(const std::string& Question)>;

// Makes sure HostName is among the current user's proxy exceptions while the proxy is on: when it is
// missing, asks through AskUser (no answer counts as No) and appends it on Yes. ChangeSeen words the
// question for a change the monitor saw. Sender is the log sender. A missing or non-integer
// "ProxyEnable", or a non-string "ProxyOverride", raises ERegistryException; a failed write is logged.
void CheckProxyOverride(TLogSender Sender, bool ChangeSeen, const TAskUser& AskUser,
                        std::string_view HostName = ORVANE_PLUGIN_HOST_NAME);

// The answer of a program without a user to ask: No, logged with the question.
bool RefuseProxyQuestion(const std::string& Question);

// For a program without a window: checks the proxy exceptions at once, then starts a monitor of the internet
// settings key that checks again after every change, answering on its own thread with AskUser. A failed first
// check is logged and starts nothing (nullptr). Destroying the result stops the monitor.
std::unique_ptr<TRegMonThread> StartUnattendedProxyMonitor(const TAskUser& AskUser = RefuseProxyQuestion);
