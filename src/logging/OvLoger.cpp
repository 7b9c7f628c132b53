/*
 * Implements the buffered file logger and its writer. Records collect in the owner's FBuffer under
 * its lock. TOvLogerWriter::Flush moves them into FData, picks a file name from the template and
 * its time period, opens or creates the file and writes it, retrying before handing the failure to
 * HandleWriteError. In background mode a writer thread polls and flushes. StartThread and
 * StopThread use a thread-local owner pointer to tell calls made from inside the writer thread,
 * such as from an error hook, from calls made by other threads.
 */
#include "logging/OvLoger.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "platform/ObjectInfo.h"
#include "systools/OvSysTools.h"
#include "systools/SysInfo.h"

namespace {

// Upper bound on how long the writer thread sleeps between checks for new data; a terminate
// request wakes it earlier.
constexpr auto WriterPollInterval = std::chrono::milliseconds(100);

// The writer thread of the logger that runs on this thread, if any.
thread_local const TOvLoger* CurrentWriterOwner = nullptr;

// Only ASCII letters are folded, so other bytes, including UTF-8 sequences, must match exactly.
bool SameTextIgnoringAsciiCase(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) {
        return false;
    }
    for (std::size_t i = 0; i < A.size(); ++i) {
        const auto lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; };
        if (lower(A[i]) != lower(B[i])) {
            return false;
        }
    }
    return true;
}

