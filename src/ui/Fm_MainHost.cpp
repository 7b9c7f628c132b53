// The window's side of the host: start, start watch, stop, status, the tray's idle hiding and the clicks.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <cmath>

#include "host/U_PluginHost.h"
#include "settings/U_Settings.h"
#include "ui/Fm_Main.h"
#include "ui/Frm_CommonSettings.h"
#include "ui/Frm_ServerSettings.h"
#include "ui/U_AppInfo.h"
#include "ui/U_FormValues.h"
#include "ui/U_HandlerGuard.h"
#include "ui/U_HostAccess.h"
#include "ui/U_MessageBox.h"
#include "ui/U_ThreadDialogs.h"
#include "ui/U_UiThread.h"
#include "webserver/U_InitSSL.h"
#include "webserver/U_WebServer.h"

namespace {

// Ticks of the start watch after which the host counts as failed to start.
constexpr int MaxStartTicks = 10;
// TrayTick uses this to turn a difference of TDateTime values into whole seconds. For example,
// 0.001 × 86400 = 86.4, truncated to 86.
constexpr double SecondsPerDay = 86400.0;

} // namespace

// Every step runs even after an earlier one fails, and each failure goes through CheckStep. The
// start watch begins at 1 even when there is no host. Each tick adds one, so the tenth tick
// without a started host ends the watch with the error icon.
void TFmMain::StartHost() {
    if (TPluginHost* Host = CurrentHost()) {
        CheckStep(IsPluginHostNameAvailable());
        CheckStep(IsSSLLoaded());
        CheckStep(Host->LoadPlugin());
        CheckStep(Host->StartServers());
        if (DevMode())
            btn_Start->setEnabled(false);
    }
    FStartTicks = 1;
    timer_Start->start();
}

// Only the first failure shows the tabs. FErrorShown stays set until ClearError, so later failures
// in the same start change nothing.
void TFmMain::CheckStep(bool Ok) {
    if (!Ok && !FErrorShown) {
        ShowTabs(true);
        ShowErrorIcon();
    }
}

// The flag is set even after Exit has freed the tray icon, so TrayTick still stays idle.
void TFmMain::ShowErrorIcon() {
    FErrorShown = true;
    if (TrayIcon == nullptr)
        return;
    TrayIcon->setIcon(ErrorIcon());
    TrayIcon->show();
}

void TFmMain::ClearError() {
    if (!FErrorShown)
        return;
    FErrorShown = false;
    if (TrayIcon != nullptr)
        TrayIcon->setIcon(ApplicationIcon());
}

// Stopping the listeners comes before unloading the plugin. The status is refreshed even when
// there is no host, but then UpdateStatus leaves the memo as it was.
void TFmMain::StopHost() {
    if (TPluginHost* Host = CurrentHost()) {
        // Connection threads may be waiting for an answer on this thread while the listeners stop.
        RunServingUiCalls([Host] { Host->StopServers(); });
        Host->UnloadPlugin();
        if (DevMode()) {
            btn_Start->setEnabled(true);
            btn_Stop->setEnabled(false);
        }
    }
    UpdateStatus();
}

void TFmMain::UpdateStatus() {
    const TPluginHost* Host = CurrentHost();
    if (Host == nullptr)
        return;
    QString Text = QString::fromStdString(Host->GetStatusText());
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    memo_Status->setPlainText(Text);
}

// The thread dialog hooks are dropped before anything stops. The monitor and listeners stop, and
// the settings are unbound, while the host still exists; only then is it freed.
void TFmMain::Shutdown() {
    OnBeforeThreadDialog = nullptr;
    OnAfterThreadDialog = nullptr;
    StopProxyMonitor();
    StopHost();
    UnbindSettings();
    FreePluginHost();
}

// Errors in either tick, such as EConvertError from the idle field, are caught by GuardHandler.
void TFmMain::EOnTimer(QTimer* Sender) {
    GuardHandler(this, [this, Sender] {
        if (Sender == timer_Start)
            StartWatchTick();
        else if (Sender == timer_Tray)
            TrayTick();
    });
}

// Once the watch has stopped, either because the host started or because it ran out of ticks, the
// window hides, the status is refreshed, and the proxy monitor starts if its setting is on. This
// happens even after a failed start.
void TFmMain::StartWatchTick() {
    TPluginHost* Host = CurrentHost();
    if (Host != nullptr && Host->IsStarted()) {
        timer_Start->stop();
        Host->Settings().Save();
        if (DevMode())
            btn_Stop->setEnabled(true);
        else
            timer_Tray->start();
    } else if (++FStartTicks > MaxStartTicks) {
        timer_Start->stop();
        ShowErrorIcon();
    }
    if (timer_Start->isActive())
        return;
    HideToTray();
    UpdateStatus();
    if (Host != nullptr && Host->Settings().ProxyMonitor())
        StartProxyMonitor();
}

