/*
 * Drives the main window against a real plugin host that listens on two free loopback ports, which
 * are written into a fresh settings file before each test. Each test builds the window, usually
 * through Start, and then acts on widgets, timers and the timer handler directly. It checks the
 * host, the tray icon, the settings file and the dialogs the test environment records in place of
 * showing them. Dialog answers come from FEnv->Answer, which init clears so the environment's own
 * answer applies unless a test sets one. Worker threads stand in for connection threads that ask
 * the user, while the test polls atomics on the GUI thread.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

#include "browser/U_RegistryMonitor.h"
#include "host/U_PluginHost.h"
#include "platform/Registry.h"
#include "settings/U_Settings.h"
#include "support/GuiTestEnv.h"
#include "ui/Fm_Main.h"
#include "ui/Frm_CommonSettings.h"
#include "ui/Frm_ServerSettings.h"
#include "ui/U_AppInfo.h"
#include "webserver/U_WebServer.h"
#include "ui/U_HostAccess.h"

namespace {

// Upper bound for every QTRY wait on asynchronous work: the start watch, a first connection, a
// worker's question and the proxy dialog.
constexpr int StartTimeoutMs = 10000;
// Turns seconds into the day fraction that TDateTime values are offset by in the clock lambdas:
// 6.5 seconds is 6.5 / 86400 of a day.
constexpr double SecondsPerDay = 86400.0;

// Fills %1 and %2 with the HTTP and HTTPS ports, and puts Extra on a line of its own inside
// [Server], so IdleTime=100 or DevMode=1 lands in that section; with no Extra that line is blank.
QString IniText(int HttpPort, int HttpsPort, const QString& Extra = {}) {
    return QStringLiteral("[Server]\nDomains=app.example\nProxyMonitor=0\n%3\n[Server_HTTP]\nPort=%1\n"
                          "[Server_HTTPS]\nPort=%2\n")
        .arg(HttpPort)
        .arg(HttpsPort)
        .arg(Extra);
}

// Compares icons by their 16-pixel renderings, which is how the error test tells the tray's icon
// from ErrorIcon().
bool SameIcon(const QIcon& A, const QIcon& B) { return A.pixmap(16).toImage() == B.pixmap(16).toImage(); }

} // namespace

// The main window against a real host on ephemeral loopback ports, dialogs answered by a hook.
class TMainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TGuiTestEnv> FEnv;
    // Built by Start or directly by a test; cleanup shuts it down before releasing it.
    std::unique_ptr<TFmMain> FWindow;
    // Chosen afresh in init; defaultsChangeNothingOnDiskUntilRestart replaces both before its
    // restart so the later checks match.
    int FHttpPort = 0;
    int FHttpsPort = 0;

    // WithDomain false strips the Domains line so the saved domain list is empty, which
    // restartWithNonDefaultPortNeedsASavedDomain needs; the replaced text must match IniText's
    // line exactly or nothing is removed.
    void WriteSettings(const QString& Extra = {}, bool WithDomain = true) {
        QString Text = IniText(FHttpPort, FHttpsPort, Extra);
        if (!WithDomain)
            Text.replace(QStringLiteral("Domains=app.example\n"), QString());
        FEnv->WriteIni(Text);
    }

    // Creates the window and waits until its start watch has finished.
    void Start() {
        FWindow = std::make_unique<TFmMain>();
        // A stopped timer_Start only means the watch has ended, whether started or in error;
        // callers check IsStarted or ErrorShown themselves.
        QTRY_VERIFY_WITH_TIMEOUT(!FWindow->timer_Start->isActive(), StartTimeoutMs);
    }

    // The running host's live settings, not a fresh load of the file; tests load a separate
    // THostSettings from disk to see what was actually saved.
    THostSettings& Settings() { return CurrentHost()->Settings(); }

    // Proves only that a TCP connect succeeds within three seconds; the socket goes away on
    // return. The connect also counts as a connection for the host, which
    // trayFollowsTheLastConnection uses to set LastConnect.
    bool HostAnswersOn(int Port) {
        QTcpSocket Socket;
        Socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(Port));
        return Socket.waitForConnected(3000);
    }

private slots:
    // Setup done once for all tests: the environment, application info and the web server. The
    // tray is declared available so that the window takes the tray paths tested here.
    void initTestCase() {
        FEnv = std::make_unique<TGuiTestEnv>();
        InitApplicationInfo();
        WebServerInitialize();
        TFmMain::SetSystemTrayAvailable(true);
    }

    // Pairs with WebServerInitialize and runs after the last cleanup has shut the window down.
    void cleanupTestCase() { WebServerFinalize(); }

    // Fresh ports per test keep a port held by the previous host or by a test's own listener from
    // colliding. Answers and recorded dialogs are reset before the file is written.
    void init() {
        FHttpPort = TGuiTestEnv::FreePort();
        FHttpsPort = TGuiTestEnv::FreePort();
        FEnv->Answer = nullptr;
        FEnv->ClearDialogs();
        WriteSettings();
    }

    // Shutdown runs while the window still exists and tears the host down. The file is removed so
    // the next init starts from IniText alone.
    void cleanup() {
        if (FWindow)
            FWindow->Shutdown();
        FWindow.reset();
        FEnv->RemoveIni();
    }

    // A normal start must raise no dialog at all, must leave text in the status memo, and must end
    // hidden in the tray with the tray timer still running.
    void startWatchReachesStarted() {
        Start();
        QVERIFY(CurrentHost()->IsStarted());
        QVERIFY(!FWindow->ErrorShown());
        QVERIFY(FWindow->HiddenInTray());
        QVERIFY(!FWindow->isVisible());
        QVERIFY(FWindow->timer_Tray->isActive());
        QVERIFY(!FWindow->TrayIcon->isVisible()); // idle time set, no connection yet
        QVERIFY(!FWindow->memo_Status->toPlainText().isEmpty());
        QVERIFY(HostAnswersOn(FHttpPort));
        QVERIFY(FEnv->Dialogs.empty());
    }

    // Stopping timer_Start right after construction holds back the automatic watch, so the
    // listeners can be stopped before the ticks are driven by hand. Nine ticks with no listener
    // pass quietly; the tenth gives up, stops both timers and shows the error icon while the
    // window stays hidden.
    void errorIconAfterTenTicksWithoutListeners() {
        FWindow = std::make_unique<TFmMain>();
        FWindow->timer_Start->stop();
        CurrentHost()->StopServers();
        FWindow->timer_Start->start();
        // Ticks 1 to 9: no error yet.
        for (int Tick = 1; Tick < 10; ++Tick) {
            FWindow->EOnTimer(FWindow->timer_Start);
            QVERIFY(!FWindow->ErrorShown());
        }
        // Tenth tick.
        FWindow->EOnTimer(FWindow->timer_Start);
        QVERIFY(FWindow->ErrorShown());
        QVERIFY(!FWindow->timer_Start->isActive());
        QVERIFY(!FWindow->timer_Tray->isActive());
        QVERIFY(FWindow->TrayIcon->isVisible());
        QVERIFY(SameIcon(FWindow->TrayIcon->icon(), ErrorIcon()));
        QVERIFY(FWindow->HiddenInTray());
        // The error freezes the tray: the idle logic leaves it alone.
        FWindow->EOnTimer(FWindow->timer_Tray);
        QVERIFY(FWindow->TrayIcon->isVisible());
    }

    // Idle time 0: the icon shows and stays; the timer runs on only until the first connection.
    void trayShownForIdleTimeZero() {
        Start();
        FWindow->edt_HideIcon->setText(QStringLiteral("0"));
        FWindow->EOnTimer(FWindow->timer_Tray);
        QVERIFY(FWindow->TrayIcon->isVisible());
        QVERIFY(FWindow->timer_Tray->isActive());
        // A connection is marked. With idle time 0 the next tick keeps the icon and stops the
        // timer.
        CurrentHost()->UpdateLastConnect();
        FWindow->EOnTimer(FWindow->timer_Tray);
        QVERIFY(FWindow->TrayIcon->isVisible());
        QVERIFY(!FWindow->timer_Tray->isActive());
    }

    // A LastConnect of 0.0 means nothing has connected since the start; the tick keeps the icon
    // hidden and the timer running.
    void trayStaysHiddenUntilTheFirstConnection() {
        Start();
        QCOMPARE(CurrentHost()->LastConnect(), 0.0);
        FWindow->EOnTimer(FWindow->timer_Tray);
        QVERIFY(!FWindow->TrayIcon->isVisible());
        QVERIFY(FWindow->timer_Tray->isActive());
    }

    void trayFollowsTheLastConnection() {
        Start();
        QVERIFY(HostAnswersOn(FHttpPort));
        // LastConnect is set asynchronously after the connect, hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(CurrentHost()->LastConnect() > 0, StartTimeoutMs);
        const TDateTime Connected = CurrentHost()->LastConnect();
        FWindow->edt_HideIcon->setText(QStringLiteral("5"));

        // A fixed clock makes the idle check independent of real time. With idle time 5, one
        // second after the connection is inside the window, so the icon shows and the timer is set
        // to 5000 ms.
        FWindow->SetClock([Connected] { return Connected + 1 / SecondsPerDay; });
        FWindow->EOnTimer(FWindow->timer_Tray);
        QVERIFY(FWindow->TrayIcon->isVisible());
        QCOMPARE(FWindow->timer_Tray->interval(), 5000);
        QVERIFY(FWindow->timer_Tray->isActive());

        // At 6.5 seconds the 5-second idle time has passed, so the icon hides and the timer falls
        // back to 1000 ms.
        FWindow->SetClock([Connected] { return Connected + 6.5 / SecondsPerDay; });
        FWindow->EOnTimer(FWindow->timer_Tray);
        QVERIFY(!FWindow->TrayIcon->isVisible());
        QCOMPARE(FWindow->timer_Tray->interval(), 1000);
        QVERIFY(FWindow->timer_Tray->isActive());
    }

    // 1023 and 65535 lie just outside [1024..65534], and an empty field is refused too.
    void restartRefusesAPortOutOfRange_data() {
        QTest::addColumn<QString>("Typed");
        QTest::newRow("below") << QStringLiteral("1023");
        QTest::newRow("above") << QStringLiteral("65535");
        QTest::newRow("empty") << QString();
    }

    // A refused restart puts the running port back into the edit, keeps the host started on the
    // old port and leaves the file byte for byte unchanged.
    void restartRefusesAPortOutOfRange() {
        QFETCH(QString, Typed);
        Start();
        const QString Before = FEnv->ReadIni();
        FWindow->Frm_HTTP->edt_Port->setText(Typed);
        FWindow->btn_Restart->click();
        QCOMPARE(FEnv->Messages(), std::vector<std::string>{"Порт должен находиться в диапазоне [1024..65534]!"});
        QCOMPARE(FWindow->Frm_HTTP->edt_Port->text(), QString::number(FHttpPort));
        QVERIFY(CurrentHost()->IsStarted());
        QCOMPARE(Settings().Server_RPC().Port(), FHttpPort);
        QCOMPARE(FEnv->ReadIni(), Before);
    }

    // A port held by another listener in this process is refused with the busy message, and the
    // HTTPS edit falls back to the running port.
    void restartRefusesABusyPort() {
        Start();
        QTcpServer Other;
        // Port 0 lets the system pick a free port, which this socket then holds until the test
        // ends.
        QVERIFY(Other.listen(QHostAddress::LocalHost, 0));
        const QString Busy = QString::number(Other.serverPort());
        FWindow->Frm_HTTPS->edt_Port->setText(Busy);
        FWindow->btn_Restart->click();
        QCOMPARE(FEnv->Messages(), std::vector<std::string>{"Порт " + Busy.toStdString() + " занят!"});
        QCOMPARE(FWindow->Frm_HTTPS->edt_Port->text(), QString::number(FHttpsPort));
        QCOMPARE(Settings().Server_SSL().Port(), FHttpsPort);
        QVERIFY(CurrentHost()->IsStarted());
    }

    // The running ports are held by the host itself: a port test would call them busy.
    void restartWithUnchangedPortsRunsNoPortTest() {
        Start();
        FWindow->btn_Restart->click();
        // Only the reminder appears; the running ports raise no busy message.
        QCOMPARE(FEnv->Messages(), std::vector<std::string>{"Не забудьте перезапустить браузер при смене порта!"});
        // The restart may already be done or may still be in its start watch; either is accepted
        // before waiting for the watch to end.
        QVERIFY(FWindow->timer_Start->isActive() || CurrentHost()->IsStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!FWindow->timer_Start->isActive(), StartTimeoutMs);
        QVERIFY(!FWindow->ErrorShown());
        QVERIFY(HostAnswersOn(FHttpPort));
    }

    // With no saved domain, a port other than the default needs one. The domain typed into the
    // memo is not saved yet, so the restart is refused. Unlike the range and busy cases, the typed
    // port stays in its edit, while the host and the settings keep the old port.
    void restartWithNonDefaultPortNeedsASavedDomain() {
        WriteSettings({}, false);
        Start();
        const QString Typed = QString::number(TGuiTestEnv::FreePort());
        FWindow->Frm_HTTP->edt_Port->setText(Typed);
        // Typed but not saved: it does not count.
        FWindow->Frm_Server->memo_Domains->setPlainText(QStringLiteral("typed.example"));
        FWindow->btn_Restart->click();
        QCOMPARE(FEnv->Messages(), std::vector<std::string>{"Укажите домен для информирования о смене порта!"});
        QCOMPARE(FWindow->Frm_HTTP->edt_Port->text(), Typed);
        QCOMPARE(Settings().Server_RPC().Port(), FHttpPort);
        QVERIFY(CurrentHost()->IsStarted());
        QVERIFY(HostAnswersOn(FHttpPort));
    }

    // A free port passes every check; after the watch the host answers on it and the file holds
    // it.
    void restartMovesTheHostToANewPort() {
        Start();
        const int NewPort = TGuiTestEnv::FreePort();
        FWindow->Frm_HTTP->edt_Port->setText(QString::number(NewPort));
        FWindow->btn_Restart->click();
        QTRY_VERIFY_WITH_TIMEOUT(!FWindow->timer_Start->isActive(), StartTimeoutMs);
        QVERIFY(!FWindow->ErrorShown());
        QVERIFY(HostAnswersOn(NewPort));
        // Only checks that some Port= line carries the new value.
        QVERIFY(FEnv->ReadIni().contains(QStringLiteral("Port=%1").arg(NewPort)));
    }

    void defaultsChangeNothingOnDiskUntilRestart() {
        WriteSettings(QStringLiteral("IdleTime=100"));
        Start();
        QVERIFY(FWindow->TabsShown()); // settings that differ from the defaults reveal the tabs
        const QString Before = FEnv->ReadIni();
        // Defaults fill the controls with 300 seconds of idle time, the proxy monitor on and port
        // 11754, but keep the domain list; the file is not touched.
        FWindow->btn_Defaults->click();
        QCOMPARE(FWindow->edt_HideIcon->text(), QStringLiteral("300"));
        QVERIFY(FWindow->chk_DynamicOption->isChecked());
        QCOMPARE(FWindow->Frm_HTTP->edt_Port->text(), QStringLiteral("11754"));
        QCOMPARE(FWindow->Frm_Server->memo_Domains->toPlainText(), QStringLiteral("app.example"));
        QCOMPARE(FEnv->ReadIni(), Before);

        // Ports of the test's own instead of the defaults, which may be taken on this machine. The
        // defaults also reset the running ports in memory, so these go through the port test.
        FHttpPort = TGuiTestEnv::FreePort();
        FHttpsPort = TGuiTestEnv::FreePort();
        FWindow->Frm_HTTP->edt_Port->setText(QString::number(FHttpPort));
        FWindow->Frm_HTTPS->edt_Port->setText(QString::number(FHttpsPort));
        FWindow->btn_Restart->click();
        QCOMPARE(FEnv->Messages(), std::vector<std::string>{"Не забудьте перезапустить браузер при смене порта!"});
        QTRY_VERIFY_WITH_TIMEOUT(!FWindow->timer_Start->isActive(), StartTimeoutMs);
        // A separate object loaded from the file shows what the restart saved: the defaults for
        // idle time and proxy monitor, together with the test's port and the kept domain.
        THostSettings Saved(FEnv->IniFileName().toStdString());
        Saved.Load();
        QCOMPARE(Saved.IdleTime(), 300);
        QVERIFY(Saved.ProxyMonitor());
        QCOMPARE(Saved.Server_RPC().Port(), FHttpPort);
        QCOMPARE(Saved.Server().Domains(), std::string("app.example"));
    }

    // IsTrusted runs on a worker thread as a connection thread would, and the test polls on the
    // GUI thread so the window can put the question. The unknown domain is confirmed, shown in the
    // memo and saved after the existing one, joined by ';'.
    void workerConfirmsADomainThatIsAddedAndSaved() {
        Start();
        std::atomic<int> Trusted{-1};
        std::thread Worker([&] {
            // The first argument is the origin and the second the page quoted in the question; the
            // domain added is the origin's host, new.example.
            Trusted = Settings().Server().DomainList().IsTrusted("https://new.example", "https://new.example/pay?x=1");
        });
        QTRY_VERIFY_WITH_TIMEOUT(Trusted != -1, StartTimeoutMs);
        Worker.join();
        QCOMPARE(Trusted.load(), 1);
        QCOMPARE(FEnv->Messages(),
                 std::vector<std::string>{"Страница \"https://new.example/pay?x=1\" пытается получить доступ к "
                                          "крипто-плагину.\r\nРазрешить и добавить домен \"new.example\" в "
                                          "список доверенных?"});
        QCOMPARE(FEnv->Dialogs.front().DlgType, TMsgDlgType::mtConfirmation);
        QVERIFY(FWindow->Frm_Server->memo_Domains->toPlainText().contains(QStringLiteral("new.example")));
        THostSettings Saved(FEnv->IniFileName().toStdString());
        Saved.Load();
        QCOMPARE(Saved.Server().Domains(), std::string("app.example;new.example"));
    }

    // A real request from a page of a new domain: the connection thread asks through the window.
    void pageOfANewDomainIsAskedAbout_data() {
        QTest::addColumn<int>("Answer");
        QTest::addColumn<QByteArray>("Status");
        QTest::newRow("yes") << mrYes << QByteArray("HTTP/1.0 200");
        QTest::newRow("no") << mrNo << QByteArray("HTTP/1.0 403");
    }

    void pageOfANewDomainIsAskedAbout() {
        QFETCH(int, Answer);
        QFETCH(QByteArray, Status);
        Start();
        FEnv->Answer = [Answer](const TMessageBoxRequest&) { return Answer; };
        // A version command posted with the Origin of an unknown domain; the read loop below waits
        // for the host to close the connection after its reply.
        const QByteArray Body = R"({"cmd":"version"})";
        QTcpSocket Socket;
        Socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(FHttpPort));
        QVERIFY(Socket.waitForConnected(3000));
        Socket.write("POST / HTTP/1.0\r\nOrigin: http://fresh.example:8080\r\nContent-Type: text/plain\r\n"
                     "Content-Length: " + QByteArray::number(Body.size()) + "\r\n\r\n" + Body);
        QByteArray Reply;
        // Appends whatever has arrived on every poll until the socket is unconnected, then reads
        // once more for bytes that came with the close.
        QTRY_VERIFY_WITH_TIMEOUT((Reply += Socket.readAll(), Socket.state() == QAbstractSocket::UnconnectedState),
                                 StartTimeoutMs);
        Reply += Socket.readAll();
        QVERIFY2(Reply.startsWith(Status), Reply.constData());
        QCOMPARE(FEnv->Dialogs.size(), std::size_t{1});
        // The domain in the question keeps its non-default port 8080.
        QVERIFY(FEnv->Dialogs.front().Msg.find("\"fresh.example:8080\"") != std::string::npos);
        THostSettings Saved(FEnv->IniFileName().toStdString());
        Saved.Load();
        QCOMPARE(Saved.Server().Domains(),
                 std::string(Answer == mrYes ? "app.example;fresh.example:8080" : "app.example"));
    }

    // Both threads ask at the same time. The hook answers by the domain quoted in each message, so
    // each thread must get the answer to its own question, and only yes.example is added.
    void twoWorkersAskingAtOnceGetTheirOwnAnswers() {
        Start();
        FEnv->Answer = [](const TMessageBoxRequest& R) {
            return R.Msg.find("\"yes.example\"") != std::string::npos ? mrYes : mrNo;
        };
        std::atomic<int> Yes{-1};
        std::atomic<int> No{-1};
        auto& Domains = Settings().Server().DomainList();
        // Empty page argument.
        std::thread A([&] { Yes = Domains.IsTrusted("http://yes.example", ""); });
        std::thread B([&] { No = Domains.IsTrusted("http://no.example", ""); });
        QTRY_VERIFY_WITH_TIMEOUT(Yes != -1 && No != -1, StartTimeoutMs);
        A.join();
        B.join();
        QCOMPARE(Yes.load(), 1);
        QCOMPARE(No.load(), 0);
        QCOMPARE(FEnv->Dialogs.size(), std::size_t{2});
        QCOMPARE(Settings().Server().Domains(), std::string("app.example;yes.example"));
    }

    // A question shows the hidden window on top for its duration and hides it again afterwards.
    void questionBringsTheWindowOutOfTheTray() {
        Start();
        QVERIFY(FWindow->HiddenInTray());
        bool VisibleDuringQuestion = false;
        // The hook runs while the question is up, so it samples visibility at that moment.
        FEnv->Answer = [&](const TMessageBoxRequest&) {
            VisibleDuringQuestion = FWindow->isVisible();
            return mrNo;
        };
        std::atomic<int> Answer{-1};
        // Asked from a worker like a connection thread; the hook's No gives false.
        std::thread Worker([&] { Answer = FWindow->AskUser("Q?") ? 1 : 0; });
        QTRY_VERIFY_WITH_TIMEOUT(Answer != -1, StartTimeoutMs);
        Worker.join();
        QCOMPARE(Answer.load(), 0);
        QVERIFY(VisibleDuringQuestion);
        QVERIFY(FWindow->HiddenInTray());
        QVERIFY(!FWindow->isVisible());
    }

    // Page and domain come from request headers: markup in them must stay text.
    void questionTextIsPlain() {
        Start();
        std::atomic<int> Trusted{-1};
        std::thread Worker([&] { Trusted = Settings().Server().DomainList().IsTrusted("", "http://x.example/<b>hi</b>"); });
        QTRY_VERIFY_WITH_TIMEOUT(Trusted != -1, StartTimeoutMs);
        Worker.join();
        QCOMPARE(FEnv->Dialogs.size(), std::size_t{1});
        // The recorded text still holds the tags literally.
        QVERIFY(FEnv->Dialogs.front().Msg.find("<b>hi</b>") != std::string::npos);
    }

    // close() reports the close as refused and the window goes to the tray instead. A minimise
    // also ends hidden, but only after the state change is processed, hence the wait.
    void closeAndMinimiseHideTheWindow() {
        Start();
        FWindow->ShowFromTray();
        QVERIFY(FWindow->isVisible());
        QVERIFY(!FWindow->close());
        QVERIFY(FWindow->HiddenInTray());
        FWindow->ShowFromTray();
        FWindow->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(FWindow->HiddenInTray(), StartTimeoutMs);
        QVERIFY(!FWindow->isVisible());
    }

    void ctrlAltDRevealsTheSettings() {
        Start();
        FWindow->ShowFromTray();
        // The test's ports differ from the defaults, which shows the tabs by itself: hide them again.
        FWindow->pCtrl_Host->tabBar()->hide();
        QVERIFY(!FWindow->TabsShown());
        // Ctrl+D alone does nothing; only the Ctrl+Alt+D chord reveals the tabs.
        QTest::keyClick(FWindow->memo_Status, Qt::Key_D, Qt::ControlModifier);
        QVERIFY(!FWindow->TabsShown());
        QTest::keyClick(FWindow->memo_Status, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(FWindow->TabsShown());
    }

    // The popup handler enables Show only while the window is hidden; a double click on the icon
    // shows the window, after which Show is disabled.
    void trayMenuOpensOnlyAHiddenWindow() {
        Start();
        FWindow->EOnPopup();
        QVERIFY(FWindow->mnu_Show->isEnabled());
        FWindow->EOnDblClick();
        QVERIFY(FWindow->isVisible());
        FWindow->EOnPopup();
        QVERIFY(!FWindow->mnu_Show->isEnabled());
    }

    // DevMode=1 shows the tabs and the tray icon at start and hides Restart. It shows the
    // developer panel and the port check button, and Start stays disabled while the host runs.
    void developerModeShowsTheDeveloperControls() {
        WriteSettings(QStringLiteral("DevMode=1"));
        Start();
        QVERIFY(FWindow->TabsShown());
        QVERIFY(FWindow->TrayIcon->isVisible());
        QVERIFY(FWindow->btn_Restart->isHidden());
        QVERIFY(!FWindow->pnl_DevButtons->isHidden());
        QVERIFY(!FWindow->Frm_HTTP->btn_CheckPort->isHidden());
        QVERIFY(FWindow->btn_Stop->isEnabled());
        QVERIFY(!FWindow->btn_Start->isEnabled());
        FWindow->ShowFromTray();
        FWindow->btn_Stop->click();
        QVERIFY(FWindow->isVisible()); // Stop does not hide in developer mode
        QVERIFY(!CurrentHost()->IsStarted());
        QVERIFY(FWindow->btn_Start->isEnabled());
        FWindow->btn_Start->click();
        // Start brings the host up asynchronously.
        QTRY_VERIFY_WITH_TIMEOUT(CurrentHost()->IsStarted(), StartTimeoutMs);
    }

    // Each click toggles the monitor and updates the option in memory and in the file at once; the
    // file is checked after the first click only.
    void proxyCheckBoxStartsAndStopsTheMonitorAndSaves() {
        Start();
        QVERIFY(!FWindow->ProxyMonitorRunning());
        FWindow->chk_DynamicOption->click();
        QVERIFY(FWindow->ProxyMonitorRunning());
        QVERIFY(Settings().ProxyMonitor());
        THostSettings Saved(FEnv->IniFileName().toStdString());
        Saved.Load();
        QVERIFY(Saved.ProxyMonitor());
        FWindow->chk_DynamicOption->click();
        QVERIFY(!FWindow->ProxyMonitorRunning());
        QVERIFY(!Settings().ProxyMonitor());
    }

    // Proxy on and the plugin host name missing: the check at start asks, a change asks again with the
    // first sentence, and Yes appends the name.
    void proxyExceptionQuestions() {
        {
            // Proxy on and an empty exception list before the window starts, so the first check
            // finds the plugin host name missing.
            TRegistry Registry;
            QVERIFY(Registry.OpenKey(InternetSettingsKey, true));
            Registry.WriteInteger("ProxyEnable", 1);
            Registry.WriteString("ProxyOverride", "");
        }
        Start();
        // No leaves the list unchanged, so the later registry change still lacks the name and
        // leads to a second question.
        FEnv->Answer = [](const TMessageBoxRequest&) { return mrNo; };
        FWindow->chk_DynamicOption->click();
        QVERIFY(FWindow->ProxyMonitorRunning());
        const std::string Ask = "Добавить криптоплагин в список исключений прокси?";
        QCOMPARE(FEnv->Messages(), std::vector<std::string>{Ask});

        // Back to the environment's own answer, which the final registry check shows was accepted.
        FEnv->Answer = nullptr;
        {
            TRegistry Registry;
            QVERIFY(Registry.OpenKey(InternetSettingsKey, false));
            // Changing the exceptions while the monitor runs makes it ask again.
            Registry.WriteString("ProxyOverride", "*.local;");
        }
        QTRY_COMPARE_WITH_TIMEOUT(FEnv->Dialogs.size(), std::size_t{2}, StartTimeoutMs);
        QCOMPARE(FEnv->Dialogs.back().Msg, "Изменились настройки исключений прокси.\r\n" + Ask);
        TRegistry Registry;
        QVERIFY(Registry.OpenKeyReadOnly(InternetSettingsKey));
        // The name is appended straight after the existing list, whose trailing ';' separates it.
        QCOMPARE(Registry.ReadString("ProxyOverride"), "*.local;" + std::string(PluginHostName));
        FWindow->chk_DynamicOption->click();
        QVERIFY(!FWindow->ProxyMonitorRunning());
    }

    void exitMenuFreesTheTrayIcon() {
        Start();
        // Exit frees the tray icon and nulls the pointer; cleanup still runs Shutdown afterwards.
        FWindow->EOnClick(FWindow->mnu_Exit);
        QVERIFY(FWindow->TrayIcon == nullptr);
    }

    void otherInstanceBringsTheWindowForward() {
        Start();
        // Another start with empty parameters shows the window and the tray icon and takes the
        // window out of the tray.
        FWindow->EOnOtherInstance({});
        QVERIFY(FWindow->isVisible());
        QVERIFY(FWindow->TrayIcon->isVisible());
        QVERIFY(!FWindow->HiddenInTray());
    }
};

// QTEST_MAIN supplies the QApplication the widgets need; the moc include provides the Q_OBJECT
// code for this class defined in a .cpp file.
QTEST_MAIN(TMainWindowTest)
#include "MainWindow_test.moc"
