/*
 * Backs TRegistry with a folder tree in the user's configuration folder: each key is a folder, and
 * its values live in one text file in it. Every read parses the whole file anew, with no cache, so
 * it sees other writers' changes at once. A write takes an exclusive flock on the key's folder,
 * loads the values, replaces or appends one, then writes a new file beside the old one and renames
 * it over it, so readers take no lock. NotifyChange runs a TRegChangeWatch thread that waits on
 * inotify for the key's folder and sets the caller's event once.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/UserFolders.h"

// The store: one folder per key under the store folder (subkeys are subfolders), holding the key's values
// in the file "values.reg", one line per value:
//   "ProxyEnable"=dword:00000001
//   "ProxyOverride"="<local>;bank.example"
// Names and strings are quoted; \\, \", \n, \r, \t and \xHH stand for their bytes. Lines starting with
// ";" are comments. Writers replace the file by rename under a lock on the key's folder.

#include "platform/UniqueFd.h"

namespace {

constexpr const char* ValuesFileName = "values.reg";
constexpr const char* DwordPrefix = "dword:";

// Builds the message from errno, so it must be called before anything else can change errno.
[[noreturn]] void ThrowSystemError(const std::string& What) {
    throw ERegistryException(What + ": " + std::strerror(errno));
}

enum class TValueType { String, Dword };

// Text means something only for String values, and Dword only for Dword values.
struct TRegValue {
    std::string Name;
    TValueType Type = TValueType::String;
    std::string Text;
    std::uint32_t Dword = 0;
};

// Names match regardless of case for ASCII letters only; bytes from 0x80 up, as in UTF-8 text,
// must be equal. "ProxyEnable" matches "proxyenable".
bool SameName(std::string_view A, std::string_view B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](unsigned char X, unsigned char Y) {
               return X == Y || (X < 0x80 && Y < 0x80 && std::tolower(X) == std::tolower(Y));
           });
}

// ---- values file text ----

std::string Quote(std::string_view Text) {
    // Bytes are copied as they are, except these: the backslash and quote get a backslash before
    // them, \n, \r and \t get short escapes, and other bytes below 0x20 and 0x7F become \xHH (byte
    // 0x01 gives \x01). This keeps every value on one line.
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string Result = "\"";
    for (const char C : Text) {
        const auto Byte = static_cast<unsigned char>(C);
        switch (C) {
        case '\\':
            Result += "\\\\";
            break;
        case '"':
            Result += "\\\"";
            break;
        case '\n':
            Result += "\\n";
            break;
        case '\r':
            Result += "\\r";
            break;
        case '\t':
            Result += "\\t";
            break;
        default:
            if (Byte < 0x20 || Byte == 0x7F) {
                Result += "\\x";
                Result += Hex[Byte >> 4];
                Result += Hex[Byte & 0x0F];
            } else {
                Result += C;
            }
        }
    }
    return Result + "\"";
}

// Accepts both cases, so both the lowercase digits ValueLine writes and uppercase ones typed by
// hand are read.
int HexDigit(char C) {
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

// Decodes one escape whose backslash is already consumed; Pos ends after it. An unknown escape, or
// \x without two hex digits, fails and makes the line damaged.
bool ReadEscape(std::string_view Line, std::size_t& Pos, std::string& Out) {
    if (Pos >= Line.size())
        return false;
    const char C = Line[Pos++];
    switch (C) {
    case '\\':
    case '"':
        Out += C;
        return true;
    case 'n':
        Out += '\n';
        return true;
    case 'r':
        Out += '\r';
        return true;
    case 't':
        Out += '\t';
        return true;
    case 'x': {
        if (Pos + 2 > Line.size() || HexDigit(Line[Pos]) < 0 || HexDigit(Line[Pos + 1]) < 0)
            return false;
        Out += static_cast<char>(HexDigit(Line[Pos]) * 16 + HexDigit(Line[Pos + 1]));
        Pos += 2;
        return true;
    }
    default:
        return false;
    }
}

// Reads a quoted text starting at Line[Pos]; false when it is not one.
bool ReadQuoted(std::string_view Line, std::size_t& Pos, std::string& Out) {
    if (Pos >= Line.size() || Line[Pos] != '"')
        return false;
    ++Pos;
    // The end of the line before the closing quote means the text is incomplete, and it is
    // rejected.
    while (Pos < Line.size()) {
        const char C = Line[Pos++];
        if (C == '"')
            return true;
        if (C != '\\')
            Out += C;
        else if (!ReadEscape(Line, Pos, Out))
            return false;
    }
    return false;
}

bool ParseDword(std::string_view Text, std::uint32_t& Value) {
    // Exactly eight hex digits are required, as ValueLine writes them: "dword:1" is damaged, while
    // "dword:0000000A" reads as 10.
    if (Text.size() != 8)
        return false;
    Value = 0;
    for (const char C : Text) {
        const int Digit = HexDigit(C);
        if (Digit < 0)
            return false;
        Value = Value * 16 + static_cast<std::uint32_t>(Digit);
    }
    return true;
}

bool ParseValueLine(std::string_view Line, TRegValue& Value) {
    std::size_t Pos = 0;
    if (!ReadQuoted(Line, Pos, Value.Name) || Pos >= Line.size() || Line[Pos] != '=')
        return false;
    ++Pos;
    // Anything after '=' that does not start with dword: must be a quoted text that ends the line;
    // trailing text makes the line damaged.
    if (Line.substr(Pos, 6) == DwordPrefix) {
        Value.Type = TValueType::Dword;
        return ParseDword(Line.substr(Pos + 6), Value.Dword);
    }
    Value.Type = TValueType::String;
    return ReadQuoted(Line, Pos, Value.Text) && Pos == Line.size();
}

std::string ValueLine(const TRegValue& Value) {
    std::string Line = Quote(Value.Name) + "=";
    if (Value.Type == TValueType::String)
        return Line + Quote(Value.Text);
    char Digits[9];
    // Written as eight lowercase hex digits; -1 stored through WriteInteger becomes ffffffff.
    std::snprintf(Digits, sizeof Digits, "%08x", static_cast<unsigned>(Value.Dword));
    return Line + DwordPrefix + Digits;
}

std::string ValuesFile(const std::string& Folder) {
    return Folder + "/" + ValuesFileName;
}

// A missing file is not an error: Exists is false and the text is empty, so a key without a values
// file has no values. Any other failure to open or read throws.
std::string ReadWholeFile(const std::string& FileName, bool& Exists) {
    const TUniqueFd File(open(FileName.c_str(), O_RDONLY | O_CLOEXEC));
    Exists = File.Get() >= 0;
    if (!Exists) {
        if (errno == ENOENT)
            return {};
        ThrowSystemError("Can not read registry file " + FileName);
    }
    std::string Text;
    char Buffer[4096];
    for (;;) {
        const ssize_t Count = read(File.Get(), Buffer, sizeof Buffer);
        if (Count < 0 && errno == EINTR)
            continue;
        if (Count < 0)
            ThrowSystemError("Can not read registry file " + FileName);
        if (Count == 0)
            return Text;
        Text.append(Buffer, static_cast<std::size_t>(Count));
    }
}

// The key's values; none when the file does not exist. A damaged file raises.
std::vector<TRegValue> LoadValues(const std::string& Folder) {
    const std::string FileName = ValuesFile(Folder);
    bool Exists = false;
    std::istringstream Lines(ReadWholeFile(FileName, Exists));
    std::vector<TRegValue> Values;
    std::string Line;
    // Number counts every line, blank and comment lines too, so the message points at the real
    // line of the file.
    for (int Number = 1; std::getline(Lines, Line); ++Number) {
        // A CR left by CRLF line ends is dropped before parsing.
        if (!Line.empty() && Line.back() == '\r')
            Line.pop_back();
        if (Line.empty() || Line.front() == ';')
            continue;
        TRegValue Value;
        if (!ParseValueLine(Line, Value))
            throw ERegistryException("Damaged registry file " + FileName + ", line " + std::to_string(Number));
        Values.push_back(std::move(Value));
    }
    return Values;
}

void WriteAll(int Fd, std::string_view Text) {
    while (!Text.empty()) {
        const ssize_t Written = write(Fd, Text.data(), Text.size());
        if (Written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing is treated as a failure, so the loop cannot spin.
        if (Written <= 0)
            ThrowSystemError("Can not write registry file");
        Text.remove_prefix(static_cast<std::size_t>(Written));
    }
}

// Replaces the values file in one step: a reader sees the old file or the new one, never a torn one.
void SaveValues(const std::string& Folder, const std::vector<TRegValue>& Values) {
    // The whole file is rebuilt from Values, so comment lines added by hand are not kept.
    std::string Text = "; Orvane registry key\n";
    for (const auto& Value : Values)
        Text += ValueLine(Value) + "\n";
    // mkostemp replaces the XXXXXX with a unique suffix in place, which is why TempName is passed
    // by its data; it then names the file for rename and unlink.
    std::string TempName = ValuesFile(Folder) + ".XXXXXX";
    const TUniqueFd Temp(mkostemp(TempName.data(), O_CLOEXEC));
    if (Temp.Get() < 0)
        ThrowSystemError("Can not create registry file in " + Folder);
    try {
        // Restricts the new file to its owner before writing, since the rename carries this mode
        // over to the values file.
        if (fchmod(Temp.Get(), S_IRUSR | S_IWUSR) != 0)
            ThrowSystemError("Can not protect registry file " + TempName);
        WriteAll(Temp.Get(), Text);
        // fsync comes before rename; otherwise a crash could leave the values file's name on a
        // file whose data never reached the disk.
        if (fsync(Temp.Get()) != 0)
            ThrowSystemError("Can not write registry file " + TempName);
        if (rename(TempName.c_str(), ValuesFile(Folder).c_str()) != 0)
            ThrowSystemError("Can not replace registry file " + ValuesFile(Folder));
    } catch (...) {
        // On any failure the partly written temporary file is removed, and the old values file
        // stays in place.
        unlink(TempName.c_str());
        throw;
    }
}

// Serialises writers of one key, across processes, by a lock on the key's folder.
class TKeyLock {
public:
    explicit TKeyLock(const std::string& Folder) : FFolder(open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (FFolder.Get() < 0)
            ThrowSystemError("Can not open registry key " + Folder);
        // Blocks until every other writer of this key, in any process, has released its lock; a
        // signal interrupting the wait just restarts it.
        while (flock(FFolder.Get(), LOCK_EX) != 0) {
            if (errno != EINTR)
                ThrowSystemError("Can not lock registry key " + Folder);
        }
    }
    // Makes the rename itself durable.
    void SyncFolder() const { fsync(FFolder.Get()); }

private:
    TUniqueFd FFolder;
};

// Reading, changing and writing happen under one lock, so two writers setting different values of
// the same key cannot lose each other's change.
void UpdateValue(const std::string& Folder, TRegValue NewValue) {
    const TKeyLock Lock(Folder);
    std::vector<TRegValue> Values = LoadValues(Folder);
    const auto Found = std::find_if(Values.begin(), Values.end(),
                                    [&](const TRegValue& Value) { return SameName(Value.Name, NewValue.Name); });
    if (Found != Values.end()) {
        // An existing value keeps the spelling its name already has, while its type and content
        // are replaced: writing "proxyenable" over "ProxyEnable" stores it under "ProxyEnable".
        NewValue.Name = Found->Name;
        *Found = std::move(NewValue);
    } else {
        Values.push_back(std::move(NewValue));
    }
    SaveValues(Folder, Values);
    Lock.SyncFolder();
}

// The result points into Values and is valid only while that vector lives.
const TRegValue* FindValue(const std::vector<TRegValue>& Values, std::string_view Name) {
    const auto Found =
        std::find_if(Values.begin(), Values.end(), [&](const TRegValue& Value) { return SameName(Value.Name, Name); });
    return Found == Values.end() ? nullptr : &*Found;
}

// ---- key paths ----

// The key path's folder names; false when the path names something that cannot be a key.
bool KeyComponents(std::string_view Key, std::vector<std::string>& Components) {
    // Empty parts are skipped, so leading, trailing or doubled backslashes change nothing:
    // "\Software\\Vendor\" gives Software and Vendor. An empty Key gives no parts, which names the
    // store folder itself.
    std::size_t Start = 0;
    while (Start <= Key.size()) {
        std::size_t End = Key.find('\\', Start);
        if (End == std::string_view::npos)
            End = Key.size();
        const std::string_view Part = Key.substr(Start, End - Start);
        if (!Part.empty()) {
            // A part that would leave the key's folder, collide with the values file, or cannot be
            // one folder name (it holds a slash or NUL) rejects the whole path.
            if (Part == "." || Part == ".." || Part == ValuesFileName ||
                Part.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
                return false;
            Components.emplace_back(Part);
        }
        Start = End + 1;
    }
    return true;
}

bool IsFolder(const std::string& Path) {
    struct stat Info {};
    return stat(Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

// Creates Path and its missing parents, readable by the user only.
bool MakeFolders(const std::string& Path) {
    // The search starts at index 1, so the root slash of an absolute path is not a prefix of its
    // own. Each prefix, /a, then /a/b, then /a/b/c, is created with mode 0700 unless it is already
    // a folder; a prefix that exists as a file fails.
    for (std::size_t Slash = Path.find('/', 1);; Slash = Path.find('/', Slash + 1)) {
        const std::string Prefix = Path.substr(0, Slash);
        if (mkdir(Prefix.c_str(), S_IRWXU) != 0 && !(errno == EEXIST && IsFolder(Prefix)))
            return false;
        if (Slash == std::string::npos)
            return true;
    }
}

} // namespace

// ---- change notification ----

// Watches one key's folder on a thread of its own and sets the event at the first selected change.
class TRegChangeWatch {
public:
    // The thread starts last, after the inotify setup has succeeded; a setup failure throws before
    // any thread exists.
    TRegChangeWatch(const std::string& Folder, std::uint32_t Filter, TEvent& Event)
        : FInotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), FFilter(Filter), FTarget(Event) {
        if (FInotify.Get() < 0)
            throw std::system_error(errno, std::generic_category(), "inotify_init1");
        // Watching the folder, not the file: a replacing rename gives the file a new inode.
        const std::uint32_t Mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE | IN_ATTRIB |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        // IN_ONLYDIR makes the watch fail when the path is not a folder.
        if (inotify_add_watch(FInotify.Get(), Folder.c_str(), Mask) < 0)
            throw std::system_error(errno, std::generic_category(), "inotify_add_watch");
        FThread = std::thread(&TRegChangeWatch::Run, this);
    }
    // Setting FCancel wakes Run, which returns; join waits for it, so once destruction ends the
    // target event is no longer touched.
    ~TRegChangeWatch() {
        FCancel.Set();
        FThread.join();
    }
    TRegChangeWatch(const TRegChangeWatch&) = delete;
    TRegChangeWatch& operator=(const TRegChangeWatch&) = delete;

private:
    // True when a read batch holds a selected change, or the watch cannot go on.
    bool ReadChanges() const {
        // Room for sixteen events, each with the longest name.
        alignas(inotify_event) char Buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        const ssize_t Size = read(FInotify.Get(), Buffer, sizeof Buffer);
        // EAGAIN or EINTR mean there is nothing to read yet, so waiting goes on; any other error
        // ends the watch and is reported as a change.
        if (Size < 0)
            return errno != EAGAIN && errno != EINTR;
        for (ssize_t Pos = 0; Pos < Size;) {
            inotify_event Change{};
            // The header is copied into an aligned object before its fields are read; the name,
            // padded to len bytes, follows it.
            std::memcpy(&Change, Buffer + Pos, sizeof Change);
            const char* Name = Buffer + Pos + sizeof(inotify_event);
            Pos += static_cast<ssize_t>(sizeof(inotify_event) + Change.len);
            if (Selected(Change, Name))
                return true;
        }
        return false;
    }

    // When SaveValues writes, events for the temporary file carry another name and are ignored.
    // The rename then brings IN_MOVED_TO for the values file, which is selected when Filter holds
    // RegNotifyChangeLastSet.
    bool Selected(const inotify_event& Change, const char* Name) const {
        // An overflow, a removed watch, or the folder itself deleted or moved means the watch
        // cannot go on, which counts as a change whatever the filter.
        if (Change.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))
            return true;
        const std::string_view Entry = Change.len ? std::string_view(Name) : std::string_view();
        // Subfolders are subkeys, so creating, deleting or moving one is a name change, selected
        // only with RegNotifyChangeName.
        if (Change.mask & IN_ISDIR)
            return (FFilter & RegNotifyChangeName) &&
                   (Change.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO));
        // Attribute changes of the folder itself (no entry name) or of the values file are
        // security changes; those of other files are ignored.
        if (Change.mask & IN_ATTRIB)
            return (FFilter & RegNotifyChangeSecurity) && (Entry.empty() || Entry == ValuesFileName);
        // A file being created is not complete yet; its close or rename tells when it is.
        return (FFilter & RegNotifyChangeLastSet) && Entry == ValuesFileName &&
               (Change.mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE));
    }

    void Run() noexcept {
        // The second slot polls the cancel event's handle next to the inotify descriptor.
        pollfd Waits[2] = {{FInotify.Get(), POLLIN, 0}, {FCancel.Handle(), POLLIN, 0}};
        for (;;) {
            const int Ready = poll(Waits, 2, -1);
            if (Ready < 0 && errno == EINTR)
                continue;
            // Cancel is checked before any events are read, so when both are ready the cancel
            // wins.
            if (Waits[1].revents & POLLIN)
                return;
            // A watch that cannot go on reports a change, so its owner looks and attaches anew.
            if (Ready < 0 || ReadChanges()) {
                FTarget.Set();
                return;
            }
        }
    }

    TUniqueFd FInotify;
    std::uint32_t FFilter;
    TEvent& FTarget;
    TEvent FCancel;
    std::thread FThread;
};

// ---- the registry object ----

TRegistry::TRegistry(TRootKey RootKey) : FRootKey(RootKey) {}

// Closing ends any watch thread before the object's members go away.
TRegistry::~TRegistry() {
    CloseKey();
}

void TRegistry::SetRootKey(TRootKey RootKey) {
    CloseKey();
    FRootKey = RootKey;
}

bool TRegistry::OpenKeyReadOnly(std::string_view Key) {
    return Open(Key, false, false);
}

bool TRegistry::OpenKey(std::string_view Key, bool CanCreate) {
    return Open(Key, true, CanCreate);
}

// Any open key is closed first, so a failed open leaves no key open and no watch running.
bool TRegistry::Open(std::string_view Key, bool Writable, bool CanCreate) {
    CloseKey();
    std::vector<std::string> Components;
    if (FRootKey != TRootKey::CurrentUser || !KeyComponents(Key, Components))
        return false;
    // The key path maps to nested folders: Software\Vendor becomes StoreFolder()/Software/Vendor.
    std::string Folder = StoreFolder();
    for (const auto& Part : Components)
        Folder += "/" + Part;
    // A missing key is created only when CanCreate is set, with all its missing parents at once.
    if (!IsFolder(Folder) && !(CanCreate && MakeFolders(Folder)))
        return false;
    // access checks the process's real ids on the folder. Reading needs read and search rights;
    // writing also needs write rights, so a key that cannot be written fails OpenKey rather than
    // the first write.
    if (access(Folder.c_str(), Writable ? (R_OK | W_OK | X_OK) : (R_OK | X_OK)) != 0)
        return false;
    FKeyFolder = Folder;
    FWritable = Writable;
    return true;
}

void TRegistry::CloseKey() {
    // Resetting the watch joins its thread, so the event is not touched after CloseKey returns.
    FWatch.reset();
    FKeyFolder.clear();
    FWritable = false;
}

bool TRegistry::ValueExists(std::string_view Name) const {
    // The values file is read anew each time, so a damaged file raises ERegistryException here
    // too.
    return KeyIsOpen() && FindValue(LoadValues(FKeyFolder), Name) != nullptr;
}

std::string TRegistry::ReadString(std::string_view Name) const {
    if (!KeyIsOpen())
        throw ERegistryException("No registry key is open");
    const std::vector<TRegValue> Values = LoadValues(FKeyFolder);
    const TRegValue* Value = FindValue(Values, Name);
    if (!Value)
        return {};
    if (Value->Type != TValueType::String)
        throw ERegistryException("Registry value \"" + std::string(Name) + "\" is not a string");
    return Value->Text;
}

std::int32_t TRegistry::ReadInteger(std::string_view Name) const {
    if (!KeyIsOpen())
        throw ERegistryException("No registry key is open");
    const std::vector<TRegValue> Values = LoadValues(FKeyFolder);
    const TRegValue* Value = FindValue(Values, Name);
    if (!Value)
        throw ERegistryException("Registry value \"" + std::string(Name) + "\" not found");
    if (Value->Type != TValueType::Dword)
        throw ERegistryException("Registry value \"" + std::string(Name) + "\" is not an integer");
    // The stored 32 bits are read back as signed: ffffffff gives -1.
    return static_cast<std::int32_t>(Value->Dword);
}

void TRegistry::CheckWritable() const {
    if (!KeyIsOpen())
        throw ERegistryException("No registry key is open");
    if (!FWritable)
        throw ERegistryException("Registry key is open for reading only");
}

void TRegistry::WriteString(std::string_view Name, std::string_view Value) {
    CheckWritable();
    // Each write reloads and rewrites the whole key under its lock; writing an existing name of
    // the other type replaces that value.
    UpdateValue(FKeyFolder, TRegValue{std::string(Name), TValueType::String, std::string(Value), 0});
}

void TRegistry::WriteInteger(std::string_view Name, std::int32_t Value) {
    CheckWritable();
    UpdateValue(FKeyFolder, TRegValue{std::string(Name), TValueType::Dword, {}, static_cast<std::uint32_t>(Value)});
}

bool TRegistry::NotifyChange(TEvent& Event, bool WatchSubtree, std::uint32_t Filter) {
    if (!KeyIsOpen() || WatchSubtree)
        return false;
    // An earlier watch is ended first, so if the new one fails, none is left.
    FWatch.reset();
    try {
        FWatch = std::make_unique<TRegChangeWatch>(FKeyFolder, Filter, Event);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::string TRegistry::StoreFolder() {
    return UserConfigHome() + "/Orvane/registry";
}
