// Renders the window's two pages into PNG files, on the offscreen platform, for the documentation.
#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <iostream>

#include "support/GuiTestEnv.h"
#include "ui/Fm_Main.h"
#include "ui/U_AppInfo.h"
#include "webserver/U_WebServer.h"

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    // QApplication is built first because it removes the options it recognizes from argc and argv.
    // Only the output folder should be left.
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <output folder>\n";
        return 2;
    }
    const QDir Output(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(Output.path());
    // The environment is set up before the ini file is written and before the window exists, so
    // settings, sockets and dialogs all land in its temporary folders.
    TGuiTestEnv Env;
    Env.WriteIni(QStringLiteral("[Server]\nDomains=bank.example;shop.example\nProxyMonitor=0\n"
                                "[Server_HTTP]\nPort=%1\n[Server_HTTPS]\nPort=%2\n")
                     .arg(TGuiTestEnv::FreePort())
                     .arg(TGuiTestEnv::FreePort()));
    InitApplicationInfo();
    WebServerInitialize();
    TFmMain::SetSystemTrayAvailable(true);
    auto Window = std::make_unique<TFmMain>();
    // The start timer stops once host start-up has finished. qWaitFor keeps processing events
    // while it polls, for at most 10 seconds.
    if (!QTest::qWaitFor([&] { return !Window->timer_Start->isActive(); }, 10000)) {
        std::cerr << "the host did not start\n";
        return 1;
    }
    Window->ShowFromTray();
    QTest::keyClick(Window->memo_Status, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    int Failed = 0;
    const std::pair<QWidget*, const char*> Pages[] = {{Window->tab_Status, "screenshot-status.png"},
                                                      {Window->tab_Settings, "screenshot-settings.png"}};
    for (const auto& [Page, Name] : Pages) {
        Window->pCtrl_Host->setCurrentWidget(Page);
        // Waiting processes events, so the newly selected page is laid out and painted before it
        // is grabbed.
        QTest::qWait(50);
        const QString File = Output.filePath(QString::fromLatin1(Name));
        // grab renders the whole window, not just the page, and save chooses the format from the
        // .png suffix.
        if (!Window->grab().save(File)) {
            std::cerr << "cannot write " << File.toStdString() << "\n";
            ++Failed;
        }
    }
    Window->Shutdown();
    WebServerFinalize();
    // The exit code is 1 if any page could not be written and 2 for wrong usage.
    return Failed == 0 ? 0 : 1;
}
