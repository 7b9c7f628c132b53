/*
 * Builds the tray program's main window, routes its controls, tray menu and timers to shared
 * handlers, and binds the settings frames to the plugin host's settings. Construction runs in a
 * fixed order: widgets, signal connections, form state, tray icon, then the host, whose settings
 * decide which controls are shown; destruction removes the hooks and bindings before the host
 * stops. The close button never ends the program: the window hides to the tray, or minimises when
 * no tray exists, and only TerminateApplication lets a close through. Questions to the user bring
 * a hidden window forward for the dialog and hide it again afterwards.
 */
#include "ui/Fm_Main.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "browser/U_RegistryMonitor.h"
#include "host/U_PluginHost.h"
#include "logging/U_LogFile.h"
#include "settings/U_Settings.h"
#include "ui/Frm_CommonSettings.h"
#include "ui/Frm_ServerSettings.h"
#include "ui/U_AppInfo.h"
#include "ui/U_FormValues.h"
#include "ui/U_HandlerGuard.h"
#include "ui/U_HostAccess.h"
#include "ui/U_ThreadDialogs.h"
#include "ui/U_UiThread.h"

namespace {

constexpr int FormWidth = 300;
constexpr int FormHeight = 400;

// Shared by every window in the process; when unset, HideToTray asks Qt whether a tray exists.
std::optional<bool> TrayAvailableOverride;

// Sets the object name and hands the widget back, so creating and naming fit in one assignment.
template <class TWidget>
TWidget* Named(TWidget* Widget, const char* Name) {
    Widget->setObjectName(QString::fromLatin1(Name));
    return Widget;
}

} // namespace

