// The host's side of the plugin library: loading, shutting down and running one command through it.
#include <climits>
#include <exception>

#include "host/U_PluginHost.h"
#include "logging/U_LogFile.h"
#include "platform/ComThread.h"
#include "systools/SysInfo.h"

namespace {
// The export names LoadLibProcs resolves into FLibClient's entry-point slots.
const TProcNames PluginExportNames{"WS_Initialize", "WS_Execute", "WS_ExecuteEx", "WS_Shutdown"};

// Reads the slot with acquire ordering and casts it to the wanted pointer type; an empty slot
// gives a null function.
template <class TFunction> TFunction EntryPoint(const std::atomic<void*>& Slot) {
    return reinterpret_cast<TFunction>(Slot.load(std::memory_order_acquire));
}
} // namespace

bool TPluginHost::LoadPlugin() {
    bool result = false;
    try {
        // Bound before the load, so messages the library reports while loading already reach the
        // host log.
        FLibClient.BindEvents([this](TLogSender Sender, const std::string& Msg,
                                     const std::string& Detail) { LibLog(Sender, Msg, Detail); },
                              [this](TLogSender Sender, const std::string& Msg, const std::string& Detail) {
                                  LibError(Sender, Msg, Detail);
                              });
        result = LoadLibProcs(PluginLibraryName, nullptr, FLibClient.Points(), PluginExportNames);
        if (result) {
            HostLog(this, "Library version: " + PluginVersion(), lkInfo);
            // Initialize runs only after a successful load. Exceptions are logged and leave result
            // false.
            CallLibraryHook(WS_Initialize, "Library initialization");
        }
    } catch (const std::exception& E) {
        HostLogException(this, "Loading plugin", E);
    } catch (...) {
        HostLogCurrentException(this, "Loading plugin");
    }
    return result;
}

bool TPluginHost::UnloadPlugin() {
    bool result = false;
    try {
        // The gate closes first, so Shutdown never runs while a command is inside the library.
        const bool drained = FCommands.CloseAndDrain(FCommandDrainTimeout);
        if (drained) {
            CallLibraryHook(WS_Shutdown, "Library shutdown");
            result = UnloadLib(PluginLibraryName);
        } else {
            HostLog(this,
                    "Plugin commands still running after " + std::to_string(FCommandDrainTimeout.count()) +
                        " ms; the library is not shut down and stays mapped",
                    lkError, std::to_string(FCommands.Running()) + " running");
            // Without the pin the library's code could be unmapped under the threads still inside it.
            result = KeepPluginMapped() && UnloadLib(PluginLibraryName);
        }
    } catch (const std::exception& E) {
        HostLogException(this, "Unloading plugin", E);
    } catch (...) {
        HostLogCurrentException(this, "Unloading plugin");
    }
    // Reached on every path, exceptions included, so commands are admitted again after a later
    // LoadPlugin.
    FCommands.Open();
    FLibClient.UnbindEvents();
    return result;
}

bool TPluginHost::KeepPluginMapped() {
    // The library manager's list is read under its lock. False when the library is not listed or
    // the pin fails.
    const std::lock_guard lock(LibManagerLock());
    TOvDynLibrary* lib = LibManager().LibList().Find(PluginLibraryName);
    return lib && lib->Pin();
}

void TPluginHost::CallLibraryHook(const std::atomic<void*>& Slot, const char* Context) {
    // Both hooks take no arguments and return int32_t, so the Initialize type serves Shutdown too;
    // the result is ignored, and an empty slot does nothing.
    const auto hook = EntryPoint<TWS_Initialize>(Slot);
    if (!hook) {
        return;
    }
    try {
        hook();
    } catch (const std::exception& E) {
        HostLogException(this, Context, E);
    } catch (...) {
        HostLogCurrentException(this, Context);
    }
}

bool TPluginHost::IsPluginLoaded() const {
    const std::lock_guard lock(LibManagerLock());
    // Loaded means listed with the library manager under PluginLibraryName.
    return LibManager().LibList().Find(PluginLibraryName) != nullptr;
}

std::string TPluginHost::PluginFileName() const {
    const std::lock_guard lock(LibManagerLock());
    const TOvDynLibrary* lib = LibManager().LibList().Find(PluginLibraryName);
    // Empty when the library is not loaded, so PluginVersion then gives an empty string.
    return lib ? lib->FullName() : std::string();
}

std::string TPluginHost::PluginVersion() const {
    const std::string file_name = PluginFileName();
    return file_name.empty() ? std::string() : GetFileVersion(file_name);
}

bool TPluginHost::ProcessCommand(const std::string& Request, std::string& Reply) {
    // Cleared first, so every failure returns an empty Reply.
    Reply.clear();
    bool success = false;
    HostLog(this, "Processing command...", lkInfo);
    const TComThreadScope com;
    try {
        // The pass is taken before the entry point is read and held until the call returns, so a
        // concurrent UnloadPlugin drains behind it. A closed gate refuses the pass.
        const TPluginCallGate::TPass pass(FCommands);
        const auto execute = EntryPoint<TWS_ExecuteEx>(WS_ExecuteEx);
        if (!pass) {
            HostLog(this, "Library is being unloaded; command refused", lkError);
        } else if (!execute) {
            HostLog(this, "No executor! Library not loaded?", lkError);
        } else {
            success = RunExecuteEx(execute, Request, Reply);
        }
    } catch (const std::exception& E) {
        HostLogException(this, "Processing error", E);
        success = false;
    } catch (...) {
        HostLogCurrentException(this, "Processing error");
        success = false;
    }
    return success;
}

// The two-phase call: the prepare call tells the reply's size, the receive call fills a buffer of that size.
// The request is passed with its terminating zero byte, which the length counts.
bool TPluginHost::RunExecuteEx(TWS_ExecuteEx Execute, const std::string& Request, std::string& Reply) {
    // The length counts the zero byte, so the size must stay below INT32_MAX: 2147483646 bytes
    // gives length 2147483647, one more is refused.
    if (Request.size() >= static_cast<std::size_t>(INT32_MAX)) {
        HostLog(this, "ProcessCommand: Request too large!", lkError, std::to_string(Request.size()));
        return false;
    }
    const auto length = static_cast<int32_t>(Request.size() + 1);
    int32_t size = 0;
    if (Execute(Request.c_str(), length, nullptr, &size, WS_PREPARE_MODE) < 0) {
        HostLog(this, "ProcessCommand: Error preparing reply!", lkError);
        return false;
    }
    // A prepared size of zero or less skips the receive call and succeeds with an empty Reply.
    if (size > 0) {
        // The reply is exactly the prepared size; whatever the receive call writes into size is not used.
        std::string reply(static_cast<std::size_t>(size), '\0');
        if (Execute(Request.c_str(), length, reply.data(), &size, WS_RECEIVE_MODE) < 0) {
            HostLog(this, "ProcessCommand: Error receiving reply!", lkError);
            return false;
        }
        // Reply is assigned only after the receive call succeeds; a failed receive leaves it
        // empty.
        Reply = std::move(reply);
    }
    HostLog(this, "Command processed.", lkInfo);
    return true;
}

void TPluginHost::LibLog(TLogSender Sender, const std::string& Msg, const std::string& Detail) {
    // Library messages are logged at info level, and its errors at error level below, each with
    // the library's detail.
    HostLog(Sender, Msg, lkInfo, Detail);
}

void TPluginHost::LibError(TLogSender Sender, const std::string& Msg, const std::string& Detail) {
    HostLog(Sender, Msg, lkError, Detail);
}
