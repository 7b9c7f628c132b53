/*
 * Front end for plugin tracing built on a TPluginICTracer. On the first Active check it reads the
 * log file name from an ini file once and, if a name is found, activates a direct-mode tracer that
 * writes each record on the calling thread. Trace turns each call into a header line of bracketed
 * fields, ending with the byte count of an optional field block, and passes both to WriteRecord.
 */
#include "logging/OvPluginLogerBase.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "platform/ProcessInfo.h"
#include "platform/ThreadId.h"
#include "systools/OvSysTools.h"
#include "systools/SysInfo.h"

namespace {

constexpr std::string_view LineEnd = TICTracer::LineEnd;
constexpr std::string_view Separator = TICTracer::FieldSeparator;

// Zero-pads to at least MinDigits uppercase hex digits, so 0x1A with 4 gives "001A"; 32 chars hold
// any 64-bit value.
std::string UpperHex(std::uint64_t Value, int MinDigits) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%0*" PRIX64, MinDigits, Value);
    return text.data();
}

std::string BracketField(std::string_view Name, std::string_view Value) {
    std::string field("[");
    return field.append(Name).append(Separator).append(Value).append("]");
}

// Message and Error use only the type name, Create and Destroy add the sender's class name, and
// the other types add Msg. For example, ttGetProperty with Msg "Count" gives "GetProperty Count".
std::string DataIdText(TOvLogerTraceType TraceType, TLogSender Sender, std::string_view Msg) {
    std::string text = TOvPluginLogerBase::TraceTypeToString(TraceType);
    switch (TraceType) {
    case ttMessage:
    case ttError:
        return text;
    case ttCreate:
    case ttDestroy:
        return text.append(" ").append(Sender.ClassName());
    default:
        return text.append(" ").append(Msg);
    }
}

// Only the first entry of Values becomes the Result or Value field; Message and Error use Msg as
// their value instead.
std::string FieldsOf(TOvLogerTraceType TraceType, std::string_view Msg, const TTraceNames& Names,
                     const TTraceValues& Values) {
    std::string fields;
    const auto addValueField = [&](std::string_view Name, std::string_view Value) {
        fields.append(TICTracer::FormatField(Name, Value, {})).append(LineEnd);
    };
    if ((TraceType == ttEndExecFunction || TraceType == ttGetProperty) && !Values.empty()) {
        addValueField("Result", TOvPluginLogerBase::FormatValue(Values.front()));
    } else if (TraceType == ttSetProperty && !Values.empty()) {
        addValueField("Value", TOvPluginLogerBase::FormatValue(Values.front()));
    } else if ((TraceType == ttMessage || TraceType == ttError) && !Msg.empty()) {
        addValueField("Value", Msg);
    }
    const bool withParams =
        TraceType == ttStartExecFunction || TraceType == ttMessage || TraceType == ttError || TraceType == ttCreate;
    if (withParams) {
        // The parameters always end in CR LF, so they always take the multi-line form.
        const std::string params = TOvPluginLogerBase::FormatParams(Names, Values);
        if (!params.empty()) {
            fields.append(TICTracer::FormatField("Params", params, " "));
        }
    }
    return fields;
}

} // namespace

// These lines fall inside the version block, so the byte count in the file header includes them.
void TPluginICTracer::GetVersionInfo(std::string& Text) {
    TICTracer::GetVersionInfo(Text);
    Text.append("  Host Name:    ").append(MachineName()).append(LineEnd);
    Text.append("  OS Version:   ").append(OSVersionText()).append(LineEnd);
}

TOvPluginLogerBase::TOvPluginLogerBase() : TOvPluginLogerBase(::GetIniFileName()) {}

// During construction the virtual call to CreateTracer resolves to this class's version. Direct
// mode writes each record on the caller's thread, and any write failure stores its message and
// switches tracing off.
TOvPluginLogerBase::TOvPluginLogerBase(std::string IniFileName)
    : FIniFileName(std::move(IniFileName)), FTracer(CreateTracer()) {
    FTracer->SetErrorMode(1);
    FTracer->SetDirect(true);
    FTracer->SetDisableOnError(true);
}

TOvPluginLogerBase::~TOvPluginLogerBase() = default;

std::unique_ptr<TICTracer> TOvPluginLogerBase::CreateTracer() {
    // The tracer ID is the program's load address written in decimal.
    return std::make_unique<TPluginICTracer>("OrvanePluginTracer", std::to_string(ProgramLoadAddress()));
}

// After loading, the result follows the tracer, so a tracer switched off by a write error reports
// inactive.
bool TOvPluginLogerBase::GetActive() {
    if (!FLoaded.load(std::memory_order_acquire)) {
        LoadConfig();
    }
    return FLoaded.load(std::memory_order_acquire) && FTracer->Active();
}

std::string TOvPluginLogerBase::FileName() {
    return FTracer->FileName();
}

// An empty name is ignored, and so is any name while the tracer is active, so a running tracer
// never changes files.
void TOvPluginLogerBase::SetFileName(const std::string& Name) {
    if (!Name.empty() && !FTracer->Active()) {
        FTracer->SetFileName(ExpandConfigVars(Name));
    }
}