TFmMain::TFmMain(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      FClock(&Now) {
    setObjectName(QStringLiteral("FmMain"));
    // Widgets must exist before ConnectHandlers connects their signals and before InitForm and
    // CreateHost touch them.
    CreateComponents();
    ConnectHandlers();
    // FormCreate
    FErrorShown = false;
    // InitForm runs before the host exists, so its UpdateControls sees DevMode as false;
    // CreateHost updates the controls again once settings are loaded.
    InitForm();
    InitTrayIcon();
    CreateHost();
    FRestoreNeeded = false;
    FAskingUser = false;
    // The dialog hooks are set only once the window and host are fully built.
    OnBeforeThreadDialog = [this] { BeforeDialog(); };
    OnAfterThreadDialog = [this] { AfterDialog(); };
}

TFmMain::~TFmMain() {
    // FormDestroy; after Shutdown the host is gone and only the frames' references are cleared.
    OnBeforeThreadDialog = nullptr;
    OnAfterThreadDialog = nullptr;
    StopProxyMonitor();
    // Drops the domain-list callbacks that capture this before the host is stopped.
    UnbindSettings();
    StopHost();
    // Undoes the application-wide filter installed in CreateComponents.
    QApplication::instance()->removeEventFilter(this);
}

void TFmMain::CreateComponents() {
    pCtrl_Host = Named(new QTabWidget(this), "pCtrl_Host");
    tab_Status = Named(CreateStatusPage(), "tab_Status");
    tab_Settings = Named(CreateSettingsPage(), "tab_Settings");
    pCtrl_Host->addTab(tab_Status, QStringLiteral("Статус"));
    pCtrl_Host->addTab(tab_Settings, QStringLiteral("Настройки"));
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(pCtrl_Host);
    resize(FormWidth, FormHeight);
    CreateTray();
    timer_Start = Named(new QTimer(this), "timer_Start");
    // Both timers are only created here with 100 ms and 1 s intervals; their timeouts go to
    // EOnTimer with the timer as sender.
    timer_Start->setInterval(100);
    timer_Tray = Named(new QTimer(this), "timer_Tray");
    timer_Tray->setInterval(1000);
    // Key preview: the window sees every key pressed in any of its controls first.
    QApplication::instance()->installEventFilter(this);
}

QWidget* TFmMain::CreateStatusPage() {
    auto* Page = new QWidget;
    memo_Status = Named(new QPlainTextEdit(Page), "memo_Status");
    memo_Status->setReadOnly(true);
    memo_Status->setLineWrapMode(QPlainTextEdit::NoWrap);
    btn_Hide = Named(new QPushButton(QStringLiteral("Свернуть"), Page), "btn_Hide");
    auto* Layout = new QVBoxLayout(Page);
    Layout->addWidget(memo_Status, 1);
    Layout->addWidget(btn_Hide);
    return Page;
}

QWidget* TFmMain::CreateSettingsPage() {
    auto* Page = new QWidget;
    btn_Defaults = Named(new QPushButton(QStringLiteral("Выставить по умолчанию"), Page), "btn_Defaults");
    pCtrl_Servers = Named(new QTabWidget(Page), "pCtrl_Servers");
    tab_Common = Named(new QWidget, "tab_Common");
    Frm_Server = Named(new TFrmCommonSettings(tab_Common), "Frm_Server");
    (new QVBoxLayout(tab_Common))->addWidget(Frm_Server);
    tab_Ports = Named(new QWidget, "tab_Ports");
    Frm_HTTP = Named(new TFrmServerSettings(tab_Ports), "Frm_HTTP");
    // Both port frames share one class; only the label set here tells them apart on screen.
    Frm_HTTP->lbl_Port->setText(QStringLiteral("HTTP"));
    Frm_HTTPS = Named(new TFrmServerSettings(tab_Ports), "Frm_HTTPS");
    Frm_HTTPS->lbl_Port->setText(QStringLiteral("HTTPS"));
    auto* Ports = new QVBoxLayout(tab_Ports);
    Ports->addWidget(Frm_HTTP);
    Ports->addWidget(Frm_HTTPS);
    Ports->addStretch(1);
    pCtrl_Servers->addTab(tab_Common, QStringLiteral("Домены"));
    pCtrl_Servers->addTab(tab_Ports, QStringLiteral("Порты"));

    chk_DynamicOption = Named(new QCheckBox(Page), "chk_DynamicOption");
    // Stays hidden until UpdateControls(true) gives it its text and shows it.
    chk_DynamicOption->setVisible(false);
    lbl_HideIcon = Named(new QLabel(QStringLiteral("Прятать иконку при неактивности (сек.)"), Page), "lbl_HideIcon");
    lbl_HideIcon->setWordWrap(true);
    edt_HideIcon = Named(new QLineEdit(Page), "edt_HideIcon");
    // With the digit-only validator this allows 0 to 999 seconds, or an empty entry.
    edt_HideIcon->setMaxLength(3);
    edt_HideIcon->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edt_HideIcon));
    edt_HideIcon->setFixedWidth(50);
    auto* IdleRow = new QHBoxLayout;
    IdleRow->addWidget(lbl_HideIcon, 1);
    IdleRow->addWidget(edt_HideIcon);

    btn_Restart = Named(new QPushButton(QStringLiteral("Перезапустить"), Page), "btn_Restart");
    pnl_DevButtons = Named(new QWidget(Page), "pnl_DevButtons");
    btn_Start = Named(new QPushButton(QStringLiteral("Старт"), pnl_DevButtons), "btn_Start");
    btn_Stop = Named(new QPushButton(QStringLiteral("Стоп"), pnl_DevButtons), "btn_Stop");
    auto* DevRow = new QHBoxLayout(pnl_DevButtons);
    DevRow->setContentsMargins(0, 0, 0, 0);
    DevRow->addWidget(btn_Start);
    DevRow->addWidget(btn_Stop);

    auto* Layout = new QVBoxLayout(Page);
    Layout->addWidget(btn_Defaults);
    Layout->addWidget(pCtrl_Servers, 1);
    Layout->addWidget(chk_DynamicOption);
    Layout->addLayout(IdleRow);
    Layout->addWidget(btn_Restart);
    Layout->addWidget(pnl_DevButtons);
    return Page;
}

