#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/DynamicLoader.h"
#include "platform/ObjectInfo.h"

// A caller's procedure variable that receives the address of one export; null while not resolved.
using TProcSlot = std::atomic<void*>;

// The addresses of a caller's slots, entry i for export i. Copies share one table, and a table is known by
// that identity: registering and taking off compare tables, not their contents.
class TProcPoints {
public:
    TProcPoints() = default;
    TProcPoints(std::initializer_list<TProcSlot*> Slots);
    explicit TProcPoints(std::vector<TProcSlot*> Slots);

    std::size_t size() const { return FSlots ? FSlots->size() : 0; }
    bool empty() const { return size() == 0; }
    TProcSlot* operator[](std::size_t Index) const { return (*FSlots)[Index]; }
    friend bool operator==(const TProcPoints& A, const TProcPoints& B) { return A.FSlots == B.FSlots; }

private:
    std::shared_ptr<const std::vector<TProcSlot*>> FSlots;
};

// Entry i is the exact export name for slot i.
using TProcNames = std::vector<std::string>;
// Search directories for libraries named without a directory.
using TPathList = std::vector<std::string>;
// (Sender, Msg, Detail) of an error or log notification.
using TLibMessageEvent = std::function<void(TLogSender Sender, const std::string& Msg, const std::string& Detail)>;

class ELibException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One loaded module with its holders and the slot tables it has filled.
class TOvDynLibrary {
public:
    using TPointsList = std::vector<TProcPoints>;

    // Loads Name: directly when it has a directory, then from each search directory, then by the loader's own
    // search. Loaded() tells the outcome.
    TOvDynLibrary(const std::string& Name, const TPathList& Paths);
    virtual ~TOvDynLibrary();
    TOvDynLibrary(const TOvDynLibrary&) = delete;
    TOvDynLibrary& operator=(const TOvDynLibrary&) = delete;

    TModuleHandle Handle() const { return FHandle; }
    bool Loaded() const { return FLoaded; }
    const std::string& FullName() const { return FFullName; }
    const std::string& LibName() const { return FLibName; }
    // The file-name part of LibName.
    std::string Name() const;
    int RefCount() const { return FRefCount; }
    int AddRef() { return ++FRefCount; }
    int ReleaseRef() { return --FRefCount; }
    const TPointsList& PointsList() const { return FPointsList; }

    TModuleHandle LoadFile(const std::string& FileName);
    // Nulls every registered slot, then releases the module; false when the loader refused.
    bool Unload();
    void ClearPoints();
    void RemovePoints(const TProcPoints& Points);
    // Fills the slots from the exports; true only when every export was found. The table stays registered
    // either way once the module is loaded and the tables match.
    bool LoadProcs(const TProcPoints& Points, const TProcNames& Names);
    // Keeps the module mapped for the rest of the process, also after it is released.
    bool Pin();

private:
    bool Load(const TPathList& Paths);

    TModuleHandle FHandle = nullptr;
    bool FLoaded = false;
    std::string FFullName;
    std::string FLibName;
    int FRefCount = 0;
    TPointsList FPointsList;
};

// Owns its libraries: removing an entry releases it.
class TOvLibList {
public:
    TOvDynLibrary* Find(const std::string& Name) const;
    TOvDynLibrary* Add(std::unique_ptr<TOvDynLibrary> Lib);
    // Removes and destroys Lib; false when it is not in the list.
    bool Remove(const TOvDynLibrary* Lib);
    void Clear();
    std::size_t Count() const { return FItems.size(); }
    TOvDynLibrary* Item(std::size_t Index) const { return FItems[Index].get(); }

private:
    std::vector<std::unique_ptr<TOvDynLibrary>> FItems;
};

// Loads libraries by name and resolves exports into slots that belong to the caller.
// A manager made with the default constructor shares the process-wide list and handlers; CreateOwner makes one
// with a list of its own.
class TOvLibManager {
public:
    TOvLibManager();
    static std::unique_ptr<TOvLibManager> CreateOwner();
    virtual ~TOvLibManager();
    TOvLibManager(const TOvLibManager&) = delete;
    TOvLibManager& operator=(const TOvLibManager&) = delete;

    bool HasOwnList() const { return FOwnList != nullptr; }
    TOvLibList& LibList() const;
    TPathList& Paths() { return FPaths; }
    const TProcPoints& ProcPoints() const { return FProcPoints; }
    bool Destroying() const { return FDestroying; }

    bool LoadLibProcs(const std::string& Name, const TPathList* Paths, const TProcPoints& Points,
                      const TProcNames& Names);
    bool UnloadLib(const std::string& Name);
    TOvDynLibrary* AcquireLib(const std::string& Name, const TPathList* Paths);
    bool ReleaseLib(TOvDynLibrary* Lib);
    TOvDynLibrary* LoadNewLib(const std::string& Name, const TPathList* Paths);
    bool RemoveLib(TOvDynLibrary* Lib);
    bool LoadProcs(TOvDynLibrary* Lib, const TProcPoints& Points, const TProcNames& Names);
    // Takes the first registration of this very table off each library; the slots are not touched.
    void RemoveProcPoints(const TProcPoints& Points);
    void DoError(const std::string& Msg, const std::string& Detail = {}, TLogSender Sender = nullptr);
    void DoLog(const std::string& Msg, const std::string& Detail = {}, TLogSender Sender = nullptr);

    TLibMessageEvent OnError;
    TLibMessageEvent OnLog;
    // When set, DoError also throws ELibException.
    bool RaiseErrors = false;

private:
    TPathList FPaths;
    std::unique_ptr<TOvLibList> FOwnList;
    TProcPoints FProcPoints;
    bool FDestroying = false;
};

// The process-wide manager, made with its own list on first use.
TOvLibManager& LibManager();
// Covers whole loads and unloads; re-entrant for the holding thread. Outlives LibManager.
std::recursive_mutex& LibManagerLock();

bool LoadLibProcs(const std::string& Name, const TPathList* Paths, const TProcPoints& Points, const TProcNames& Names);
bool UnloadLib(const std::string& Name);

// "(<code>) <system text>"; Code 0 stands for the calling thread's last error.
std::string LastOSErrorText(int Code);
// True when every slot holds an address (also for an empty table).
bool ProcPointsAssigned(const TProcPoints& Points);
void ClearProcPoints(const TProcPoints& Points);

// One caller's standing with the process-wide manager: the slot table it registers and the handlers it binds.
// When the caller goes, its table is taken off every library and its handlers are cleared, so that a later
// unload never writes into slots that no longer exist and no message calls into an object that is gone.
class TLibManagerClient {
public:
    explicit TLibManagerClient(TProcPoints Points) : FPoints(std::move(Points)) {}
    ~TLibManagerClient();
    TLibManagerClient(const TLibManagerClient&) = delete;
    TLibManagerClient& operator=(const TLibManagerClient&) = delete;

    const TProcPoints& Points() const { return FPoints; }
    // Sets the process-wide manager's OnLog and OnError.
    void BindEvents(TLibMessageEvent Log, TLibMessageEvent Error);
    // Clears both again.
    void UnbindEvents();

private:
    TProcPoints FPoints;
    bool FEventsBound = false;
};
