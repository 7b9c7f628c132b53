#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "logging/OvThreads.h"
#include "platform/PrivateFile.h"
#include "systools/DateTime.h"

// A failed write of a log file; carries only its message.
class EOvLoger : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TOvLoger;

// Finest date or time unit named by the variables of a file name template.
enum TOvNamePeriod : std::uint8_t { npNone = 0, npYear, npMonth, npDay, npHour, npMinute, npSecond };

// The finest unit among the template's %Name% and %Name|Format% variables.
TOvNamePeriod NamePeriodOf(std::string_view Template);

// Turns the logger's pending bytes into file writes: chooses the file, writes it, retries and reports.
// Runs under the owner's lock in direct mode, and only on the writer thread in background mode.
class TOvLogerWriter {
public:
    explicit TOvLogerWriter(TOvLoger& Owner) : FOwner(Owner) {}

    std::string GetFileName();
    // True when the file is missing, empty, holds only the byte order mark, or cannot be read.
    static bool IsNewFile(const std::string& Name);
    void WriteFile();
    bool WriteWithRetry();
    void Flush();
    bool HasData() const;

    std::string CurrentFileName() const;

private:
    friend class TOvLoger;

    void SetCurrentFileName(std::string Name);
    std::string DeriveFileName();

    TOvLoger& FOwner;
    std::string FCurrentFileName; // guarded by the owner's lock
    std::string FDerivedFrom;     // the expanded template CurrentFileName was chosen for
    std::string FData;
    std::atomic<bool> FNeedNewName{true};
    TDateTime FFileDate = 0;
};

// A thread-safe file logger: records are appended to a byte buffer under the lock and written to the log file
// either by the logging thread itself (direct mode) or by a writer thread polling every 100 ms.
// A write that fails after its retries goes to OnError (or ErrorMode) and then switches the logger off.
class TOvLoger : public TOvThreadSafetyClass {
public:
    using TErrorEvent = std::function<void(TOvLoger& Sender, const std::exception& E)>;
    using TNewFileEvent = std::function<void(TOvLoger& Sender, TPrivateFile& Stream)>;

    static constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

    TOvLoger();
    ~TOvLoger() override;

    // Appends Bytes to the pending buffer. Callers hold Lock.
    virtual void WriteBuffer(std::string_view Bytes);
    virtual void SetDefaults();
    virtual std::string ExpandFileName(const std::string& Template);

    std::string FileName();
    void SetFileName(const std::string& Name);
    bool Active() const { return FActive.load(std::memory_order_acquire); }
    void SetActive(bool Value);
    bool Direct() const { return FDirect; }
    void SetDirect(bool Value);
    bool UTF8() const { return FUTF8; }
    void SetUTF8(bool Value) { FUTF8 = Value; }
    int RetryCount() const { return FRetryCount; }
    void SetRetryCount(int Value) { FRetryCount = Value; }
    int RetryDelay() const { return FRetryDelay; }
    void SetRetryDelay(int Milliseconds) { FRetryDelay = Milliseconds; }
    std::int32_t MaxFileSize() const { return FMaxFileSize; }
    void SetMaxFileSize(std::int32_t Bytes) { FMaxFileSize = Bytes; }
    std::uint8_t ErrorMode() const { return FErrorMode; }
    void SetErrorMode(std::uint8_t Value) { FErrorMode = Value; }
    bool DisableOnError() const { return FDisableOnError; }
    void SetDisableOnError(bool Value) { FDisableOnError = Value; }
    std::string LastError();
    TOvNamePeriod NamePeriod() const { return FNamePeriod; }

    std::size_t BufferSize();
    void TakeBuffer();
    std::string GetCurrentFileName();
    TOvLogerWriter& Writer() { return FWriter; }
    void HandleWriteError(const std::exception& E);

    // Receives write errors; when set, ErrorMode is not used.
    TErrorEvent OnError;
    // Lets the owner write a header into every new file, right after the byte order mark.
    TNewFileEvent OnNewFile;

protected:
    void StartThread();
    void StopThread();

private:
    void ExecuteWriterThread();
    void RequestTerminate();
    void ReportToStandardError(const std::exception& E);

    std::string FFileName;
    std::atomic<bool> FActive{false};
    std::atomic<bool> FDirect{false};
    std::atomic<bool> FUTF8{true};
    std::atomic<int> FRetryCount{5};
    std::atomic<int> FRetryDelay{500};
    std::atomic<std::int32_t> FMaxFileSize{0};
    std::atomic<std::uint8_t> FErrorMode{1};
    std::atomic<bool> FDisableOnError{true};
    std::string FLastError;
    std::atomic<TOvNamePeriod> FNamePeriod{npNone};
    std::string FBuffer;
    TOvLogerWriter FWriter{*this};

    std::mutex FThreadControl; // serialises starting and stopping the writer thread
    std::thread FThread;
    std::mutex FWakeLock;
    std::condition_variable FWake;
    bool FTerminate = false; // guarded by FWakeLock
    std::atomic<bool> FThreadRunning{false};
};
