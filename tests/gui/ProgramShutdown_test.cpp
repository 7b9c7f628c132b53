#include <QTest>
#include <QTimer>
#include <dlfcn.h>
#include <memory>

#include "host/U_PluginHost.h"
#include "plugins/TestPluginHooks.h"
#include "support/GuiTestEnv.h"
#include "ui/Fm_Main.h"
#include "ui/U_AppInfo.h"
#include "ui/U_HostAccess.h"
#include "webserver/U_WebServer.h"

// The end of the program: this test binary finds the recording test plugin first (its RUNPATH), so it can
// see what the library was told before it went.
class TProgramShutdownTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TGuiTestEnv> FEnv;

private slots:
    void initTestCase() {
        FEnv = std::make_unique<TGuiTestEnv>();
        FEnv->WriteIni(QStringLiteral("[Server]\nDomains=app.example\nProxyMonitor=0\n[Server_HTTP]\nPort=%1\n"
                                      "[Server_HTTPS]\nPort=%2\n")
                           .arg(TGuiTestEnv::FreePort())
                           .arg(TGuiTestEnv::FreePort()));
        InitApplicationInfo();
        WebServerInitialize();
        TFmMain::SetSystemTrayAvailable(true);
    }

    void cleanupTestCase() { WebServerFinalize(); }

    void libraryGetsItsShutdownAfterTheListenersStopped() {
        auto Window = std::make_unique<TFmMain>();
        QTRY_VERIFY_WITH_TIMEOUT(!Window->timer_Start->isActive(), 10000);
        QVERIFY(!Window->ErrorShown());
        // Keep the library mapped past the host's unload, to read its counters afterwards.
        void* Library = dlopen(PluginLibraryName, RTLD_NOW | RTLD_NOLOAD);
        QVERIFY(Library != nullptr);
        auto Counters = reinterpret_cast<TTestPlugin_Counters>(dlsym(Library, "TestPlugin_Counters"));
        QVERIFY2(Counters != nullptr, "the recording test plugin was not the one loaded (see LD_LIBRARY_PATH)");

        Window->Shutdown();
        QVERIFY(CurrentHost() == nullptr);
        TTestPluginCounters Seen{};
        Counters(&Seen);
        dlclose(Library);
        Window.reset();
        QCOMPARE(Seen.Initialize, 1);
        QCOMPARE(Seen.Shutdown, 1);
        QCOMPARE(Seen.ShutdownDuringCommand, 0);
    }
};

QTEST_MAIN(TProgramShutdownTest)
#include "ProgramShutdown_test.moc"