void TOvPluginLogerBase::Message(TLogSender Sender, std::string_view Msg, const TTraceNames& Names,
                                 const TTraceValues& Values) {
    if (Active()) {
        Trace(Sender, ttMessage, Msg, Names, Values);
    }
}

void TOvPluginLogerBase::Error(TLogSender Sender, std::string_view Msg, const TTraceNames& Names,
                               const TTraceValues& Values) {
    if (Active()) {
        Trace(Sender, ttError, Msg, Names, Values);
    }
}

// The lock and the second check let only one thread load. TMarkLoaded sets FLoaded on every exit,
// including early returns and exceptions. A missing name therefore leaves tracing off for the rest
// of the run.
void TOvPluginLogerBase::LoadConfig() {
    TOvLockGuard guard(*this);
    if (FLoaded) {
        return;
    }
    // Read at most once per run, even when reading fails.
    struct TMarkLoaded {
        std::atomic<bool>& Loaded;
        ~TMarkLoaded() { Loaded.store(true, std::memory_order_release); }
    } markLoaded{FLoaded};

    if (FTracer->Active()) {
        return;
    }
    const std::string name = GetLogFileName();
    if (!name.empty()) {
        SetFileName(name);
        FTracer->SetActive(true);
    }
}

// An empty ini path or a missing ini file gives no name. The error_code overload of exists does
// not throw.
std::string TOvPluginLogerBase::GetLogFileName() const {
    std::error_code error;
    if (FIniFileName.empty() || !std::filesystem::exists(FIniFileName, error)) {
        return {};
    }
    return ReadIniString(FIniFileName, GetSectionName(), GetKeyName(), "");
}

// Gives "ClassName(0x....)" with at least four hex digits, or an empty string when there is no
// object.
std::string TOvPluginLogerBase::GetObjectInfo(TLogSender Obj) {
    if (Obj.IsNone()) {
        return {};
    }
    const auto address = reinterpret_cast<std::uintptr_t>(Obj.Address());
    return Obj.ClassName() + "(0x" + UpperHex(address, 4) + ")";
}

std::string TOvPluginLogerBase::GetObjectText(TLogSender Obj) {
    if (Obj.IsNone()) {
        return {};
    }
    return "Object=\"" + GetObjectInfo(Obj) + "\"";
}

// Pads the shorter list. Names {"A"} with two values give "A: ..." and then "Param2: ...", and a
// missing value gives an empty one. Multi-line values are indented by one space.
std::string TOvPluginLogerBase::FormatParams(const TTraceNames& Names, const TTraceValues& Values) {
    std::string result;
    const std::size_t count = std::max(Names.size(), Values.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = i < Names.size() ? Names[i] : "Param" + std::to_string(i + 1);
        const std::string value = i < Values.size() ? FormatValue(Values[i]) : std::string();
        result.append(TICTracer::FormatField(name, value, " ")).append(LineEnd);
    }
    return result;
}

// Pointers get at least eight hex digits; objects use their Object="..." text.
std::string TOvPluginLogerBase::FormatValue(const TVarRec& Value) {
    switch (Value.Kind()) {
    case vtPointer:
        return "Pointer(" + UpperHex(Value.AsUInt64(), 8) + ")";
    case vtObject:
        return GetObjectText(Value.AsObject());
    default:
        return VarRecToString(Value);
    }
}

// Indexes the table by the enum's numeric value; any value outside the eight entries throws
// EOvPluginLoger.
std::string TOvPluginLogerBase::TraceTypeToString(TOvLogerTraceType TraceType) {
    static constexpr std::array<std::string_view, 8> names = {
        "StartExecFunction", "EndExecFunction", "Message", "Error", "SetProperty", "GetProperty", "Create", "Destroy"};
    const int index = static_cast<int>(TraceType);
    if (index < 0 || index >= static_cast<int>(names.size())) {
        throw EOvPluginLoger("Wrong TraceType " + std::to_string(index) + " on TraceTypeToString");
    }
    return std::string(names[static_cast<std::size_t>(index)]);
}

// Active is checked again because Trace can be called directly. The header is timestamp, TraceID
// (only with a sender), ThreadID, DataID and ObjectInfo, then the field block's byte count and CR
// LF. A 12-byte block ends the header with "]12" and CR LF.
void TOvPluginLogerBase::Trace(TLogSender Sender, TOvLogerTraceType TraceType, std::string_view Msg,
                               const TTraceNames& Names, const TTraceValues& Values) {
    if (!Active()) {
        return;
    }
    const std::string traceId = GetObjectInfo(Sender);
    const std::string dataId = DataIdText(TraceType, Sender, Msg);
    const std::string fields = FieldsOf(TraceType, Msg, Names, Values);

    std::string header = TICTracer::FormatTimeStamp(Now());
    if (!traceId.empty()) {
        header.append(BracketField(TICTracer::TraceIDName, traceId));
    }
    header.append(BracketField(ThreadIDName, "0x" + UpperHex(CurrentThreadId(), 4)));
    header.append(BracketField(TICTracer::DataIDName, dataId));
    header.append(BracketField(ObjectInfoName, GetObjectText(Sender)));
    if (!fields.empty()) {
        header.append(std::to_string(fields.size()));
    }
    header.append(LineEnd);
    FTracer->WriteRecord(header, fields);
}
