#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "logging/OvLoger.h"

// The logger core extended for tracing: the traced program's identity, a version header at the start of every
// new log file, the building blocks of framed records, atomic record writes, and a fallback error log.
class TICTracer : public TOvLoger {
public:
    static constexpr std::string_view VersionInfoName = "VersionInfo";
    static constexpr std::string_view TraceIDName = "TraceID";
    static constexpr std::string_view DataIDName = "DataID";
    static constexpr std::string_view FieldSeparator = ": ";
    static constexpr std::string_view LineEnd = "\r\n";

    TICTracer(std::string LogType, std::string ID);
    ~TICTracer() override;

    // "[yyyy.mm.dd hh:nn:ss:zzz]"
    static std::string FormatTimeStamp(TDateTime Time);
    // Name + ": " + Value; a value holding CR LF becomes Name + ":#" + indent width + "\" + byte count + CR LF
    // followed by the value with Indent before each of its lines.
    static std::string FormatField(std::string_view Name, std::string_view Value, std::string_view Indent);

    // Writes one record under the lock: Header (ending in its own line break), then Data and CR LF when Data is
    // not empty. Does nothing while the tracer is inactive.
    void WriteRecord(std::string_view Header, std::string_view Data);

    virtual void WriteFileHeader(TOvLoger& Sender, TPrivateFile& Stream);
    virtual void GetVersionInfo(std::string& Text);
    // Appends one line about E to the fallback error log; never fails.
    void WriteErrorLog(TOvLoger& Sender, const std::exception& E);
    // The fallback error log of this tracer class: %Temp%/Orvane/<class name>/Error.log, expanded.
    std::string ErrorLogFileName() const;

    const std::string& LogType() const { return FLogType; }
    const std::string& ID() const { return FID; }
    const std::string& FullName() const { return FFullName; }
    const std::string& Version() const { return FVersion; }
    const std::string& BuildTime() const { return FBuildTime; }

private:
    std::string FLogType;
    std::string FID;
    std::string FFullName;
    std::string FVersion;
    std::string FBuildTime;
};