void TFmMain::CreateTray() {
    TrayMenu = Named(new QMenu(this), "TrayMenu");
    mnu_Show = Named(TrayMenu->addAction(QStringLiteral("Открыть")), "mnu_Show");
    mnu_Logs = Named(TrayMenu->addAction(QStringLiteral("Журналы")), "mnu_Logs");
    sep_1 = Named(TrayMenu->addSeparator(), "sep_1");
    mnu_Exit = Named(TrayMenu->addAction(QStringLiteral("Выход")), "mnu_Exit");
    TrayMenu->setDefaultAction(mnu_Show);
    TrayIcon = Named(new QSystemTrayIcon(this), "TrayIcon");
    TrayIcon->setContextMenu(TrayMenu);
}

void TFmMain::ConnectHandlers() {
    // All buttons, the checkbox and the menu actions share EOnClick, which receives the sender to
    // tell them apart.
    for (QPushButton* Button : {btn_Hide, btn_Defaults, btn_Restart, btn_Start, btn_Stop})
        connect(Button, &QPushButton::clicked, this, [this, Button] { EOnClick(Button); });
    connect(chk_DynamicOption, &QCheckBox::clicked, this, [this] { EOnClick(chk_DynamicOption); });
    for (QAction* Item : {mnu_Show, mnu_Logs, mnu_Exit})
        connect(Item, &QAction::triggered, this, [this, Item] { EOnClick(Item); });
    connect(TrayMenu, &QMenu::aboutToShow, this, &TFmMain::EOnPopup);
    // Only a double click is acted on; other activations leave the menu to Qt.
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
        if (Reason == QSystemTrayIcon::DoubleClick)
            EOnDblClick();
    });
    connect(timer_Start, &QTimer::timeout, this, [this] { EOnTimer(timer_Start); });
    connect(timer_Tray, &QTimer::timeout, this, [this] { EOnTimer(timer_Tray); });
}

void TFmMain::InitForm() {
    setWindowTitle(QString::fromUtf8(ApplicationTitle));
    pCtrl_Host->setCurrentWidget(tab_Status);
    pCtrl_Servers->setCurrentWidget(tab_Common);
    UpdateControls(true);
}

void TFmMain::InitTrayIcon() {
    TrayIcon->setIcon(ApplicationIcon());
    TrayIcon->setToolTip(QString::fromUtf8(ApplicationTitle));
    // The icon stays hidden until dev mode or a call from another instance shows it.
    TrayIcon->hide();
}

void TFmMain::CreateHost() {
    // Each step needs the one before: settings can be bound only once the host exists, loaded only
    // once bound, and the controls updated from them before the host starts.
    CreatePluginHost();
    BindSettings();
    LoadSettingsToForm();
    UpdateControls(false);
    StartHost();
}

void TFmMain::BindSettings() {
    TPluginHost* Host = CurrentHost();
    if (Host == nullptr)
        return;
    THostSettings& Settings = Host->Settings();
    // Each port frame gets its own server settings plus the shared common server settings.
    Frm_HTTP->Bind(&Settings.Server_RPC(), &Settings.Server());
    Frm_HTTPS->Bind(&Settings.Server_SSL(), &Settings.Server());
    Frm_Server->Bind(&Settings.Server());
    // These callbacks capture this, which is why UnbindSettings must clear them before the window
    // goes.
    Settings.Server().DomainList().SetOnConfirmDomain(
        [this](const std::string& APage, const std::string& ADomain) { return ConfirmDomain(APage, ADomain); });
    Settings.Server().DomainList().SetOnNewDomain([this] { NewDomain(); });
}

void TFmMain::UnbindSettings() {
    if (TPluginHost* Host = CurrentHost()) {
        Host->Settings().Server().DomainList().SetOnConfirmDomain(nullptr);
        Host->Settings().Server().DomainList().SetOnNewDomain(nullptr);
    }
    // The frames are unbound even without a host, so none keeps a pointer into settings.
    Frm_HTTP->Bind(nullptr, nullptr);
    Frm_HTTPS->Bind(nullptr, nullptr);
    Frm_Server->Bind(nullptr);
}

