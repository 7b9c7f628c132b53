#pragma once

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "logging/ICTracer.h"
#include "logging/OvThreads.h"
#include "platform/ObjectInfo.h"
#include "systools/VarRec.h"

// The kind of a trace record; its text is the name without "tt".
enum TOvLogerTraceType : int {
    ttStartExecFunction = 0,
    ttEndExecFunction = 1,
    ttMessage = 2,
    ttError = 3,
    ttSetProperty = 4,
    ttGetProperty = 5,
    ttCreate = 6,
    ttDestroy = 7,
};

class EOvPluginLoger : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The host's tracer: the base version header plus the machine's name and operating system.
class TPluginICTracer : public TICTracer {
public:
    using TICTracer::TICTracer;
    void GetVersionInfo(std::string& Text) override;
};

using TTraceNames = std::vector<std::string>;
using TTraceValues = std::vector<TVarRec>;

// Front end of tracing: owns a direct-mode tracer whose file name comes from the ini file's "Log"/"FileName",
// read once on first use with its variables expanded then, and turns "who did what, with which parameters"
// into one framed trace record.
class TOvPluginLogerBase : public TOvThreadSafetyClass {
public:
    static constexpr std::string_view ObjectInfoName = "ObjectInfo";
    static constexpr std::string_view ThreadIDName = "ThreadID";
    static constexpr std::string_view SettingsFolder = "%AppData%/Orvane/OrvanePlugin";

    // Configured from the program's ini file.
    TOvPluginLogerBase();
    // Configured from the given ini file.
    explicit TOvPluginLogerBase(std::string IniFileName);
    ~TOvPluginLogerBase() override;

    // True once the configuration is read and the tracer is on; the first call reads the configuration.
    virtual bool GetActive();
    bool Active() { return GetActive(); }
    std::string FileName();
    // Applies a non-empty name, expanded, while the tracer is off.
    void SetFileName(const std::string& Name);

    void Message(TLogSender Sender, std::string_view Msg, const TTraceNames& Names = {},
                 const TTraceValues& Values = {});
    void Error(TLogSender Sender, std::string_view Msg, const TTraceNames& Names = {}, const TTraceValues& Values = {});
    virtual void Trace(TLogSender Sender, TOvLogerTraceType TraceType, std::string_view Msg, const TTraceNames& Names,
                       const TTraceValues& Values);
    virtual void LoadConfig();

    const std::string& GetIniFileName() const { return FIniFileName; }
    static std::string GetSectionName() { return "Log"; }
    static std::string GetKeyName() { return "FileName"; }
    // The configured log file name, or empty when the ini file is missing, unreadable or names none.
    std::string GetLogFileName() const;

    TICTracer& Tracer() { return *FTracer; }

    // "Class(0xADDR)", or empty for none.
    static std::string GetObjectInfo(TLogSender Obj);
    // "Object=\"Class(0xADDR)\"", or empty for none.
    static std::string GetObjectText(TLogSender Obj);
    static std::string FormatParams(const TTraceNames& Names, const TTraceValues& Values);
    static std::string FormatValue(const TVarRec& Value);
    static std::string TraceTypeToString(TOvLogerTraceType TraceType);

private:
    static std::unique_ptr<TICTracer> CreateTracer();

    std::string FIniFileName;
    std::unique_ptr<TICTracer> FTracer;
    std::atomic<bool> FLoaded{false};
};
