#include <QApplication>
#include <iostream>
#include <memory>

#include "host/U_HeadlessHost.h"
#include "logging/U_LogFile.h"
#include "ui/Fm_Main.h"
#include "ui/U_AppInfo.h"
#include "ui/U_SingleInstance.h"
#include "webserver/U_WebServer.h"

int main(int argc, char** argv) {
    // The core's options run before any window exists: only the desktop program needs a display.
    if (const TLaunchRequest Request = ParseLaunchRequest(argc, argv); Request.Mode != TLaunchMode::Desktop)
        return RunWithoutWindow(Request, "orvane-plugin-host", std::cout, std::cerr);
    QApplication App(argc, argv);
    InitApplicationInfo();
    WebServerInitialize();
    TUniqueInstance Unique(SettingsIdentity());
    if (Unique.IsAnotherRunning(QApplication::arguments().mid(1))) {
        HostLog(nullptr, "Another instance is running! Exiting...", lkInfo);
        WebServerFinalize();
        return 0;
    }
    // The window lives in the tray: closing it must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    auto FmMain = std::make_unique<TFmMain>();
    QObject::connect(&Unique, &TUniqueInstance::OtherInstance, FmMain.get(), &TFmMain::EOnOtherInstance);
    const int ExitCode = QApplication::exec();
    // The stop sequence runs while the host exists, so the plugin library gets its shutdown call.
    FmMain->Shutdown();
    WebServerFinalize();
    FmMain.reset();
    return ExitCode;
}
