/*
 * Runs a process-wide queue that hands calls from worker threads to the UI thread. Run queues a
 * shared TUiCall, posts Serve onto the application's event loop and blocks on FChanged until the
 * call is marked done. Serve, on the UI thread, drains the queue in order and stores any exception
 * for the waiting worker to rethrow. FServing keeps a nested event loop from starting a second
 * Serve. RunServing moves blocking work to a helper thread while the UI thread keeps draining the
 * queue.
 */
#include "ui/U_UiThread.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// Fn runs on the serving thread; Error is written before Done, and Done is set under FLock, so a
// waiter that sees Done also sees Error.
struct TUiCall {
    std::function<void()> Fn;
    std::exception_ptr Error;
    bool Done = false;
};

class TUiCallQueue {
public:
    void Run(const std::function<void()>& Fn);
    void Serve();
    void RunServing(const std::function<void()>& Work);
    std::size_t Pending();

private:
    void RunOne(TUiCall& Call);
    void WakeUiThread();

    std::mutex FLock;
    std::condition_variable FChanged;
    // Shared pointers, because both the waiting worker and the queue hold each call.
    std::deque<std::shared_ptr<TUiCall>> FPending;
    bool FServing = false; // UI thread only
};

// A function-local static, created on first use with thread-safe initialization.
TUiCallQueue& Queue() {
    static TUiCallQueue Instance;
    return Instance;
}

// Used for RunServing's helper job, which never enters the queue. It follows the same order as
// Serve: store the error, then set Done under the lock, then notify.
void TUiCallQueue::RunOne(TUiCall& Call) {
    try {
        Call.Fn();
    } catch (...) {
        Call.Error = std::current_exception();
    }
    {
        std::lock_guard Guard(FLock);
        Call.Done = true;
    }
    FChanged.notify_all();
}

void TUiCallQueue::WakeUiThread() {
    // Queued on the application object, so Serve runs on the UI thread when that thread next
    // processes events. Each call posts one wake-up; extra wake-ups find the queue empty and
    // return at once.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { Queue().Serve(); }, Qt::QueuedConnection);
}

void TUiCallQueue::Run(const std::function<void()>& Fn) {
    // Queuing from the UI thread would make that thread wait for itself, so the call runs directly
    // and any exception propagates as usual.
    if (IsUiThread()) {
        Fn();
        return;
    }
    auto Call = std::make_shared<TUiCall>();
    Call->Fn = Fn;
    std::unique_lock Guard(FLock);
    FPending.push_back(Call);
    FChanged.notify_all();
    WakeUiThread();
    // The wait releases FLock while blocked, which lets Serve take the lock to pop this call.
    FChanged.wait(Guard, [&] { return Call->Done; });
    if (Call->Error)
        std::rethrow_exception(Call->Error);
}

void TUiCallQueue::Serve() {
    if (FServing)
        return; // the running call's modal loop; the outer loop below takes the next call afterwards
    FServing = true;
    for (;;) {
        std::shared_ptr<TUiCall> Call;
        {
            std::lock_guard Guard(FLock);
            if (FPending.empty())
                break;
            Call = FPending.front();
            FPending.pop_front();
        }
        // The raw pointer stays usable after Call is reset below, because the waiting worker still
        // holds its own reference.
        TUiCall* Running = Call.get();
        try {
            Running->Fn();
        } catch (...) {
            Running->Error = std::current_exception();
        }
        {
            // The waiting worker keeps the last reference: the error it rethrows is freed on its thread.
            std::lock_guard Guard(FLock);
            Call.reset();
            Running->Done = true;
        }
        FChanged.notify_all();
    }
    // Reached only when the queue was found empty under the lock.
    FServing = false;
}

void TUiCallQueue::RunServing(const std::function<void()>& Work) {
    if (!IsUiThread()) {
        Work();
        return;
    }
    // Job lives on this stack; Helper is joined before the function returns, so the reference held
    // by its lambda stays valid.
    TUiCall Job;
    Job.Fn = Work;
    std::thread Helper([&] { RunOne(Job); });
    // Called from inside a hand-over, the pending ones must still be served or Work could wait forever.
    const bool Outer = std::exchange(FServing, false);
    for (;;) {
        Serve();
        std::unique_lock Guard(FLock);
        // Wakes when Job finishes or a worker queues a call. For example, if Work waits for a
        // worker that calls RunOnUiThread, the push wakes this loop, Serve runs the call, the
        // worker goes on, and then Work can end.
        FChanged.wait(Guard, [&] { return Job.Done || !FPending.empty(); });
        // Leaves only when Job is done and nothing is pending, so no call queued meanwhile is left
        // waiting.
        if (Job.Done && FPending.empty())
            break;
    }
    Helper.join();
    // Restores the flag so that an enclosing Serve keeps treating itself as the one running.
    FServing = Outer;
    if (Job.Error)
        std::rethrow_exception(Job.Error);
}

std::size_t TUiCallQueue::Pending() {
    std::lock_guard Guard(FLock);
    return FPending.size();
}

} // namespace

bool IsUiThread() {
    const auto* App = QCoreApplication::instance();
    // Without an application object, every thread counts as the UI thread, so hand-overs run
    // directly.
    return App == nullptr || QThread::currentThread() == App->thread();
}

void RunOnUiThread(const std::function<void()>& Call) { Queue().Run(Call); }

void ServeUiCalls() {
    // On any other thread this does nothing.
    if (IsUiThread())
        Queue().Serve();
}

void RunServingUiCalls(const std::function<void()>& Work) { Queue().RunServing(Work); }

std::size_t PendingUiCalls() { return Queue().Pending(); }
