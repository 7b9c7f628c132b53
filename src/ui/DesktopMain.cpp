#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <exception>
#include <memory>
#include <type_traits>

#include "host/U_DesktopModule.h"
#include "logging/U_LogFile.h"
#include "ui/Fm_Main.h"
#include "ui/U_AppInfo.h"
#include "ui/U_SingleInstance.h"
#include "webserver/U_WebServer.h"

namespace {

int RunDesktop(int& Argc, char** Argv) {
    QApplication App(Argc, Argv);
    // Qt's own texts (dialog buttons, context menus) in the user's language, like the program's Russian texts.
    QTranslator QtTexts;
    if (QtTexts.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&QtTexts);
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

} // namespace

// The desktop program's entry, called by the program once it knows a window is wanted. Nothing may
// leave it as an exception: it is called across the module boundary.
extern "C" __attribute__((visibility("default"))) int OrvaneDesktopMain(int Argc, char** Argv) {
    static_assert(std::is_same_v<decltype(&OrvaneDesktopMain), TDesktopMain>);
    try {
        return RunDesktop(Argc, Argv);
    } catch (const std::exception& E) {
        HostLogException(nullptr, "OrvaneDesktopMain", E);
    } catch (...) {
        HostLogCurrentException(nullptr, "OrvaneDesktopMain");
    }
    return 1;
}
