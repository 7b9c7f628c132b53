/*
 * Gives each GUI test program an isolated environment. The constructor creates config, runtime,
 * data, cache and tmp folders inside a temporary directory, points the XDG variables and TMPDIR at
 * them, and installs a message-box hook that records every request in Dialogs and answers it
 * through Answer or a default. The ini helpers all work on whatever file GetIniFileName reports at
 * the time of the call. The destructor removes the hook.
 */
#include "support/GuiTestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <stdexcept>

#include "systools/OvSysTools.h"

TGuiTestEnv::TGuiTestEnv() {
    // QTemporaryDir creates its folder in its constructor, so isValid is false when that failed.
    // Going on would point every XDG variable at folders that do not exist.
    if (!FRoot.isValid())
        throw std::runtime_error("no temporary folder");
    for (const char* Name : {"config", "runtime", "data", "cache", "tmp"})
        QDir(FRoot.path()).mkpath(QString::fromLatin1(Name));
    // The runtime folder is restricted to its owner, because the XDG base directory rules expect
    // mode 0700 there and Qt warns about any other mode.
    QFile::setPermissions(FRoot.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_CONFIG_HOME", FRoot.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", FRoot.filePath(QStringLiteral("runtime")).toUtf8());
    qputenv("XDG_DATA_HOME", FRoot.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", FRoot.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("TMPDIR", FRoot.filePath(QStringLiteral("tmp")).toUtf8());
    // The hook captures this, which is why copying is deleted and the destructor clears the hook
    // before the object goes away.
    SetMessageBoxHook([this](const TMessageBoxRequest& Request) {
        Dialogs.push_back(Request);
        if (Answer)
            return Answer(Request);
        // Without Answer, a request whose buttons include Yes gets mrYes and any other gets mrOk.
        // For example, mbYes | mbNo gives mrYes.
        return (Request.Buttons & mbYes) != 0 ? mrYes : mrOk;
    });
}

TGuiTestEnv::~TGuiTestEnv() { SetMessageBoxHook(nullptr); }

QString TGuiTestEnv::IniFileName() const { return QString::fromStdString(GetIniFileName()); }

void TGuiTestEnv::WriteIni(const QString& Text) const {
    const QString Name = IniFileName();
    // The configuration folder starts out empty, so the settings file's parent folder has to be
    // created before the file can be opened.
    QDir().mkpath(QFileInfo(Name).path());
    QFile File(Name);
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate) || File.write(Text.toUtf8()) < 0)
        throw std::runtime_error("cannot write " + Name.toStdString());
}

QString TGuiTestEnv::ReadIni() const {
    QFile File(IniFileName());
    // A settings file that is missing or unreadable reads as an empty string rather than raising
    // an error.
    if (!File.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(File.readAll());
}

void TGuiTestEnv::RemoveIni() const { QFile::remove(IniFileName()); }

// Listening on port 0 lets the system choose a port. The probe closes when it goes out of scope,
// so the number is only known to be free at that moment.
int TGuiTestEnv::FreePort() {
    QTcpServer Probe;
    if (!Probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free port");
    return Probe.serverPort();
}

std::vector<std::string> TGuiTestEnv::Messages() const {
    std::vector<std::string> Texts;
    for (const auto& Dialog : Dialogs)
        Texts.push_back(Dialog.Msg);
    return Texts;
}
