#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Event.h"

// The predefined root keys, with the system's numbering (classes root first).
enum class TRootKey : std::uint32_t {
    ClassesRoot = 0x80000000,
    CurrentUser = 0x80000001,
    LocalMachine = 0x80000002,
    Users = 0x80000003,
    PerformanceData = 0x80000004,
    CurrentConfig = 0x80000005,
    DynData = 0x80000006,
};

// What a change notification reports; combine with |.
inline constexpr std::uint32_t RegNotifyChangeName = 1;     // a subkey added or removed
inline constexpr std::uint32_t RegNotifyChangeLastSet = 4;  // a value set, added or removed
inline constexpr std::uint32_t RegNotifyChangeSecurity = 8; // the key's access rights changed

// A failed read (missing integer, value of another type, damaged store) or write.
class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TRegChangeWatch;

// The current user's registry: keys named by backslash-separated paths, each holding typed values
// (strings and 32-bit integers). Only the current user's root key is backed; opening a key under any
// other root fails. One object serves one thread at a time; several objects and processes may use the
// same key, and every write replaces the key's values atomically.
class TRegistry {
public:
    explicit TRegistry(TRootKey RootKey = TRootKey::CurrentUser);
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    TRootKey RootKey() const { return FRootKey; }
    // Closes the open key first.
    void SetRootKey(TRootKey RootKey);

    // Open an existing key for reading only; true when it is open afterwards.
    bool OpenKeyReadOnly(std::string_view Key);
    // Open a key for reading and writing, creating it (and its parents) when missing and CanCreate.
    bool OpenKey(std::string_view Key, bool CanCreate);
    // Closes the key and ends a pending change notification. Harmless when none is open.
    void CloseKey();
    bool KeyIsOpen() const { return !FKeyFolder.empty(); }

    bool ValueExists(std::string_view Name) const;
    // A missing value reads as empty; a value of another type raises ERegistryException.
    std::string ReadString(std::string_view Name) const;
    // A missing value or a value of another type raises ERegistryException.
    std::int32_t ReadInteger(std::string_view Name) const;
    // Raise ERegistryException when no key is open for writing or the store cannot be written.
    void WriteString(std::string_view Name, std::string_view Value);
    void WriteInteger(std::string_view Name, std::int32_t Value);

    // Sets Event once, from another thread, at the first change of the open key after this call that
    // Filter selects. CloseKey ends the notification; Event must outlive it. Changes below the key's
    // direct subkeys are not watched, so WatchSubtree is refused. False when no key is open or the
    // system refuses.
    bool NotifyChange(TEvent& Event, bool WatchSubtree, std::uint32_t Filter);

    // The folder that holds the current user's keys.
    static std::string StoreFolder();

private:
    bool Open(std::string_view Key, bool Writable, bool CanCreate);
    void CheckWritable() const;

    TRootKey FRootKey;
    std::string FKeyFolder;
    bool FWritable = false;
    std::unique_ptr<TRegChangeWatch> FWatch;
};
