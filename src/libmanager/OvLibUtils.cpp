/*
 * Loads shared libraries by name and resolves named exports into atomic slots that belong to the
 * caller. A reference-counted list of loaded libraries sits behind a process-wide manager. Each
 * library records the slot tables it filled, so unloading nulls those slots before the module is
 * released. LoadLibProcs takes LibManagerLock, finds or loads the library, adds a reference and
 * fills the slots. UnloadLib drops a reference and destroys the library at zero. The process-wide
 * manager is built on first use. At exit it sets a flag that later client and manager destructors
 * check before touching it.
 */
#include "libmanager/OvLibUtils.h"

#include <algorithm>
#include <utility>

#include "platform/Environment.h"
#include "platform/ProcessInfo.h"

namespace {
constexpr char PathDelimiter = '/';
// Error texts are cut to this many bytes before trailing line breaks are stripped.
constexpr std::size_t MaxErrorTextLength = 255;

// Set once the process-wide manager is gone, so that late owners of slot tables leave it alone.
std::atomic<bool> process_manager_gone{false};

std::string FileNamePart(const std::string& Name) {
    const auto delimiter = Name.rfind(PathDelimiter);
    return delimiter == std::string::npos ? Name : Name.substr(delimiter + 1);
}

std::string InDirectory(const std::string& Directory, const std::string& FileName) {
    // This avoids a doubled slash: "/lib/" and "/lib" both give "/lib/x.so". An empty Directory
    // gives "/x.so".
    if (!Directory.empty() && Directory.back() == PathDelimiter) {
        return Directory + FileName;
    }
    return Directory + PathDelimiter + FileName;
}

// Tables are compared by identity, so a different table listing the same slot addresses does not
// match.
bool HoldsTable(const TOvDynLibrary& Lib, const TProcPoints& Points) {
    const auto& tables = Lib.PointsList();
    return std::find(tables.begin(), tables.end(), Points) != tables.end();
}

// Destroys the process-wide manager (unloading what is still loaded) before its lock goes.
struct TProcessManager {
    std::unique_ptr<TOvLibManager> Manager = TOvLibManager::CreateOwner();
    TProcessManager() = default;
    TProcessManager(const TProcessManager&) = delete;
    TProcessManager& operator=(const TProcessManager&) = delete;
    ~TProcessManager() {
        // The flag is set before the manager is destroyed, so client and manager destructors that
        // run afterwards skip the process-wide state.
        process_manager_gone.store(true);
        Manager.reset();
    }
};
} // namespace

// ---- slot tables

TProcPoints::TProcPoints(std::initializer_list<TProcSlot*> Slots)
    : FSlots(std::make_shared<const std::vector<TProcSlot*>>(Slots)) {}

TProcPoints::TProcPoints(std::vector<TProcSlot*> Slots)
    : FSlots(std::make_shared<const std::vector<TProcSlot*>>(std::move(Slots))) {}

bool ProcPointsAssigned(const TProcPoints& Points) {
    for (std::size_t i = 0; i < Points.size(); ++i) {
        // An empty table has no slot that can fail, so it counts as assigned.
        if (Points[i]->load(std::memory_order_acquire) == nullptr) {
            return false;
        }
    }
    return true;
}

void ClearProcPoints(const TProcPoints& Points) {
    for (std::size_t i = 0; i < Points.size(); ++i) {
        Points[i]->store(nullptr, std::memory_order_release);
    }
}

