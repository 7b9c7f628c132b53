/*
 * Sets the Qt application's names, desktop file name and window icon, after registering the
 * embedded resources that the icon paths point into. The settings identity is the settings file's
 * name.
 */
#include "ui/U_AppInfo.h"

#include <QApplication>

#include "systools/OvSysTools.h"

static void InitResources() { Q_INIT_RESOURCE(orvane_ui); }

void InitApplicationInfo() {
    InitResources();
    QApplication::setApplicationName(QStringLiteral("orvane-plugin-host"));
    QApplication::setApplicationDisplayName(QString::fromUtf8(ApplicationTitle));
    QApplication::setDesktopFileName(QStringLiteral("orvane-plugin-host"));
    QApplication::setWindowIcon(ApplicationIcon());
}

QIcon ApplicationIcon() { return QIcon(QStringLiteral(":/icons/APP_ICON")); }

QIcon ErrorIcon() { return QIcon(QStringLiteral(":/icons/ERROR_ICO")); }

QString SettingsIdentity() { return QString::fromStdString(GetIniFileName()); }
