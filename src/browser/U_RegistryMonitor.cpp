/*
 * Watches a registry key on a private thread and checks the current user's proxy exceptions. The
 * thread opens the key read-only, attaches a change notification to FChangeEvent and waits on it
 * and FStopEvent. On a change it closes the key, runs OnChange (through OnSynchronize when set),
 * then reopens and re-attaches. StartUnattendedProxyMonitor runs CheckProxyOverride once, then
 * again from the monitor's OnChange.
 */
#include "browser/U_RegistryMonitor.h"

#include <exception>

#include "logging/U_LogFile.h"

std::string RootKeyToStr(TRootKey RootKey) {
    switch (RootKey) {
    case TRootKey::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case TRootKey::CurrentUser: return "HKCU";
    case TRootKey::LocalMachine: return "HKLM";
    case TRootKey::Users: return "HKEY_USERS";
    case TRootKey::PerformanceData: return "HKEY_PERFORMANCE_DATA";
    case TRootKey::CurrentConfig: return "HKEY_CURRENT_CONFIG";
    case TRootKey::DynData: return "HKEY_DYN_DATA";
    }
    return "UNKNOWN(" + std::to_string(static_cast<std::uint32_t>(RootKey)) + ")";
}

// ---- TRegMonThread ----

TRegMonThread::TRegMonThread(bool CreateSuspended) {
    // With false the thread starts before the caller can set Key or the handlers, so configuring
    // callers pass true and call Start later.
    if (!CreateSuspended)
        Start();
}

TRegMonThread::~TRegMonThread() {
    // Stop comes first: it sets FStopEvent, without which the join would wait on a thread still
    // blocked on its events.
    Stop();
    WaitFor();
}

void TRegMonThread::Start() {
    // joinable stops a second thread over a running one; FFinished keeps a body that has ended
    // from running again.
    if (!FThread.joinable() && !FFinished.load())
        FThread = std::thread(&TRegMonThread::Run, this);
}

void TRegMonThread::Stop() {
    // The flag is set before the event, so the woken loop already sees Terminated.
    FTerminated.store(true);
    FStopEvent.Set();
}

void TRegMonThread::WaitFor() {
    if (FThread.joinable())
        FThread.join();
}

void TRegMonThread::Run() noexcept {
    // An exception leaving a std::thread's function would end the process, so each one is logged
    // here instead.
    try {
        Execute();
    } catch (...) {
        HostLogCurrentException(this, "Registry monitor thread");
    }
    FRegistry.CloseKey();
    FFinished.store(true);
}

void TRegMonThread::Execute() {
    if (!OpenKey() || !AttachMonitor())
        return;
    HostLog(this, "Starting registry monitor...", lkInfo, RootKeyToStr(RootKey) + "\\" + Key);
    while (!Terminated()) {
        // Index 0 is FChangeEvent; a stop wakes with another index, and the loop condition then
        // ends the thread.
        if (WaitForAnyEvent({&FChangeEvent, &FStopEvent}) != 0)
            continue;
        // Closed before the handler runs, so its own writes raise no notification; a failure to
        // reopen or re-attach afterwards ends the thread without the stopped message.
        FRegistry.CloseKey();
        SynchronizeChange();
        FChangeEvent.Reset();
        if (!OpenKey() || !AttachMonitor())
            return;
    }
    HostLog(this, "Registry monitor stopped.", lkInfo);
}

bool TRegMonThread::OpenKey() {
    FRegistry.SetRootKey(RootKey);
    if (FRegistry.OpenKeyReadOnly(Key))
        return true;
    HostLog(this, "Can not open registry!", lkError);
    return false;
}

bool TRegMonThread::AttachMonitor() {
    if (FRegistry.NotifyChange(FChangeEvent, WatchSubtree, NotifyFilter))
        return true;
    HostLog(this, "Error attaching registry monitor!", lkError);
    return false;
}

void TRegMonThread::DoChange() {
    if (OnChange)
        OnChange(this);
}

void TRegMonThread::SynchronizeChange() {
    if (!OnSynchronize) {
        DoChange();
        return;
    }
    std::exception_ptr Error;
    // The handler's exception is caught on the other thread and rethrown here, ending this thread
    // through Run's log. Error is captured by reference, which relies on OnSynchronize returning
    // only after Method has run.
    OnSynchronize([this, &Error] {
        try {
            DoChange();
        } catch (...) {
            Error = std::current_exception();
        }
    });
    if (Error)
        std::rethrow_exception(Error);
}

// ---- the proxy exception check ----

namespace {

constexpr const char* ProxyEnableValue = "ProxyEnable";
constexpr const char* ProxyOverrideValue = "ProxyOverride";

std::string ProxyQuestion(bool ChangeSeen) {
    std::string Question = ChangeSeen ? "Изменились настройки исключений прокси.\r\n" : "";
    return Question + "Добавить криптоплагин в список исключений прокси?";
}

std::string WithHostName(std::string Overrides, std::string_view HostName) {
    // The separator is added only when missing: "a;b" gives "a;b;host", "a;" gives "a;host", and
    // an empty list gives "host".
    if (!Overrides.empty() && Overrides.back() != ';')
        Overrides += ';';
    return Overrides.append(HostName);
}

} // namespace

void CheckProxyOverride(TLogSender Sender, bool ChangeSeen, const TAskUser& AskUser, std::string_view HostName) {
    TRegistry Registry(TRootKey::CurrentUser);
    if (!Registry.OpenKeyReadOnly(InternetSettingsKey))
        return;
    const std::string Overrides = Registry.ReadString(ProxyOverrideValue);
    // Proxy off, or the name already present, ends the check. The search is a plain substring
    // match, so the name inside a longer entry also counts as present.
    if (Registry.ReadInteger(ProxyEnableValue) != 1 || Overrides.find(HostName) != std::string::npos)
        return;
    HostLog(Sender, "Domain not found in proxy overrides!", lkInfo);
    if (!AskUser || !AskUser(ProxyQuestion(ChangeSeen)))
        return;
    HostLog(Sender, "Adding domain to proxy overrides...", lkInfo);
    // The read-only handle is closed and the key reopened through OpenKey for the write. Read
    // failures above propagate to the caller, while a failed write is only logged.
    Registry.CloseKey();
    if (!Registry.OpenKey(InternetSettingsKey, false))
        return;
    try {
        Registry.WriteString(ProxyOverrideValue, WithHostName(Overrides, HostName));
    } catch (...) {
        HostLogCurrentException(Sender, "Adding domain to proxy overrides");
    }
}

bool RefuseProxyQuestion(const std::string& Question) {
    HostLog(nullptr, "No user to ask: proxy exception not added", lkInfo, Question);
    return false;
}

std::unique_ptr<TRegMonThread> StartUnattendedProxyMonitor(const TAskUser& AskUser) {
    try {
        CheckProxyOverride(nullptr, false, AskUser);
        auto Monitor = std::make_unique<TRegMonThread>(true);
        Monitor->Key = std::string(InternetSettingsKey);
        // AskUser is copied into the handler, since the referenced argument need not outlive the
        // monitor. Without OnSynchronize, the handler and AskUser run on the monitor's own thread.
        Monitor->OnChange = [AskUser](TRegMonThread* Sender) { CheckProxyOverride(Sender, true, AskUser); };
        Monitor->Start();
        return Monitor;
    } catch (...) {
        HostLogCurrentException(nullptr, "Starting proxy exception monitor");
        return nullptr;
    }
}