std::string LastOSErrorText(int Code) {
    int code = Code;
    std::string text;
    // With Code 0, the system error is read before the loader text is fetched. When the loader has
    // a text, the loader's own code is shown instead.
    if (Code == 0) {
        const int last_error = LastSystemError();
        text = LastLoaderErrorText();
        code = text.empty() ? last_error : LastLoaderErrorCode();
    }
    if (text.empty()) {
        text = SystemErrorText(code);
    }
    // Truncation comes first: a 300-byte text is cut to 255 bytes, then loses any line breaks at
    // its new end.
    if (text.size() > MaxErrorTextLength) {
        text.resize(MaxErrorTextLength);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return "(" + std::to_string(code) + ") " + text;
}

// ---- one library

TOvDynLibrary::TOvDynLibrary(const std::string& Name, const TPathList& Paths) : FLibName(Name) {
    FLoaded = Load(Paths);
}

TOvDynLibrary::~TOvDynLibrary() {
    Unload();
}

std::string TOvDynLibrary::Name() const {
    return FileNamePart(FLibName);
}

bool TOvDynLibrary::Load(const TPathList& Paths) {
    FHandle = nullptr;
    FFullName.clear();
    const std::string file_name = Name();
    if (file_name.empty()) {
        LibManager().DoError("Empty library name!");
        return false;
    }
    // When LibName includes a directory, that exact path is tried first. The search directories
    // are tried with the bare file name only if that fails.
    if (file_name != FLibName) {
        FHandle = LoadFile(FLibName);
        if (FHandle) {
            return true;
        }
    }
    for (const auto& directory : Paths) {
        if (FHandle) {
            break;
        }
        FHandle = LoadFile(InDirectory(directory, file_name));
    }
    if (!FHandle) {
        // The last resort is the loader's own search by bare name. The full name comes from the
        // handle, or is the bare name when no path is found.
        FHandle = LoadModule(file_name);
        if (FHandle) {
            FFullName = ModulePathOfHandle(FHandle);
            if (FFullName.empty()) {
                FFullName = file_name;
            }
        }
    }
    return FHandle != nullptr;
}

TModuleHandle TOvDynLibrary::LoadFile(const std::string& FileName) {
    TModuleHandle handle = LoadModule(FileName);
    if (handle) {
        FFullName = FileName;
    }
    return handle;
}

bool TOvDynLibrary::Unload() {
    bool result = true;
    if (FHandle) {
        // Slots are nulled before the module is released, so they never keep an address inside a
        // released module.
        ClearPoints();
        result = UnloadModule(FHandle);
        // The handle is cleared even when the loader refuses, so a second Unload does nothing.
        FHandle = nullptr;
    }
    return result;
}

void TOvDynLibrary::ClearPoints() {
    for (const auto& points : FPointsList) {
        ClearProcPoints(points);
    }
}

void TOvDynLibrary::RemovePoints(const TProcPoints& Points) {
    // Only the first matching registration is removed. A table registered twice needs two calls,
    // which the client destructor's loop makes.
    const auto found = std::find(FPointsList.begin(), FPointsList.end(), Points);
    if (found != FPointsList.end()) {
        FPointsList.erase(found);
    }
}

bool TOvDynLibrary::LoadProcs(const TProcPoints& Points, const TProcNames& Names) {
    if (!FHandle) {
        LibManager().DoError("Library " + Name() + " not loaded!");
        return false;
    }
    if (Points.size() != Names.size()) {
        LibManager().DoError(Name() + ": Names and procedures count do not match!");
        return false;
    }
    if (Points.empty()) {
        return true;
    }
    // Every slot reads null before any is refilled, so a reader never sees an old address beside a
    // new one.
    ClearProcPoints(Points);
    for (std::size_t i = 0; i < Points.size(); ++i) {
        Points[i]->store(ModuleSymbol(FHandle, Names[i]), std::memory_order_release);
    }
    const bool all_found = ProcPointsAssigned(Points);
    // The table is registered even on partial success, so Unload still nulls the slots that were
    // filled. Calling again with the same table registers it a second time.
    FPointsList.push_back(Points);
    return all_found;
}

bool TOvDynLibrary::Pin() {
    return FHandle && PinModule(FHandle);
}

// ---- the list

TOvDynLibrary* TOvLibList::Find(const std::string& Name) const {
    // Matching is by file name only, so "/a/x.so" and "/b/x.so" find the same entry.
    const std::string file_name = FileNamePart(Name);
    for (const auto& lib : FItems) {
        if (lib->Name() == file_name) {
            return lib.get();
        }
    }
    return nullptr;
}

TOvDynLibrary* TOvLibList::Add(std::unique_ptr<TOvDynLibrary> Lib) {
    FItems.push_back(std::move(Lib));
    return FItems.back().get();
}

bool TOvLibList::Remove(const TOvDynLibrary* Lib) {
    const auto found =
        std::find_if(FItems.begin(), FItems.end(), [Lib](const auto& Item) { return Item.get() == Lib; });
    if (found == FItems.end()) {
        return false;
    }
    // Taken out of the list before it is destroyed, so the list never holds a library being unloaded.
    std::unique_ptr<TOvDynLibrary> removed = std::move(*found);
    FItems.erase(found);
    return true;
}

void TOvLibList::Clear() {
    while (!FItems.empty()) {
        // Entries leave from the back, each taken out before it is destroyed, so the most recently
        // added library is unloaded first.
        std::unique_ptr<TOvDynLibrary> removed = std::move(FItems.back());
        FItems.pop_back();
    }
}

// ---- the manager

TOvLibManager::TOvLibManager() = default;

std::unique_ptr<TOvLibManager> TOvLibManager::CreateOwner() {
    auto manager = std::make_unique<TOvLibManager>();
    manager->FOwnList = std::make_unique<TOvLibList>();
    return manager;
}

TOvLibManager::~TOvLibManager() {
    FDestroying = true;
    // A shared manager takes its table off the process list only while the process-wide manager
    // still exists. An owner always works on its own list.
    if (!FProcPoints.empty() && (HasOwnList() || !process_manager_gone.load())) {
        RemoveProcPoints(FProcPoints);
    }
    if (FOwnList) {
        FOwnList->Clear();
    }
}

TOvLibList& TOvLibManager::LibList() const {
    // A manager without its own list forwards to the process-wide one.
    return FOwnList ? *FOwnList : LibManager().LibList();
}

bool TOvLibManager::LoadLibProcs(const std::string& Name, const TPathList* Paths, const TProcPoints& Points,
                                 const TProcNames& Names) {
    const std::string name = ExpandEnvironmentStrings(Name);
    // Environment variables are expanded outside the lock. Lookup, load, reference count and slot
    // filling then run as one locked step.
    const std::lock_guard lock(LibManagerLock());
    TOvDynLibrary* lib = AcquireLib(name, Paths);
    return LoadProcs(lib, Points, Names);
}

bool TOvLibManager::UnloadLib(const std::string& Name) {
    const std::lock_guard lock(LibManagerLock());
    return ReleaseLib(LibList().Find(Name));
}

TOvDynLibrary* TOvLibManager::AcquireLib(const std::string& Name, const TPathList* Paths) {
    TOvDynLibrary* lib = LibList().Find(Name);
    if (!lib) {
        lib = LoadNewLib(Name, Paths);
    }
    if (lib) {
        // Each successful acquire adds a reference, a fresh load included, so a new library starts
        // at 1. The reference stays even if filling the slots fails later.
        lib->AddRef();
    }
    return lib;
}

bool TOvLibManager::ReleaseLib(TOvDynLibrary* Lib) {
    if (!Lib) {
        return false;
    }
    // While references remain the library stays loaded and true is returned. At zero it is
    // removed, which destroys and unloads it.
    if (Lib->ReleaseRef() > 0) {
        return true;
    }
    return RemoveLib(Lib);
}

TOvDynLibrary* TOvLibManager::LoadNewLib(const std::string& Name, const TPathList* Paths) {
    // A null Paths means the manager's own search list.
    const TPathList& paths = Paths ? *Paths : FPaths;
    std::unique_ptr<TOvDynLibrary> lib;
    try {
        lib = std::make_unique<TOvDynLibrary>(Name, paths);
    } catch (...) {
        DoError("Failed to load library " + Name, LastOSErrorText(0));
        // After the error is reported the exception is rethrown. DoError may throw first when
        // RaiseErrors is set.
        throw;
    }
    if (lib->Loaded()) {
        TOvDynLibrary* added = LibList().Add(std::move(lib));
        DoLog("Library loaded: " + added->Name(), added->FullName());
        return added;
    }
    // The reason is read before the failed library is destroyed, because its destruction could
    // change the last error.
    const std::string reason = LastOSErrorText(0);
    lib.reset();
    DoError("Failed to load library " + Name, reason);
    return nullptr;
}

bool TOvLibManager::RemoveLib(TOvDynLibrary* Lib) {
    if (!Lib) {
        return false;
    }
    const std::string name = Lib->Name();
    if (LibList().Remove(Lib)) {
        DoLog("Unloaded library " + name);
        return true;
    }
    DoError("Failed to unload " + name, LastOSErrorText(0));
    return false;
}

bool TOvLibManager::LoadProcs(TOvDynLibrary* Lib, const TProcPoints& Points, const TProcNames& Names) {
    if (!Lib) {
        return false;
    }
    const bool result = Lib->LoadProcs(Points, Names);
    if (!result) {
        DoError("Failed to load procedures from " + Lib->Name());
    } else if (!HasOwnList()) {
        // Only a shared manager remembers the table, so its destructor can later take it off the
        // process list.
        FProcPoints = Points;
    }
    return result;
}

void TOvLibManager::RemoveProcPoints(const TProcPoints& Points) {
    const TOvLibList& list = LibList();
    for (std::size_t i = 0; i < list.Count(); ++i) {
        list.Item(i)->RemovePoints(Points);
    }
}

void TOvLibManager::DoError(const std::string& Msg, const std::string& Detail, TLogSender Sender) {
    // A null sender is replaced by the manager itself.
    const TLogSender sender = Sender.IsNone() ? TLogSender(this) : Sender;
    if (OnError) {
        OnError(sender, Msg, Detail);
    } else if (!HasOwnList() && LibManager().OnError) {
        LibManager().OnError(sender, Msg, Detail);
    }
    // Nothing is thrown while the manager is being destroyed, so the destructor never raises.
    if (RaiseErrors && !FDestroying) {
        throw ELibException(sender.ClassName() + ": " + Msg + " (" + Detail + ")");
    }
}

void TOvLibManager::DoLog(const std::string& Msg, const std::string& Detail, TLogSender Sender) {
    const TLogSender sender = Sender.IsNone() ? TLogSender(this) : Sender;
    if (OnLog) {
        OnLog(sender, Msg, Detail);
    } else if (!HasOwnList()) {
        LibManager().DoLog(Msg, Detail, sender);
    }
}

// ---- process-wide state

std::recursive_mutex& LibManagerLock() {
    static std::recursive_mutex lock;
    return lock;
}

TOvLibManager& LibManager() {
    // The lock's static is created before the manager's, so it is destroyed after it, as
    // TProcessManager's destructor needs.
    LibManagerLock();
    static TProcessManager process_manager;
    return *process_manager.Manager;
}

bool LoadLibProcs(const std::string& Name, const TPathList* Paths, const TProcPoints& Points, const TProcNames& Names) {
    return LibManager().LoadLibProcs(Name, Paths, Points, Names);
}

bool UnloadLib(const std::string& Name) {
    return LibManager().UnloadLib(Name);
}

void TLibManagerClient::BindEvents(TLibMessageEvent Log, TLibMessageEvent Error) {
    const std::lock_guard lock(LibManagerLock());
    // This replaces any handlers bound before, so only the last client's handlers are active.
    LibManager().OnLog = std::move(Log);
    LibManager().OnError = std::move(Error);
    FEventsBound = true;
}

void TLibManagerClient::UnbindEvents() {
    const std::lock_guard lock(LibManagerLock());
    LibManager().OnLog = nullptr;
    LibManager().OnError = nullptr;
    FEventsBound = false;
}

TLibManagerClient::~TLibManagerClient() {
    // After static teardown the manager and its list no longer exist, so nothing is touched.
    if (process_manager_gone.load()) {
        return;
    }
    const std::lock_guard lock(LibManagerLock());
    if (FEventsBound) {
        UnbindEvents();
    }
    const TOvLibList& list = LibManager().LibList();
    for (std::size_t i = 0; i < list.Count(); ++i) {
        TOvDynLibrary* lib = list.Item(i);
        // The loop is needed because LoadProcs can register the same table more than once, and
        // RemovePoints removes one registration per call.
        while (HoldsTable(*lib, FPoints)) {
            lib->RemovePoints(FPoints);
        }
    }
}
