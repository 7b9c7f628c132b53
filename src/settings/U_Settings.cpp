/*
 * Reads, compares and writes the host settings against one in-memory settings file object. Load
 * pulls each scalar and then each group's section from that object. IsChanged reads the same keys
 * with the same defaults as Load and compares them with memory. Save writes only when IsChanged
 * finds a difference, limited to the requested groups, and then flushes the object with
 * UpdateFile; if anything throws, it restores the object's previous contents. Both listener groups
 * are TDaemonSettings that differ only in section and default port, while the trusted domains
 * travel as the domain list's delimited text.
 */
#include "settings/U_Settings.h"

#include <utility>

#include "logging/U_LogFile.h"
#include "systools/IniFile.h"
#include "systools/OvSysTools.h"

namespace {

// The common group is loaded and saved under the "Server" section, so its Domains key sits beside
// DevMode, IdleTime and ProxyMonitor.
constexpr std::string_view SectionServer = "Server";
constexpr std::string_view SectionHttp = "Server_HTTP";
constexpr std::string_view SectionHttps = "Server_HTTPS";
constexpr std::string_view SectionLog = "Log";
constexpr std::string_view KeyDevMode = "DevMode";
constexpr std::string_view KeyIdleTime = "IdleTime";
constexpr std::string_view KeyFileName = "FileName";
constexpr std::string_view KeyProxyMonitor = "ProxyMonitor";
constexpr std::string_view KeyDomains = "Domains";
constexpr std::string_view KeyPort = "Port";

// Both quote kinds count, since the reader drops a matching pair of either kind.
bool IsIniQuote(char C) {
    return C == '"' || C == '\'';
}

// The reader trims blanks around a value and drops one pair of matching quotes around it; a value that
// either would change gets one more pair of quotes, so that every text reads back as written.
void WriteText(TIniFile& Ini, std::string_view Section, std::string_view Key, std::string_view Value) {
    // Example: " a" is padded and is written as "\" a\"", which reads back as " a"; "'x'" is
    // written as "\"'x'\"" and reads back as 'x'; "\"a" has no matching pair and is written as it
    // is.
    const bool Padded = !Value.empty() && (Value.front() == ' ' || Value.front() == '\t' || Value.back() == ' ' ||
                                           Value.back() == '\t');
    const bool Quoted = Value.size() >= 2 && IsIniQuote(Value.front()) && Value.back() == Value.front();
    if (Padded || Quoted)
        Ini.WriteString(Section, Key, "\"" + std::string(Value) + "\"");
    else
        Ini.WriteString(Section, Key, Value);
}

} // namespace

// Setting both means IsNotDefault is false right after SetDefaults, and Load falls back to this
// port when the key is absent.
void TDaemonSettings::SetDefault(int APort) {
    FDefaultPort.store(APort);
    FPort.store(APort);
}

void TDaemonSettings::Load(const TIniFile& Ini, std::string_view Section) {
    // The fallback is the default port, so SetDefault must have run before Load; the THostSettings
    // constructor does this through SetDefaults.
    SetPort(Ini.ReadInteger(Section, KeyPort, DefaultPort()));
}

void TDaemonSettings::Save(TIniFile& Ini, std::string_view Section) const {
    Ini.WriteInteger(Section, KeyPort, Port());
}

std::string TDaemonSettings::AsText() const {
    return "Port: " + std::to_string(Port());
}

bool TDaemonSettings::IsChanged(const TIniFile& Ini, std::string_view Section) const {
    // Uses the same fallback as Load, so an absent key counts as unchanged while the port still
    // equals its default.
    return Ini.ReadInteger(Section, KeyPort, DefaultPort()) != Port();
}

std::string TCommonSettings::Domains() const {
    return FDomainList.DelimitedText();
}

void TCommonSettings::SetDomains(std::string_view AValue) {
    // Whether the entries were replaced is not used here; a text equal to the current one leaves
    // the entries and origins as they are.
    FDomainList.AssignDelimitedText(AValue);
}

void TCommonSettings::Load(const TIniFile& Ini, std::string_view Section) {
    // An absent key yields FDefaultDomains, the same fallback IsChanged uses.
    SetDomains(Ini.ReadString(Section, KeyDomains, FDefaultDomains));
}

void TCommonSettings::Save(TIniFile& Ini, std::string_view Section) const {
    // Domains may start and end with quotes, as JoinDelimitedText gives "\"\"" for a single empty
    // entry; WriteText then adds an outer pair so that the quotes survive the reader.
    WriteText(Ini, Section, KeyDomains, Domains());
}

std::string TCommonSettings::AsText() const {
    return "Domains: " + Domains();
}

bool TCommonSettings::IsChanged(const TIniFile& Ini, std::string_view Section) const {
    // The comparison is on exact text, so a stored value that differs only in blanks or quoting
    // counts as changed even when it splits into the same entries.
    return Ini.ReadString(Section, KeyDomains, FDefaultDomains) != Domains();
}

THostSettings::THostSettings() : THostSettings(GetIniFileName()) {}

