/*
 * Extends the file logger with the traced program's identity, version headers and a fallback error
 * log. The constructor captures the module's full name, version and build time, then points the
 * logger's OnNewFile hook at WriteFileHeader and its OnError hook at WriteErrorLog. Callers build
 * a record from FormatTimeStamp and FormatField pieces and hand it to WriteRecord, which appends
 * it to the logger's buffer in one locked step.
 */
#include "logging/ICTracer.h"

#include <filesystem>

#include "platform/ObjectInfo.h"
#include "systools/OvSysTools.h"
#include "systools/SysInfo.h"

namespace {

// A modified time of 0 counts as unknown and gives an empty build time rather than a formatted
// zero date.
std::string FormatBuildTime(const std::string& FileName) {
    const TDateTime modified = FileModifiedTime(FileName);
    return modified == 0 ? std::string() : FormatDateTime("yyyy.mm.dd hh:nn:ss", modified);
}

} // namespace

// FVersion and FBuildTime read FFullName, which works only because FFullName is declared before
// them in the class and is therefore initialised first.
TICTracer::TICTracer(std::string LogType, std::string ID)
    : FLogType(std::move(LogType)), FID(std::move(ID)), FFullName(LibFullName()), FVersion(GetFileVersion(FFullName)),
      FBuildTime(FormatBuildTime(FFullName)) {
    OnNewFile = [this](TOvLoger& Sender, TPrivateFile& Stream) { WriteFileHeader(Sender, Stream); };
    OnError = [this](TOvLoger& Sender, const std::exception& E) { WriteErrorLog(Sender, E); };
}

TICTracer::~TICTracer() {
    // The writer thread calls this object's hooks, so it must end before this part of the object goes.
    SetActive(false);
}

std::string TICTracer::FormatTimeStamp(TDateTime Time) {
    return "[" + FormatDateTime("yyyy.mm.dd hh:nn:ss:zzz", Time) + "]";
}

// A one-line value gives "Result: 42". A value containing CR LF gives Name + ":#" + indent width +
// "\" + byte count of the indented block + CR LF + block, so a reader can skip exactly that many
// bytes.
std::string TICTracer::FormatField(std::string_view Name, std::string_view Value, std::string_view Indent) {
    std::string result(Name);
    if (Value.find(LineEnd) == std::string_view::npos) {
        return result.append(FieldSeparator).append(Value);
    }
    const std::string block = IndentLines(Value, Indent, LineEnd);
    return result.append(":#")
        .append(std::to_string(Indent.size()))
        .append("\\")
        .append(std::to_string(block.size()))
        .append(LineEnd)
        .append(block);
}

// Active is checked before taking the lock to keep inactive tracing cheap. The lock keeps header
// and data contiguous when several threads write. In direct mode the caller's thread writes the
// file at once.
void TICTracer::WriteRecord(std::string_view Header, std::string_view Data) {
    if (!Active()) {
        return;
    }
    TOvLockGuard guard(*this);
    WriteBuffer(Header);
    if (!Data.empty()) {
        WriteBuffer(Data);
        WriteBuffer(LineEnd);
    }
    if (Direct()) {
        Writer().Flush();
    }
}

void TICTracer::GetVersionInfo(std::string& Text) {
    Text.assign(FLogType).append(":").append(LineEnd);
    Text.append("  LogType:      ").append(FLogType).append(LineEnd);
    Text.append("  Full name:    ").append(FFullName).append(LineEnd);
    Text.append("  Version:      ").append(FVersion).append(LineEnd);
    Text.append("  Build time:   ").append(FBuildTime).append(LineEnd);
    Text.append("  ID:           ").append(FID).append(LineEnd);
}

// The header line carries the block's byte count, for example "[...]VersionInfo\123" + CR LF,
// followed by exactly those bytes. A derived GetVersionInfo is counted correctly because the count
// is taken after it runs.
void TICTracer::WriteFileHeader(TOvLoger&, TPrivateFile& Stream) {
    // The program's texts are UTF-8 already, so the block is the same with or without the UTF8 setting.
    std::string block;
    GetVersionInfo(block);
    std::string line = FormatTimeStamp(Now());
    line.append(VersionInfoName).append("\\").append(std::to_string(block.size())).append(LineEnd);
    Stream.Write(line);
    Stream.Write(block);
}

std::string TICTracer::ErrorLogFileName() const {
    // typeid(*this) gives the dynamic type, so each derived tracer class gets its own folder.
    return ExpandConfigVars("%Temp%/Orvane/" + ShortTypeName(typeid(*this)) + "/Error.log");
}

void TICTracer::WriteErrorLog(TOvLoger&, const std::exception& E) {
    try {
        const std::string path = ErrorLogFileName();
        // Without a private temporary folder %Temp% stays unexpanded; never write relative to the working folder.
        if (!std::filesystem::path(path).is_absolute()) {
            return;
        }
        std::error_code error;
        // The error_code overload reports failure instead of throwing.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
        if (error) {
            return;
        }
        // The line names the log file the writer was using when the write failed.
        AppendLineToFile(path, FormatTimeStamp(Now()) + "->Error write to file \"" + GetCurrentFileName() +
                                   "\" : " + E.what());
    } catch (...) {
        // A failing error log has nowhere left to report to.
    }
}
