#include <QApplication>

#include <iostream>

#include "host/U_HeadlessHost.h"
#include "logging/U_LogFile.h"
#include "ui/U_AppInfo.h"
#include "ui/U_SingleInstance.h"

int main(int argc, char** argv) {
    // The core's options run before any window exists: only the desktop program needs a display.
    if (const TLaunchRequest Request = ParseLaunchRequest(argc, argv); Request.Mode != TLaunchMode::Desktop)
        return RunWithoutWindow(Request, "orvane-plugin-host", std::cout, std::cerr);
    QApplication App(argc, argv);
    InitApplicationInfo();
    TUniqueInstance Unique(SettingsIdentity());
    if (Unique.IsAnotherRunning(QApplication::arguments().mid(1))) {
        HostLog(nullptr, "Another instance is running! Exiting...", lkInfo);
        return 0;
    }
    QObject::connect(&Unique, &TUniqueInstance::OtherInstance, &App, [](const QStringList& Parameters) {
        if (!Parameters.isEmpty() && Parameters.first() == QStringLiteral("exit"))
            QApplication::quit();
    });
    return QApplication::exec();
}
