#pragma once

#include <QIcon>
#include <QString>

// The application title, shown as the window caption and the tray hint.
inline constexpr const char* ApplicationTitle = "Orvane Plugin Host";

// Sets the application's names and icon; call once after the application object exists.
void InitApplicationInfo();

// The program's icon and the error icon the tray shows when the host could not start.
QIcon ApplicationIcon();
QIcon ErrorIcon();

// What tells two starts of the program apart: the settings file they use.
QString SettingsIdentity();