THostSettings::THostSettings(const std::string& IniFileName)
    : FIniFileName(IniFileName), FIni(std::make_unique<TIniFile>(IniFileName)) {
    // The defaults must be in place before any Load, because Load falls back to the default ports
    // and idle time.
    SetDefaults();
}

THostSettings::~THostSettings() = default;

void THostSettings::Load() {
    // Scalars come first, then the groups; each listener group falls back to the port SetDefaults
    // gave it.
    FDevMode.store(FIni->ReadBool(SectionServer, KeyDevMode, false));
    SetIdleTime(FIni->ReadInteger(SectionServer, KeyIdleTime, DefaultIdleTime));
    SetLogFileName(FIni->ReadString(SectionLog, KeyFileName, ""));
    SetProxyMonitor(FIni->ReadBool(SectionServer, KeyProxyMonitor, true));
    FServer_RPC.Load(*FIni, SectionHttp);
    FServer_SSL.Load(*FIni, SectionHttps);
    FServer.Load(*FIni, SectionServer);
}

void THostSettings::Save(TSettingsParts Parts) {
    // IsChanged checks every group, so a change outside Parts still lets the listed groups be
    // written and the file be replaced.
    if (!IsChanged())
        return;
    // The file object is the reference for IsChanged: a failed write must not leave it claiming values
    // that never reached the disk, or the next save would find nothing to do.
    TIniFile Before = *FIni;
    try {
        if (Parts.Covers(spHost)) {
            FIni->WriteInteger(SectionServer, KeyIdleTime, IdleTime());
            WriteText(*FIni, SectionLog, KeyFileName, LogFileName());
            FIni->WriteBool(SectionServer, KeyProxyMonitor, ProxyMonitor());
        }
        if (Parts.Covers(spHTTP))
            FServer_RPC.Save(*FIni, SectionHttp);
        if (Parts.Covers(spHTTPS))
            FServer_SSL.Save(*FIni, SectionHttps);
        if (Parts.Covers(spCommon))
            FServer.Save(*FIni, SectionServer);
        // The disk write happens here; a throw from it is caught below as well, so the object is
        // restored.
        FIni->UpdateFile();
    } catch (...) {
        *FIni = std::move(Before);
        // Memory keeps the new values and the file object keeps the old ones, so the next
        // IsChanged still reports the difference.
        throw;
    }
}

bool THostSettings::IsChanged() const {
    // Each default matches the one Load uses, so a key missing from the file equals an in-memory
    // default.
    return FIni->ReadBool(SectionServer, KeyDevMode, false) != DevMode() ||
           FIni->ReadInteger(SectionServer, KeyIdleTime, DefaultIdleTime) != IdleTime() ||
           FIni->ReadString(SectionLog, KeyFileName, "") != LogFileName() ||
           FIni->ReadBool(SectionServer, KeyProxyMonitor, true) != ProxyMonitor() ||
           FServer_RPC.IsChanged(*FIni, SectionHttp) || FServer_SSL.IsChanged(*FIni, SectionHttps) ||
           FServer.IsChanged(*FIni, SectionServer);
}

bool THostSettings::IsNotDefault() const {
    // DevMode, the log file name and the domains never count here; TCommonSettings::IsNotDefault
    // is always false.
    return IdleTime() != DefaultIdleTime || !ProxyMonitor() || FServer_RPC.IsNotDefault() ||
           FServer_SSL.IsNotDefault() || FServer.IsNotDefault();
}

// The domain list is not touched, and each listener gets both its default port and its current
// port.
void THostSettings::SetDefaults() {
    FDevMode.store(false);
    SetIdleTime(DefaultIdleTime);
    SetLogFileName({});
    SetProxyMonitor(true);
    FServer_RPC.SetDefault(DefaultHttpPort);
    FServer_SSL.SetDefault(DefaultHttpsPort);
}

std::string THostSettings::SettingsText() const {
    // Lines are joined with CR LF, and the host scalars follow the three group lines.
    std::string Text = "HTTP " + FServer_RPC.AsText() + "\r\nHTTPS " + FServer_SSL.AsText() + "\r\n" +
                       FServer.AsText() + "\r\nIdle time: " + std::to_string(IdleTime()) +
                       " сек.\r\nProxy Monitor: " + (ProxyMonitor() ? "True" : "False");
    // The log file line appears only when a name is set.
    if (const std::string FileName = LogFileName(); !FileName.empty())
        Text += "\r\nLog File Name: " + FileName;
    if (DevMode())
        Text += "\r\nDeveloper mode ON!";
    return Text;
}

void THostSettings::LogSettings() const {
    HostLog(this, "Current settings", lkInfo, SettingsText());
}

std::string THostSettings::LogFileName() const {
    // A std::string cannot be atomic, so reads and writes share this mutex, and the getter returns
    // a copy taken under the lock.
    std::lock_guard Guard(FLogFileNameLock);
    return FLogFileName;
}

void THostSettings::SetLogFileName(std::string Value) {
    std::lock_guard Guard(FLogFileNameLock);
    FLogFileName = std::move(Value);
}