void TFmMain::LoadSettingsToForm() {
    TPluginHost* Host = CurrentHost();
    if (Host == nullptr)
        return;
    Frm_HTTP->LoadFromSettings();
    Frm_HTTPS->LoadFromSettings();
    Frm_Server->LoadFromSettings();
    edt_HideIcon->setText(QString::number(Host->Settings().IdleTime()));
    chk_DynamicOption->setChecked(Host->Settings().ProxyMonitor());
}

void TFmMain::SaveSettingsFromForm() {
    TPluginHost* Host = CurrentHost();
    if (Host == nullptr)
        return;
    Frm_HTTP->SaveToSettings();
    Frm_HTTPS->SaveToSettings();
    Frm_Server->SaveToSettings();
    Host->Settings().SetIdleTime(StrToInt(edt_HideIcon->text()));
    Host->Settings().SetProxyMonitor(chk_DynamicOption->isChecked());
}

bool TFmMain::DevMode() const {
    const TPluginHost* Host = CurrentHost();
    return Host != nullptr && Host->Settings().DevMode();
}

bool TFmMain::TabsShown() const { return !pCtrl_Host->tabBar()->isHidden(); }

void TFmMain::ShowTabs(bool Show) { pCtrl_Host->tabBar()->setHidden(!Show); }

void TFmMain::UpdateControls(bool AInitial) {
    const bool Dev = DevMode();
    Frm_HTTP->btn_CheckPort->setVisible(Dev);
    Frm_HTTPS->btn_CheckPort->setVisible(Dev);
    // Outside dev mode the last branch may show the tabs again when the settings differ from
    // defaults.
    ShowTabs(Dev);
    btn_Restart->setVisible(!Dev);
    pnl_DevButtons->setVisible(Dev);
    // The initial pass only sets up the checkbox; the tray and default-settings rules run on later
    // passes.
    if (AInitial) {
        chk_DynamicOption->setText(QStringLiteral("Проверять исключения прокси"));
        chk_DynamicOption->setVisible(true);
    } else if (Dev) {
        if (TrayIcon != nullptr)
            TrayIcon->show();
    } else {
        const TPluginHost* Host = CurrentHost();
        // Outside dev mode the tabs stay hidden while the settings are at their defaults;
        // Ctrl+Alt+D can still reveal them.
        ShowTabs(Host != nullptr && Host->Settings().IsNotDefault());
    }
}

// Passing std::nullopt returns to asking Qt.
void TFmMain::SetSystemTrayAvailable(std::optional<bool> Available) { TrayAvailableOverride = Available; }

void TFmMain::HideToTray() {
    // ShowFromTray turns stay-on-top on; it is turned off here so a hidden or minimised window
    // does not keep it.
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    if (!TrayAvailableOverride.value_or(QSystemTrayIcon::isSystemTrayAvailable())) {
        // Without a tray a hidden window could never be reached again: minimise it instead.
        if (!isMinimized())
            showMinimized();
        return;
    }
    // The minimised state is cleared before hiding so that a later show brings back a normal
    // window.
    setWindowState(Qt::WindowNoState);
    hide();
    // Set only when really hidden; EOnPopup enables the Open item from this flag.
    FHiddenInTray = true;
}

void TFmMain::ShowFromTray() {
    FHiddenInTray = false;
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Only the minimised bit is removed, so a maximised window stays maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    if (const QScreen* Screen = screen())
        move(Screen->availableGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
}

void TFmMain::closeEvent(QCloseEvent* Event) {
    // Once FTerminating is set, a close is accepted so the window can really close.
    if (FTerminating) {
        Event->accept();
        return;
    }
    // The close button never ends the program.
    Event->ignore();
    HideToTray();
}

void TFmMain::changeEvent(QEvent* Event) {
    QWidget::changeEvent(Event);
    // Hiding waits for the next event loop pass so the state change completes first; the state is
    // checked again then, because the window may have been restored meanwhile.
    if (Event->type() == QEvent::WindowStateChange && isMinimized() && !FTerminating)
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                HideToTray();
        });
}