// The timer stops itself and is restarted at the end only when needed. With an error shown or in
// dev mode it stays stopped. An idle time of 0 keeps the icon shown. Until a first connection
// (LastConnect 0), the icon is left as it is and the timer keeps its interval.
void TFmMain::TrayTick() {
    timer_Tray->stop();
    if (FErrorShown || DevMode())
        return;
    const int IdleTime = StrToInt(edt_HideIcon->text());
    const TPluginHost* Host = CurrentHost();
    const TDateTime LastConnect = Host != nullptr ? Host->LastConnect() : 0.0;
    if (IdleTime == 0) {
        if (TrayIcon != nullptr)
            TrayIcon->show();
    } else if (LastConnect > 0) {
        // Example: with an idle time of 30 and the last connection 45 seconds ago, 45 > 30 hides
        // the icon and checks every second. At 10 seconds ago the icon shows and the next check
        // comes in 30 seconds.
        const auto Idle = static_cast<long long>(std::trunc(std::fabs(FClock() - LastConnect) * SecondsPerDay));
        const bool Hide = Idle > IdleTime;
        timer_Tray->setInterval(Hide ? 1000 : IdleTime * 1000);
        if (TrayIcon != nullptr)
            TrayIcon->setVisible(!Hide);
    }
    // An idle time of 0 with a connection already seen stops the timer for good.
    if (IdleTime > 0 || LastConnect == 0)
        timer_Tray->start();
}

// Defaults reloads the form even when there is no host. Exit nulls TrayIcon after scheduling its
// deletion, so ShowErrorIcon, ClearError and TrayTick skip it from then on.
void TFmMain::EOnClick(QObject* Sender) {
    GuardHandler(this, [this, Sender] {
        TPluginHost* Host = CurrentHost();
        if (Sender == btn_Defaults) {
            if (Host != nullptr)
                Host->Settings().SetDefaults();
            LoadSettingsToForm();
        } else if (Sender == mnu_Exit) {
            if (TrayIcon != nullptr) {
                TrayIcon->hide();
                TrayIcon->deleteLater();
                TrayIcon = nullptr;
            }
            TerminateApplication();
        } else if (Sender == mnu_Show) {
            ShowFromTray();
        } else if (Sender == btn_Hide) {
            HideToTray();
        } else if (Sender == btn_Restart || Sender == btn_Start || Sender == btn_Stop) {
            RestartClick(Sender);
        } else if (Sender == mnu_Logs) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(HostLogsFolder())));
        } else if (Sender == chk_DynamicOption) {
            ProxyOptionClick();
        }
    });
}

// The checks short-circuit, so only the first failing one shows a message. A failed port check
// also puts the stored port back into its field.
bool TFmMain::PortsPassValidation() {
    return Frm_HTTP->ValidatePort() && Frm_HTTPS->ValidatePort() && Frm_HTTP->CheckDomainsForPort() &&
           Frm_HTTPS->CheckDomainsForPort();
}

// Start validates, saves and starts. Stop only stops, without validation. Restart validates,
// saves, warns about the browser when either port differs from its default, then stops and starts
// again with the error cleared.
void TFmMain::RestartClick(QObject* Sender) {
    if (Sender != btn_Stop && !PortsPassValidation())
        return;
    if (Sender != btn_Stop) {
        SaveSettingsFromForm();
        if (const TPluginHost* Host = CurrentHost();
            Host != nullptr && (Host->Settings().Server_RPC().IsNotDefault() || Host->Settings().Server_SSL().IsNotDefault()))
            ShowMessage("Не забудьте перезапустить браузер при смене порта!");
    }
    if (Sender != btn_Start) {
        if (!DevMode())
            HideToTray();
        StopHost();
    }
    if (Sender != btn_Stop) {
        ClearError();
        StartHost();
    }
}

// Nothing happens while the checkbox already matches the stored setting. Otherwise the monitor is
// started or stopped first, then the form is written to the settings and the host group is saved.
void TFmMain::ProxyOptionClick() {
    TPluginHost* Host = CurrentHost();
    if (Host == nullptr || chk_DynamicOption->isChecked() == Host->Settings().ProxyMonitor())
        return;
    if (chk_DynamicOption->isChecked())
        StartProxyMonitor();
    else
        StopProxyMonitor();
    SaveSettingsFromForm();
    Host->Settings().Save({spHost});
}
