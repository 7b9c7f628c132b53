#include <QApplication>
#include <QTest>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ui/U_ThreadDialogs.h"
#include "ui/U_UiThread.h"

namespace {

// Waits for worker threads alone, without letting the UI thread serve their hand-overs.
template <class TPredicate>
bool WaitWithoutEvents(TPredicate Ready) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Ready()) {
        if (std::chrono::steady_clock::now() > Deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

// Dialogs asked for from worker threads, answered by a hook instead of a person.
class TThreadDialogsTest : public QObject {
    Q_OBJECT

    std::vector<std::string> FEvents; // UI thread only

private slots:
    void init() {
        FEvents.clear();
        OnBeforeThreadDialog = [this] { FEvents.push_back("before"); };
        OnAfterThreadDialog = [this] { FEvents.push_back("after"); };
    }

    void cleanup() {
        OnBeforeThreadDialog = nullptr;
        OnAfterThreadDialog = nullptr;
        SetMessageBoxHook(nullptr);
    }

    void onUiThreadRunsAtOnceWithHooks() {
        SetMessageBoxHook([this](const TMessageBoxRequest& R) {
            FEvents.push_back("dialog:" + R.Msg);
            return mrYes;
        });
        QCOMPARE(ThreadMessageDlg("Q?", TMsgDlgType::mtConfirmation, mbYes | mbNo), mrYes);
        QCOMPARE(FEvents, (std::vector<std::string>{"before", "dialog:Q?", "after"}));
    }

    void withoutHooksOnlyTheDialogRuns() {
        OnBeforeThreadDialog = nullptr;
        OnAfterThreadDialog = nullptr;
        int Shown = 0;
        std::string Caption;
        SetMessageBoxHook([&](const TMessageBoxRequest& R) {
            ++Shown;
            Caption = R.Caption;
            return mrNo;
        });
        QCOMPARE(ThreadDialog("Title", "Q?", TMsgDlgType::mtConfirmation, mbYes | mbNo), mrNo);
        QCOMPARE(Shown, 1);
        QCOMPARE(Caption, std::string("Title"));
    }

    void workerWaitsForTheUiThreadAndGetsTheAnswer() {
        std::thread::id DialogThread;
        SetMessageBoxHook([&](const TMessageBoxRequest&) {
            DialogThread = std::this_thread::get_id();
            FEvents.push_back("dialog");
            return mrYes;
        });
        std::atomic<int> Answer{-1};
        std::thread Worker([&] { Answer = ThreadMessageDlg("Q?", TMsgDlgType::mtConfirmation, mbYes | mbNo); });
        QTRY_VERIFY_WITH_TIMEOUT(Answer != -1, 10000);
        Worker.join();
        QCOMPARE(Answer.load(), mrYes);
        QCOMPARE(DialogThread, std::this_thread::get_id());
        QCOMPARE(FEvents, (std::vector<std::string>{"before", "dialog", "after"}));
    }

    // The first dialog spins an event loop while the second question is already queued: the
    // second must wait for the first to close, and each worker must get its own answer.
    void twoWorkersAskOneAfterTheOther() {
        bool Open = false;
        bool Overlapped = false;
        bool SecondPendingDuringFirst = false;
        SetMessageBoxHook([&](const TMessageBoxRequest& R) {
            Overlapped = Overlapped || Open;
            Open = true;
            if (R.Msg == "first") {
                // The second question is queued; an event loop here must not open it.
                QCoreApplication::processEvents();
                SecondPendingDuringFirst = PendingUiCalls() == 1;
            }
            Open = false;
            return R.Msg == "first" ? mrYes : mrNo;
        });
        std::atomic<int> First{-1};
        std::atomic<int> Second{-1};
        // Both questions are queued before the UI thread looks at any of them.
        std::thread A([&] { First = ThreadMessageDlg("first", TMsgDlgType::mtConfirmation, mbYes | mbNo); });
        QVERIFY(WaitWithoutEvents([] { return PendingUiCalls() == 1; }));
        std::thread B([&] { Second = ThreadMessageDlg("second", TMsgDlgType::mtConfirmation, mbYes | mbNo); });
        QVERIFY(WaitWithoutEvents([] { return PendingUiCalls() == 2; }));
        QTRY_VERIFY_WITH_TIMEOUT(First != -1 && Second != -1, 10000);
        A.join();
        B.join();
        QCOMPARE(First.load(), mrYes);
        QCOMPARE(Second.load(), mrNo);
        QVERIFY(!Overlapped);
        QVERIFY(SecondPendingDuringFirst);
        QCOMPARE(FEvents, (std::vector<std::string>{"before", "after", "before", "after"}));
    }

    void errorReachesTheWorkerAndTheAfterHookStillRuns() {
        SetMessageBoxHook([](const TMessageBoxRequest&) -> int { throw std::runtime_error("no screen"); });
        std::atomic<bool> Done{false};
        std::string Error;
        std::thread Worker([&] {
            try {
                ThreadMessageDlg("Q?", TMsgDlgType::mtConfirmation, mbYes | mbNo);
            } catch (const std::exception& E) {
                Error = E.what();
            }
            Done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(Done.load(), 10000);
        Worker.join();
        QCOMPARE(Error, std::string("no screen"));
        QCOMPARE(FEvents, (std::vector<std::string>{"before", "after"}));
    }

    // Work that waits for a worker which itself waits for the UI thread must not deadlock.
    void workServedWhileWaitingForAWorker() {
        SetMessageBoxHook([](const TMessageBoxRequest&) { return mrYes; });
        std::atomic<int> Answer{-1};
        std::thread Worker;
        RunServingUiCalls([&] {
            Worker = std::thread([&] { Answer = ThreadMessageDlg("Q?", TMsgDlgType::mtConfirmation, mbYes); });
            Worker.join();
        });
        QCOMPARE(Answer.load(), mrYes);
    }
};

QTEST_MAIN(TThreadDialogsTest)
#include "ThreadDialogsConcurrency_test.moc"
