#pragma once

#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "settings/U_DomainList.h"
#include "systools/StringList.h"

class TIniFile;

inline constexpr int DefaultIdleTime = 300;
inline constexpr int DefaultHttpPort = 11754;
inline constexpr int DefaultHttpsPort = 11755;

// One group of settings stored in one section of the settings file.
class TBasicSettings {
public:
    virtual ~TBasicSettings() = default;

    virtual void Load(const TIniFile& Ini, std::string_view Section) = 0;
    virtual void Save(TIniFile& Ini, std::string_view Section) const = 0;
    // One line of the values, for the settings log record.
    virtual std::string AsText() const = 0;
    // True when the stored value (read with the same default as Load) differs from the value in memory.
    virtual bool IsChanged(const TIniFile& Ini, std::string_view Section) const = 0;
    virtual bool IsNotDefault() const = 0;
};

// A listener's settings: its TCP port. The port is read by the listener threads, so it is atomic.
class TDaemonSettings final : public TBasicSettings {
public:
    int Port() const { return FPort.load(); }
    void SetPort(int APort) { FPort.store(APort); }
    int DefaultPort() const { return FDefaultPort.load(); }
    // Sets both the default and the port.
    void SetDefault(int APort);
    bool IsNotDefaultPort(int APort) const { return APort != DefaultPort(); }

    void Load(const TIniFile& Ini, std::string_view Section) override;
    void Save(TIniFile& Ini, std::string_view Section) const override;
    std::string AsText() const override;
    bool IsChanged(const TIniFile& Ini, std::string_view Section) const override;
    bool IsNotDefault() const override { return Port() != DefaultPort(); }

private:
    std::atomic<int> FPort{0};
    std::atomic<int> FDefaultPort{0};
};

// The common settings: the trusted domains.
class TCommonSettings final : public TBasicSettings {
public:
    TDomainListPlus& DomainList() { return FDomainList; }
    const TDomainListPlus& DomainList() const { return FDomainList; }

    // The domain entries joined by ";".
    std::string Domains() const;
    // Replaces the entries and rebuilds the origins when AValue differs from Domains().
    void SetDomains(std::string_view AValue);

    void Load(const TIniFile& Ini, std::string_view Section) override;
    void Save(TIniFile& Ini, std::string_view Section) const override;
    std::string AsText() const override;
    bool IsChanged(const TIniFile& Ini, std::string_view Section) const override;
    bool IsNotDefault() const override { return false; }

private:
    TDomainListPlus FDomainList;
    std::string FDefaultDomains;
};

// The groups a save may be limited to.
enum TSettingsPart : int { spCommon = 0, spHTTP = 1, spHTTPS = 2, spHost = 3 };

// A set of TSettingsPart (bit values 1, 2, 4, 8); the empty set means every group.
class TSettingsParts {
public:
    constexpr TSettingsParts() = default;
    constexpr TSettingsParts(std::initializer_list<TSettingsPart> Parts) {
        for (TSettingsPart Part : Parts)
            FBits |= 1u << Part;
    }
    constexpr bool Contains(TSettingsPart Part) const { return (FBits & (1u << Part)) != 0; }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr unsigned Bits() const { return FBits; }
    // True when a save limited to this set writes Part: it is in the set, or the set is empty.
    constexpr bool Covers(TSettingsPart Part) const { return IsEmpty() || Contains(Part); }

private:
    unsigned FBits = 0;
};

// All settings of the host and their settings file. Created, loaded, changed and saved on the UI thread;
// the values that connection and listener threads read (ports, domains, the scalars) are safe to read
// from any thread. The file itself is only touched by Load, Save and IsChanged, on the UI thread.
class THostSettings {
public:
    // The settings file of the program (GetIniFileName).
    THostSettings();
    // The given settings file. Its contents are read now; a missing file reads as empty. Defaults are set;
    // nothing is loaded.
    explicit THostSettings(const std::string& IniFileName);
    ~THostSettings();
    THostSettings(const THostSettings&) = delete;
    THostSettings& operator=(const THostSettings&) = delete;

    const std::string& IniFileName() const { return FIniFileName; }

    void Load();
    // Writes the given groups and replaces the settings file, unless nothing differs from the file.
    // Throws std::exception when the folder or the file cannot be written; the values in memory stay.
    void Save(TSettingsParts Parts = {});
    bool IsChanged() const;
    bool IsNotDefault() const;
    // Defaults in memory only; the domains and nothing in the file are touched.
    void SetDefaults();
    // Writes the "Current settings" record to the host log.
    void LogSettings() const;
    // The data of that record.
    std::string SettingsText() const;

    bool DevMode() const { return FDevMode.load(); }
    int IdleTime() const { return FIdleTime.load(); }
    void SetIdleTime(int Value) { FIdleTime.store(Value); }
    std::string LogFileName() const;
    void SetLogFileName(std::string Value);
    bool ProxyMonitor() const { return FProxyMonitor.load(); }
    void SetProxyMonitor(bool Value) { FProxyMonitor.store(Value); }

    TDaemonSettings& Server_RPC() { return FServer_RPC; }
    const TDaemonSettings& Server_RPC() const { return FServer_RPC; }
    TDaemonSettings& Server_SSL() { return FServer_SSL; }
    const TDaemonSettings& Server_SSL() const { return FServer_SSL; }
    TCommonSettings& Server() { return FServer; }
    const TCommonSettings& Server() const { return FServer; }

private:
    std::string FIniFileName;
    std::unique_ptr<TIniFile> FIni;
    std::atomic<bool> FDevMode{false};
    std::atomic<int> FIdleTime{0};
    mutable std::mutex FLogFileNameLock;
    std::string FLogFileName;
    std::atomic<bool> FProxyMonitor{true};
    TDaemonSettings FServer_RPC;
    TDaemonSettings FServer_SSL;
    TCommonSettings FServer;
};