std::string UpperAscii(std::string Text) {
    for (char& c : Text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return Text;
}

// With no format, Date gives a day, Time or DateTime give a second, and anything else gives none.
// With a format, "yyyy.mm.dd" becomes "YYYY.MM.DD"; it has no S, N or H, so D yields npDay.
TOvNamePeriod PeriodOfVariable(std::string Body) {
    std::string name;
    SplitToken(Body, "|", name);
    const std::string format = UpperAscii(Body);
    if (format.empty()) {
        if (SameTextIgnoringAsciiCase(name, "Date")) {
            return npDay;
        }
        const bool time = SameTextIgnoringAsciiCase(name, "Time") || SameTextIgnoringAsciiCase(name, "DateTime");
        return time ? npSecond : npNone;
    }
    // The finest unit wins: seconds before minutes (n) before hours, days, months and years.
    constexpr std::pair<char, TOvNamePeriod> units[] = {{'S', npSecond}, {'N', npMinute}, {'H', npHour},
                                                        {'D', npDay},    {'M', npMonth},  {'Y', npYear}};
    for (const auto& [letter, period] : units) {
        if (format.find(letter) != std::string::npos) {
            return period;
        }
    }
    return npNone;
}

// Rethrows the stored exception only to read its message; anything not derived from std::exception
// becomes "unknown error".
std::string ExceptionMessage(const std::exception_ptr& Error) {
    try {
        std::rethrow_exception(Error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

void CreateFolderOf(const std::string& FileName) {
    const std::filesystem::path folder = std::filesystem::path(FileName).parent_path();
    // A bare file name has no parent folder, so there is nothing to create.
    if (folder.empty()) {
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw EOvLoger("Error create directory \"" + folder.string() + "\" : " + error.message());
    }
}

} // namespace

// The enum rises from npNone to npSecond, so std::max keeps the finest unit. For bodies "Date" and
// "Time|hh" the result is max(npDay, npHour) = npHour. The loop ends when no further pair of % is
// found.
TOvNamePeriod NamePeriodOf(std::string_view Template) {
    const std::string text(Template);
    TOvNamePeriod result = npNone;
    std::size_t scanFrom = 1;
    for (;;) {
        std::string body;
        std::size_t stopPos = 0;
        std::size_t startPos = scanFrom;
        ExtractBetween(text, "%", "%", body, stopPos, startPos);
        if (startPos == 0 || stopPos == 0) {
            return result;
        }
        result = std::max(result, PeriodOfVariable(body));
        scanFrom = stopPos + 2;
    }
}

// ---- TOvLogerWriter

std::string TOvLogerWriter::CurrentFileName() const {
    TOvLockGuard guard(FOwner);
    return FCurrentFileName;
}

void TOvLogerWriter::SetCurrentFileName(std::string Name) {
    TOvLockGuard guard(FOwner);
    FCurrentFileName = std::move(Name);
}

// exchange consumes a pending renewal request, so each request forces at most one new name.
std::string TOvLogerWriter::GetFileName() {
    const TOvNamePeriod period = FOwner.NamePeriod();
    const bool needNewName = FNeedNewName.exchange(false);
    std::string current = CurrentFileName();
    // A template without time variables keeps its file until a renewal is forced.
    if (period == npNone && !needNewName && !current.empty()) {
        return current;
    }
    const bool forced = needNewName || current.empty();
    // Hour, minute and second templates are expanded again on every write. Year to day templates
    // are expanded only when the calendar day changes.
    bool renew = forced || period >= npHour;
    if (period >= npYear && period <= npDay) {
        const TDateTime today = std::floor(Now());
        renew = renew || today != FFileDate;
        FFileDate = today;
    }
    if (!renew) {
        return current;
    }
    std::string expanded = FOwner.ExpandFileName(FOwner.FileName());
    // Within one period the template names the file we are already writing: keep appending to it.
    if (!forced && expanded == FDerivedFrom) {
        return current;
    }
    FDerivedFrom = expanded;
    return IsFileEmpty(expanded) ? expanded : UniqueFileName(expanded);
}

// A file holding only the byte order mark counts as new, so it is truncated and gets its mark and
// header again instead of a second mark.
bool TOvLogerWriter::IsNewFile(const std::string& Name) {
    std::error_code error;
    const auto size = std::filesystem::file_size(Name, error);
    if (error || size == 0) {
        return true;
    }
    std::ifstream file(Name, std::ios::binary);
    if (!file) {
        return true;
    }
    if (size != TOvLoger::ByteOrderMark.size()) {
        return false;
    }
    std::string head(TOvLoger::ByteOrderMark.size(), '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    return file && head == TOvLoger::ByteOrderMark;
}

// The folder is created only for new files; an existing file's folder is already there.
void TOvLogerWriter::WriteFile() {
    const std::string name = GetFileName();
    SetCurrentFileName(name);
    const bool isNew = IsNewFile(name);
    if (isNew) {
        CreateFolderOf(name);
    }
    try {
        TPrivateFile file(name, isNew ? TPrivateFile::TOpenMode::Truncate : TPrivateFile::TOpenMode::Append);
        if (isNew) {
            if (FOwner.UTF8()) {
                file.Write(TOvLoger::ByteOrderMark);
            }
            if (FOwner.OnNewFile) {
                FOwner.OnNewFile(FOwner, file);
            }
        }
        // FData is cleared only after a successful write, so a failed attempt leaves the same
        // bytes for the next retry.
        file.Write(FData);
        FData.clear();
        // When the file reaches the limit, the next GetFileName derives a fresh name. For example,
        // with a limit of 1000 a file at 1024 bytes forces it, and because the derived file is not
        // empty a unique name is taken.
        if (FOwner.MaxFileSize() > 0) {
            FNeedNewName = file.Size() >= FOwner.MaxFileSize();
        }
        file.Close();
    } catch (...) {
        throw EOvLoger("Error write to file \"" + name + "\": " + ExceptionMessage(std::current_exception()));
    }
}

// With RetryCount 5 and RetryDelay 500 there are up to four 500 ms pauses before the fifth failure
// is reported. A count of zero or less makes no attempt and returns false.
bool TOvLogerWriter::WriteWithRetry() {
    const int attempts = FOwner.RetryCount();
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        try {
            WriteFile();
            return true;
        } catch (const std::exception& e) {
            if (attempt == attempts) {
                FOwner.HandleWriteError(e);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(FOwner.RetryDelay()));
                // The next attempt derives the name again, so it can move to a free numbered file.
                FNeedNewName = true;
            }
        }
    }
    return false;
}

// Exceptions from taking the buffer or writing are reported through HandleWriteError and never
// reach the caller.
void TOvLogerWriter::Flush() {
    try {
        FOwner.TakeBuffer();
        if (!FData.empty()) {
            WriteWithRetry();
        }
    } catch (const std::exception& e) {
        FOwner.HandleWriteError(e);
    }
}

// Both sides count: bytes already taken but not yet written, and bytes still in the owner's
// buffer.
bool TOvLogerWriter::HasData() const {
    return !FData.empty() || FOwner.BufferSize() > 0;
}

// ---- TOvLoger

TOvLoger::TOvLoger() {
    // A virtual call made in the base constructor runs this class's SetDefaults, not a derived
    // override.
    SetDefaults();
}

TOvLoger::~TOvLoger() {
    SetActive(false);
    // A writer thread that stopped itself after a write error is still to be joined.
    StopThread();
}

void TOvLoger::WriteBuffer(std::string_view Bytes) {
    FBuffer.append(Bytes);
}

// The strings are set under the lock; the other settings are atomics and need none.
void TOvLoger::SetDefaults() {
    {
        TOvLockGuard guard(*this);
        FFileName = "C:\\Log.log";
        FLastError.clear();
    }
    FActive = false;
    FDirect = false;
    FUTF8 = true;
    FRetryCount = 5;
    FRetryDelay = 500;
    FMaxFileSize = 0;
    FErrorMode = 1;
    FDisableOnError = true;
    FNamePeriod = npNone;
}

std::string TOvLoger::ExpandFileName(const std::string& Template) {
    return ExpandConfigVars(Template);
}

std::string TOvLoger::FileName() {
    TOvLockGuard guard(*this);
    return FFileName;
}

void TOvLoger::SetFileName(const std::string& Name) {
    TOvLockGuard guard(*this);
    // A name that differs only in ASCII case is treated as the same file and changes nothing.
    if (SameTextIgnoringAsciiCase(Name, FFileName)) {
        return;
    }
    FFileName = Name;
    // These resets make the next GetFileName derive the file name afresh from the new template.
    FWriter.FNeedNewName = true;
    FWriter.FCurrentFileName.clear();
    FWriter.FDerivedFrom.clear();
    FNamePeriod = NamePeriodOf(Name);
}

// exchange makes a repeated call with the same value do nothing. In direct mode no writer thread
// is needed, so activating only stops any thread still running.
void TOvLoger::SetActive(bool Value) {
    if (FActive.exchange(Value) == Value) {
        return;
    }
    if (!Value || FDirect) {
        StopThread();
    } else {
        StartThread();
    }
}

// Switching direct mode off while active starts the writer thread that background mode needs.
void TOvLoger::SetDirect(bool Value) {
    if (FDirect.exchange(Value) == Value) {
        return;
    }
    if (!Value && Active()) {
        StartThread();
    }
}

std::string TOvLoger::LastError() {
    TOvLockGuard guard(*this);
    return FLastError;
}

std::size_t TOvLoger::BufferSize() {
    TOvLockGuard guard(*this);
    return FBuffer.size();
}

// A moved-from string is valid but unspecified, so it is cleared explicitly.
void TOvLoger::TakeBuffer() {
    TOvLockGuard guard(*this);
    FWriter.FData = std::move(FBuffer);
    FBuffer.clear();
}

std::string TOvLoger::GetCurrentFileName() {
    return FWriter.CurrentFileName();
}

// ErrorMode 0 writes to standard error, 1 keeps the message for LastError, and any other value
// discards it; OnError, when set, takes precedence over all of these.
void TOvLoger::HandleWriteError(const std::exception& E) {
    // Switching off happens however the report ends, even when OnError raises.
    struct TDisableAfterReport {
        TOvLoger& Loger;
        ~TDisableAfterReport() {
            if (Loger.DisableOnError()) {
                Loger.SetActive(false);
            }
        }
    } disableAfterReport{*this};

    if (OnError) {
        OnError(*this, E);
    } else if (ErrorMode() == 0) {
        ReportToStandardError(E);
    } else if (ErrorMode() == 1) {
        TOvLockGuard guard(*this);
        FLastError = E.what();
    }
}

void TOvLoger::ReportToStandardError(const std::exception& E) {
    std::cerr << "Object: " << ShortTypeName(typeid(*this)) << ": Error write log to file \"" << FileName() << "\":\n"
              << E.what() << std::endl;
}

// A writer thread that is still running and not stopping is left alone. One that has finished or
// is being stopped is joined before a new one starts.
void TOvLoger::StartThread() {
    if (CurrentWriterOwner == this) {
        // Re-activated from its own error hook: the running thread simply carries on.
        std::lock_guard wake(FWakeLock);
        FTerminate = false;
        return;
    }
    std::lock_guard control(FThreadControl);
    if (FThread.joinable()) {
        bool stopping = false;
        {
            std::lock_guard wake(FWakeLock);
            stopping = FTerminate;
        }
        if (FThreadRunning && !stopping) {
            return;
        }
        FThread.join();
    }
    {
        std::lock_guard wake(FWakeLock);
        FTerminate = false;
    }
    FThreadRunning = true;
    FThread = std::thread([this] { ExecuteWriterThread(); });
}

// Joining its own thread would deadlock, so the writer thread only asks itself to end.
void TOvLoger::StopThread() {
    if (CurrentWriterOwner == this) {
        // Asked from the writer thread itself: it drains and ends on its own.
        RequestTerminate();
        return;
    }
    std::lock_guard control(FThreadControl);
    if (!FThread.joinable()) {
        return;
    }
    RequestTerminate();
    FThread.join();
}

void TOvLoger::RequestTerminate() {
    {
        std::lock_guard wake(FWakeLock);
        FTerminate = true;
    }
    FWake.notify_all();
}

// Data still pending is written before the thread ends, even after a terminate request. The
// predicate form of wait_for returns early once termination is requested.
void TOvLoger::ExecuteWriterThread() {
    CurrentWriterOwner = this;
    const auto terminating = [this] {
        std::lock_guard wake(FWakeLock);
        return FTerminate;
    };
    try {
        while (!terminating() || FWriter.HasData()) {
            FWriter.Flush();
            if (!FWriter.HasData()) {
                std::unique_lock wake(FWakeLock);
                FWake.wait_for(wake, WriterPollInterval, [this] { return FTerminate; });
            }
        }
    } catch (...) {
        // A failure outside the write path ends the writer without a report.
    }
    // Clearing these lets StartThread and StopThread see the thread as finished.
    CurrentWriterOwner = nullptr;
    FThreadRunning = false;
}
