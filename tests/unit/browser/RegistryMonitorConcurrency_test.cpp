/*
 * Tests the registry monitor thread against a registry kept as files under the per-test config
 * home. The fixture seeds the proxy key. Each test starts a monitor on that key and waits until an
 * inotify watch appears in the process. It then changes the key, either by replacing its values
 * file from a shell or by writing through TRegistry. TCheckCounter lets the test thread wait for
 * OnChange calls made on the monitor thread, and TUiThread serves OnSynchronize hand-overs on a
 * thread of its own. THostLogCapture checks which log lines appear and in what order, covering
 * normal changes, stopping from inside a handler, check errors, a missing key, destruction and the
 * unattended monitor.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "browser/U_RegistryMonitor.h"
#include "support/ConfigHomeFixture.h"
#include "support/HostLogCapture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The host name comes from a build-time define; checks that add an exception append exactly this
// text to ProxyOverride.
const std::string HostName = ORVANE_PLUGIN_HOST_NAME;
// Upper bound for waits that are expected to succeed; a passing wait returns as soon as its
// condition holds, so only a failing run waits the full time.
constexpr auto ChangeTimeout = 10s;
// Long enough for a change to have been handled when one was going to be; only used to see that none is.
constexpr auto Quiet = 400ms;

// Counts the checks the monitor hands over and lets a test wait for a given count.
class TCheckCounter {
public:
    // Counts under the mutex and wakes every waiter, so each pending WaitFor re-tests its own
    // target.
    void Add() {
        const std::lock_guard Lock(FMutex);
        ++FCount;
        FChanged.notify_all();
    }
    // True as soon as FCount is at least Count, false if Timeout passes first. The predicate form
    // also covers counts reached before the call: with FCount already 2, WaitFor(2, ...) returns
    // true at once.
    bool WaitFor(int Count, std::chrono::milliseconds Timeout) {
        std::unique_lock Lock(FMutex);
        return FChanged.wait_for(Lock, Timeout, [&] { return FCount >= Count; });
    }
    int Count() {
        const std::lock_guard Lock(FMutex);
        return FCount;
    }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    int FCount = 0;
};

// A stand-in for the UI thread: runs handed-over methods one at a time and makes the caller wait.
class TUiThread {
public:
    // Loop starts in the initializer, which is why FThread is declared last: the mutex, condition
    // variable, queue and FQuit must be constructed before Loop touches them.
    TUiThread() : FThread([this] { Loop(); }) {}
    // Setting FQuit under the lock stops the wake-up from being lost; Loop returns only once the
    // queue is empty, so queued methods still run before join returns.
    ~TUiThread() {
        {
            const std::lock_guard Lock(FMutex);
            FQuit = true;
        }
        FWake.notify_all();
        FThread.join();
    }
    TUiThread(const TUiThread&) = delete;
    TUiThread& operator=(const TUiThread&) = delete;

    // Blocks the calling thread until the UI thread has run Method. The queued lambda captures
    // Method and Done by reference, and these stay valid because the caller does not return until
    // Done is set.
    void Synchronize(const std::function<void()>& Method) {
        bool Done = false;
        std::unique_lock Lock(FMutex);
        // Done is set under FMutex after Method returns, so the caller's wait predicate never sees
        // it change half-way and cannot miss the notify.
        FQueue.push_back([&] {
            Method();
            const std::lock_guard DoneLock(FMutex);
            Done = true;
            FWake.notify_all();
        });
        FWake.notify_all();
        FWake.wait(Lock, [&] { return Done; });
    }
    std::thread::id Id() const { return FThread.get_id(); }

private:
    // The lock is held except while a method runs; it must be released then, because the wrapper
    // queued by Synchronize locks the same mutex to set Done.
    void Loop() {
        std::unique_lock Lock(FMutex);
        for (;;) {
            FWake.wait(Lock, [&] { return FQuit || !FQueue.empty(); });
            // Reached with an empty queue only when FQuit is set, so quitting waits for pending
            // work.
            if (FQueue.empty())
                return;
            auto Method = std::move(FQueue.front());
            FQueue.pop_front();
            Lock.unlock();
            Method();
            Lock.lock();
        }
    }

    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<std::function<void()>> FQueue;
    bool FQuit = false;
    std::thread FThread;
};

// Whether the process holds an inotify watch, i.e. the monitor has attached to its key (the tests' own
// registry objects never ask for notifications). The monitor gives no other sign of it, and a change made
// before it attaches is not seen, so the tests wait for this before they change anything.
bool MonitorAttached() {
    // Each inotify instance is a file descriptor whose link reads anon_inode:inotify, and its
    // fdinfo holds one "inotify wd:" line per watch, so an instance with no watch yet does not
    // count. Errors are not reported; a failed listing ends the loop and gives false.
    std::error_code Error;
    for (const auto& Entry : fs::directory_iterator("/proc/self/fd", Error)) {
        if (fs::read_symlink(Entry.path(), Error).string() != "anon_inode:inotify")
            continue;
        std::ifstream Info("/proc/self/fdinfo/" + Entry.path().filename().string());
        const std::string Text{std::istreambuf_iterator<char>(Info), std::istreambuf_iterator<char>()};
        if (Text.find("inotify wd:") != std::string::npos)
            return true;
    }
    return false;
}

// Polls every 5 ms until a watch exists, or gives up after ChangeTimeout.
bool WaitUntilAttached() {
    const auto Deadline = std::chrono::steady_clock::now() + ChangeTimeout;
    while (!MonitorAttached()) {
        if (std::chrono::steady_clock::now() > Deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class RegistryMonitorTest : public TConfigHomeFixture {
protected:
    // Seeds ProxyEnable and ProxyOverride so the key exists before any monitor opens it; without a
    // key the monitor thread ends at once. FKeyFolder is the folder where TRegistry keeps this
    // key's values.reg.
    void SetUp() override {
        TConfigHomeFixture::SetUp();
        TRegistry Registry;
        ASSERT_TRUE(Registry.OpenKey(InternetSettingsKey, true));
        Registry.WriteInteger("ProxyEnable", 1);
        Registry.WriteString("ProxyOverride", "<local>");
        FKeyFolder = Home() / "Orvane" / "registry" / "Software" / "Microsoft" / "Windows" / "CurrentVersion" /
                     "Internet Settings";
    }

    std::unique_ptr<TRegMonThread> NewMonitor() {
        // Key is set before Start, since the thread opens the key named here when it runs.
        auto Monitor = std::make_unique<TRegMonThread>(true);
        Monitor->Key = std::string(InternetSettingsKey);
        return Monitor;
    }

    // Another program replaces the key's values, as a settings tool would.
    void ChangeFromAnotherProcess(const std::string& Values) const {
        // printf writes the values to a temporary file, which mv then renames onto values.reg, so
        // the monitor never reads a half-written file. Values travels as one quoted argument, so
        // its quotes and newlines reach the file unchanged.
        const std::string Folder = ShellQuoted(FKeyFolder.string());
        const std::string Command = "cd " + Folder + " && printf '%s\\n' " + ShellQuoted(Values) +
                                    " > values.tmp && mv values.tmp values.reg";
        ASSERT_EQ(std::system(Command.c_str()), 0);
    }

    static std::string Overrides() {
        TRegistry Registry;
        EXPECT_TRUE(Registry.OpenKeyReadOnly(InternetSettingsKey));
        return Registry.ReadString("ProxyOverride");
    }

    fs::path FKeyFolder;
    THostLogCapture FLog;
};

// The first change drops the host name, and the check (answering yes) appends it. That write is
// made by the check itself and must not cause a second check. The second change disables the
// proxy, so the check runs but adds nothing.
TEST_F(RegistryMonitorTest, ChangeByAnotherProcessTriggersOneCheckAndItsOwnWriteNone) {
    TCheckCounter Checks;
    auto Monitor = NewMonitor();
    Monitor->OnChange = [&](TRegMonThread* Sender) {
        CheckProxyOverride(Sender, true, [](const std::string&) { return true; });
        Checks.Add();
    };
    Monitor->Start();
    ASSERT_TRUE(WaitUntilAttached());
    ChangeFromAnotherProcess("\"ProxyEnable\"=dword:00000001\n\"ProxyOverride\"=\"<local>;*.example\"");
    ASSERT_TRUE(Checks.WaitFor(1, ChangeTimeout));
    EXPECT_EQ(Overrides(), "<local>;*.example;" + HostName);
    // The monitor may re-attach after handling a change, so the test waits for a watch again
    // before making the next change.
    ASSERT_TRUE(WaitUntilAttached());
    EXPECT_FALSE(Checks.WaitFor(2, Quiet));

    ChangeFromAnotherProcess("\"ProxyEnable\"=dword:00000000\n\"ProxyOverride\"=\"\"");
    EXPECT_TRUE(Checks.WaitFor(2, ChangeTimeout));
    EXPECT_FALSE(Checks.WaitFor(3, Quiet));
    EXPECT_EQ(Overrides(), "");

    Monitor->Stop();
    Monitor->WaitFor();
    EXPECT_TRUE(Monitor->Finished());
    EXPECT_TRUE(FLog.ContainsInOrder({"Starting registry monitor...",
                                      "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\",
                                      "Domain not found in proxy overrides!", "Registry monitor stopped."}))
        << FLog.Text();
    // Stopping is logged exactly once, even though Stop and WaitFor are both called.
    EXPECT_EQ(FLog.Count("Registry monitor stopped."), 1U);
}

// A TRegistry write of an unrelated value, made from this process, counts as a change. With
// OnSynchronize set, OnChange must run on the Ui thread, not on the monitor thread.
TEST_F(RegistryMonitorTest, ChangeIsHandledOnTheUiThreadWhileTheMonitorWaits) {
    TUiThread Ui;
    TCheckCounter Checks;
    std::thread::id HandledOn;
    auto Monitor = NewMonitor();
    Monitor->OnSynchronize = [&](const std::function<void()>& Method) { Ui.Synchronize(Method); };
    Monitor->OnChange = [&](TRegMonThread* Sender) {
        EXPECT_EQ(Sender, Monitor.get());
        HandledOn = std::this_thread::get_id();
        Checks.Add();
    };
    Monitor->Start();
    ASSERT_TRUE(WaitUntilAttached());
    TRegistry Writer;
    ASSERT_TRUE(Writer.OpenKey(InternetSettingsKey, false));
    Writer.WriteInteger("Unrelated", 1);
    ASSERT_TRUE(Checks.WaitFor(1, ChangeTimeout));
    Monitor->Stop();
    Monitor->WaitFor();
    EXPECT_EQ(HandledOn, Ui.Id());
}

// Stop is called from inside the handler while the monitor thread is blocked in Synchronize. The
// thread must still finish after exactly one check and log its normal stop.
TEST_F(RegistryMonitorTest, StopDuringAHandOverEndsAfterIt) {
    TUiThread Ui;
    TCheckCounter Checks;
    auto Monitor = NewMonitor();
    Monitor->OnSynchronize = [&](const std::function<void()>& Method) { Ui.Synchronize(Method); };
    Monitor->OnChange = [&](TRegMonThread* Sender) {
        Sender->Stop();
        Checks.Add();
    };
    Monitor->Start();
    ASSERT_TRUE(WaitUntilAttached());
    TRegistry Writer;
    ASSERT_TRUE(Writer.OpenKey(InternetSettingsKey, false));
    Writer.WriteInteger("Unrelated", 1);
    Monitor->WaitFor();
    EXPECT_TRUE(Monitor->Finished());
    EXPECT_EQ(Checks.Count(), 1);
    EXPECT_TRUE(FLog.Contains("Registry monitor stopped.")) << FLog.Text();
}

// A values file without ProxyEnable makes CheckProxyOverride throw. The thread logs the error and
// ends without its normal stop message.
TEST_F(RegistryMonitorTest, ErrorInTheCheckEndsTheThread) {
    auto Monitor = NewMonitor();
    TCheckCounter Checks;
    Monitor->OnChange = [&](TRegMonThread* Sender) {
        Checks.Add();
        CheckProxyOverride(Sender, true, RefuseProxyQuestion);
    };
    Monitor->Start();
    ASSERT_TRUE(WaitUntilAttached());
    ChangeFromAnotherProcess("\"ProxyOverride\"=\"<local>\"");
    Monitor->WaitFor();
    EXPECT_TRUE(Monitor->Finished());
    EXPECT_EQ(Checks.Count(), 1);
    EXPECT_TRUE(FLog.ContainsInOrder({"Registry monitor thread: ", "\"ProxyEnable\" not found"})) << FLog.Text();
    EXPECT_FALSE(FLog.Contains("Registry monitor stopped."));
}

// An unopenable key ends the thread before it logs that it is starting.
TEST_F(RegistryMonitorTest, MissingKeyEndsTheThread) {
    auto Monitor = NewMonitor();
    Monitor->Key = "Software\\Missing";
    Monitor->Start();
    Monitor->WaitFor();
    EXPECT_TRUE(Monitor->Finished());
    EXPECT_TRUE(FLog.Contains("Can not open registry!")) << FLog.Text();
    EXPECT_FALSE(FLog.Contains("Starting registry monitor..."));
}

// Passes if nothing hangs or crashes when a started monitor or a never-started one is destroyed; a
// monitor constructed with false can be stopped and waited on.
TEST_F(RegistryMonitorTest, DestroyingStopsARunningOrUnstartedMonitor) {
    auto Running = NewMonitor();
    Running->Start();
    Running.reset();
    auto Unstarted = NewMonitor();
    Unstarted.reset();
    auto Immediate = std::make_unique<TRegMonThread>(false);
    Immediate->Stop();
    Immediate->WaitFor();
    EXPECT_TRUE(Immediate->Finished());
}

// The unattended monitor asks once while starting and again after each change. The answerer
// refuses, so the overrides keep the value written by the other process, and the log shows the
// refusal, the change question and the stop.
TEST_F(RegistryMonitorTest, UnattendedMonitorRefusesAtOnceAndAfterEachChange) {
    TCheckCounter Questions;
    auto Monitor = StartUnattendedProxyMonitor([&](const std::string& Question) {
        Questions.Add();
        return RefuseProxyQuestion(Question);
    });
    ASSERT_NE(Monitor, nullptr);
    EXPECT_EQ(Questions.Count(), 1);
    EXPECT_EQ(FLog.Count("No user to ask: proxy exception not added"), 1U) << FLog.Text();
    ASSERT_TRUE(WaitUntilAttached());
    ChangeFromAnotherProcess("\"ProxyEnable\"=dword:00000001\n\"ProxyOverride\"=\"*.example\"");
    EXPECT_TRUE(Questions.WaitFor(2, ChangeTimeout));
    Monitor->Stop();
    Monitor->WaitFor();
    Monitor.reset();
    EXPECT_EQ(Overrides(), "*.example");
    EXPECT_TRUE(FLog.ContainsInOrder({"No user to ask: proxy exception not added", "Изменились настройки",
                                      "Registry monitor stopped."}))
        << FLog.Text();
}

// When the key cannot be read at start, no monitor is returned, the error is logged, and no
// inotify watch is left behind.
TEST_F(RegistryMonitorTest, UnattendedMonitorDoesNotStartOnAnUnreadableKey) {
    ChangeFromAnotherProcess("\"ProxyOverride\"=\"<local>\"");
    EXPECT_EQ(StartUnattendedProxyMonitor(), nullptr);
    EXPECT_TRUE(FLog.ContainsInOrder({"Starting proxy exception monitor: ", "\"ProxyEnable\" not found"}))
        << FLog.Text();
    EXPECT_FALSE(MonitorAttached());
}

} // namespace
