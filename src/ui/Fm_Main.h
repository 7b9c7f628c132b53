#pragma once

#include <QStringList>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "systools/DateTime.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class TFrmCommonSettings;
class TFrmServerSettings;
class TRegMonThread;

// The program's one window: status and settings pages behind a tray icon. It creates and starts the
// host, watches the start, hides in the tray and raises the questions worker threads need answered.
class TFmMain : public QWidget {
    Q_OBJECT
public:
    explicit TFmMain(QWidget* Parent = nullptr);
    ~TFmMain() override;

    QTabWidget* pCtrl_Host;
    QWidget* tab_Status;
    QWidget* tab_Settings;
    QPlainTextEdit* memo_Status;
    QPushButton* btn_Hide;
    QPushButton* btn_Defaults;
    QTabWidget* pCtrl_Servers;
    QWidget* tab_Common;
    QWidget* tab_Ports;
    TFrmCommonSettings* Frm_Server;
    TFrmServerSettings* Frm_HTTP;
    TFrmServerSettings* Frm_HTTPS;
    QCheckBox* chk_DynamicOption;
    QLabel* lbl_HideIcon;
    QLineEdit* edt_HideIcon;
    QPushButton* btn_Restart;
    QWidget* pnl_DevButtons;
    QPushButton* btn_Start;
    QPushButton* btn_Stop;
    QSystemTrayIcon* TrayIcon; // null once "Выход" has freed it
    QMenu* TrayMenu;
    QAction* mnu_Show;
    QAction* mnu_Logs;
    QAction* sep_1;
    QAction* mnu_Exit;
    QTimer* timer_Start;
    QTimer* timer_Tray;

    // A later start of the program handed over its parameters.
    void EOnOtherInstance(const QStringList& Parameters);
    // Handlers shared by the buttons, menu items and timers, dispatching on the sender.
    void EOnClick(QObject* Sender);
    void EOnTimer(QTimer* Sender);
    void EOnPopup();
    void EOnDblClick();

    // A yes/no question from any thread; the calling thread waits for the answer.
    bool AskUser(const std::string& Msg);
    bool ConfirmDomain(const std::string& APage, const std::string& ADomain);
    void NewDomain();

    void StartProxyMonitor();
    void StopProxyMonitor();
    // The check and repair of the proxy exceptions; Changed: a change of the settings was seen.
    void CheckProxyOverride(bool Changed);

    void HideToTray();
    void ShowFromTray();

    // The end of the program: the stop sequence while the host still exists (so the plugin library gets
    // its shutdown call after the listeners stopped), then the host is freed.
    void Shutdown();

    bool ErrorShown() const { return FErrorShown; }
    bool HiddenInTray() const { return FHiddenInTray; }
    bool TabsShown() const;
    bool ProxyMonitorRunning() const;

    // For tests: the clock of the tray logic, and whether the desktop has a system tray.
    void SetClock(std::function<TDateTime()> Clock) { FClock = std::move(Clock); }
    static void SetSystemTrayAvailable(std::optional<bool> Available);

protected:
    void closeEvent(QCloseEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void CreateComponents();
    QWidget* CreateStatusPage();
    QWidget* CreateSettingsPage();
    void CreateTray();
    void ConnectHandlers();

    void InitForm();
    void InitTrayIcon();
    void CreateHost();
    void BindSettings();
    void UnbindSettings();
    void LoadSettingsToForm();
    void SaveSettingsFromForm();
    void UpdateControls(bool AInitial);
    void ShowTabs(bool Show);
    bool DevMode() const;

    void StartHost();
    void CheckStep(bool Ok);
    void ShowErrorIcon();
    void ClearError();
    void StopHost();
    void UpdateStatus();
    void StartWatchTick();
    void TrayTick();
    void RestartClick(QObject* Sender);
    bool PortsPassValidation();
    void ProxyOptionClick();
    void TerminateApplication();
    void FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers);

    void BeforeDialog();
    void AfterDialog();

    bool FErrorShown = false;
    int FStartTicks = 0;
    bool FRestoreNeeded = false;
    std::atomic<bool> FAskingUser{false};
    std::unique_ptr<TRegMonThread> FRegMon;
    bool FHiddenInTray = false;
    bool FTerminating = false;
    std::function<TDateTime()> FClock;
};