bool TFmMain::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyPress && Watched->isWidgetType() &&
        static_cast<QWidget*>(Watched)->window() == this) {
        const auto* Key = static_cast<QKeyEvent*>(Event);
        FormKeyDown(Key->key(), Key->modifiers());
    }
    // The base filter returns false, so each key still reaches the control it was meant for.
    return QWidget::eventFilter(Watched, Event);
}

void TFmMain::FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers) {
    const auto Wanted = Qt::ControlModifier | Qt::AltModifier;
    // Ctrl and Alt must both be held; extra modifiers such as Shift do not block it.
    if (Key == Qt::Key_D && (Modifiers & Wanted) == Wanted && !TabsShown())
        ShowTabs(true);
}

void TFmMain::EOnPopup() { mnu_Show->setEnabled(FHiddenInTray); }

void TFmMain::EOnDblClick() {
    // A double click does what Open would, and nothing while Open is disabled.
    if (mnu_Show->isEnabled())
        mnu_Show->trigger();
}

void TFmMain::EOnOtherInstance(const QStringList& Parameters) {
    // A second start with "exit" as its first argument ends this instance.
    if (!Parameters.isEmpty() && Parameters.first() == QStringLiteral("exit")) {
        TerminateApplication();
        return;
    }
    if (TrayIcon != nullptr && !TrayIcon->isVisible())
        TrayIcon->show();
    if (FHiddenInTray || isMinimized())
        ShowFromTray();
}

void TFmMain::TerminateApplication() {
    // The flag must be set before quitting so closeEvent and changeEvent stop redirecting to the
    // tray.
    FTerminating = true;
    QApplication::quit();
}

bool TFmMain::AskUser(const std::string& Msg) {
    // Marks the next dialog as a question to the user; BeforeDialog reads and clears it.
    FAskingUser = true;
    return ThreadMessageDlg(Msg, TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes;
}

void TFmMain::BeforeDialog() {
    if (FAskingUser) {
        const QWidget* Active = QApplication::activeWindow();
        // Example: while the window sits in the tray there is no visible active window, so it is
        // shown for the question and AfterDialog hides it again.
        FRestoreNeeded = Active == nullptr || !Active->isVisible();
        if (FRestoreNeeded)
            ShowFromTray();
    }
    // A window that was already visible, or a dialog that is no question, is just brought to the
    // front.
    if (!FAskingUser || !FRestoreNeeded) {
        raise();
        activateWindow();
    }
    FAskingUser = false;
}

void TFmMain::AfterDialog() {
    // Hides only a window that BeforeDialog showed itself.
    if (FRestoreNeeded) {
        FRestoreNeeded = false;
        HideToTray();
    }
}

bool TFmMain::ConfirmDomain(const std::string& APage, const std::string& ADomain) {
    const QString Question =
        QStringLiteral("Страница \"%1\" пытается получить доступ к крипто-плагину.\r\n"
                       "Разрешить и добавить домен \"%2\" в список доверенных?")
            .arg(QString::fromStdString(APage), QString::fromStdString(ADomain));
    // A failed dialog denies the domain rather than passing the exception on to the domain list.
    try {
        return AskUser(Question.toStdString());
    } catch (const std::exception& E) {
        HostLogException(this, "Confirming a domain", E);
        return false;
    }
}

void TFmMain::NewDomain() {
    // The reload and save run through RunOnUiThread and GuardHandler; only the common settings
    // group is saved.
    RunOnUiThread([this] {
        GuardHandler(this, [this] {
            Frm_Server->LoadFromSettings();
            if (TPluginHost* Host = CurrentHost())
                Host->Settings().Save({spCommon});
        });
    });
}
