#pragma once

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

#include "ui/U_MessageBox.h"

// A private world for one GUI test program: XDG folders in a temporary directory (so the settings file,
// the registry store and the single-instance socket are its own), and dialogs answered by a hook.
class TGuiTestEnv {
public:
    TGuiTestEnv();
    ~TGuiTestEnv();
    TGuiTestEnv(const TGuiTestEnv&) = delete;
    TGuiTestEnv& operator=(const TGuiTestEnv&) = delete;

    QString Root() const { return FRoot.path(); }
    // The settings file the host of this process reads.
    QString IniFileName() const;
    void WriteIni(const QString& Text) const;
    QString ReadIni() const;
    void RemoveIni() const;

    // A port nobody listens on right now.
    static int FreePort();

    // Every dialog shown since the last Clear, in order; answered by Answer (default: Yes/OK).
    std::vector<TMessageBoxRequest> Dialogs;
    std::function<int(const TMessageBoxRequest&)> Answer;
    void ClearDialogs() { Dialogs.clear(); }
    std::vector<std::string> Messages() const;

private:
    QTemporaryDir FRoot;
};
