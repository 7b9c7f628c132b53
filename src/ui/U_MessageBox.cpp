/*
 * Shows modal message dialogs with Qt, or passes them to an installed hook instead. MessageDlg
 * packs its arguments into a TMessageBoxRequest and calls the hook when one is set; otherwise
 * ShowOnScreen builds a QMessageBox, maps the button bit set to Qt standard buttons through
 * ButtonMap, and maps the pressed button back to a modal-result code. ShowMessage and
 * ShowErrorReport are fixed-argument wrappers around MessageDlg. The hook is shared state guarded
 * by HookLock.
 */
#include "ui/U_MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <mutex>
#include <utility>

namespace {

std::mutex HookLock;
TMessageBoxHook Hook;

// Returns a copy taken under the lock, so the hook runs without HookLock held and
// SetMessageBoxHook may replace it meanwhile; an empty function means no hook.
TMessageBoxHook CurrentHook() {
    std::lock_guard Guard(HookLock);
    return Hook;
}

// mtCustom has no icon.
QMessageBox::Icon IconOf(TMsgDlgType DlgType) {
    switch (DlgType) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

struct TButtonMap {
    TMsgDlgBtn Button;
    QMessageBox::StandardButton Standard;
    int Result;
};

// One row per button bit, read both ways: bits to Qt buttons before the dialog is shown, and the
// pressed Qt button to a modal result afterwards.
constexpr TButtonMap ButtonMap[] = {
    {mbYes, QMessageBox::Yes, mrYes},          {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},             {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore}, {mbClose, QMessageBox::Close, mrClose},
};

// Used only when the request's caption is empty. Warning, error and confirmation have their own
// fixed text; information and custom use the application display name.
QString DefaultCaption(TMsgDlgType DlgType) {
    switch (DlgType) {
    case TMsgDlgType::mtWarning:
        return QStringLiteral("Предупреждение");
    case TMsgDlgType::mtError:
        return QStringLiteral("Ошибка");
    case TMsgDlgType::mtConfirmation:
        return QStringLiteral("Подтверждение");
    case TMsgDlgType::mtInformation:
    case TMsgDlgType::mtCustom:
        break;
    }
    return QApplication::applicationDisplayName();
}

int ShowOnScreen(const TMessageBoxRequest& Request) {
    QMessageBox Box(IconOf(Request.DlgType),
                    Request.Caption.empty() ? DefaultCaption(Request.DlgType) : QString::fromStdString(Request.Caption),
                    QString::fromStdString(Request.Msg));
    // Texts may carry request headers a page controls: never let markup restyle them.
    Box.setTextFormat(Qt::PlainText);
    // For example, mbYes | mbNo gives Yes|No. A set with no listed bit, such as 0, gives an empty
    // set, which the next step replaces with Ok so the dialog can always be closed.
    QMessageBox::StandardButtons Standard;
    for (const auto& Entry : ButtonMap)
        if ((Request.Buttons & Entry.Button) != 0)
            Standard |= Entry.Standard;
    Box.setStandardButtons(Standard == QMessageBox::StandardButtons() ? QMessageBox::Ok : Standard);
    Box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // With standard buttons only, exec returns the StandardButton that closed the box, so the cast
    // and the table lookup below apply.
    const auto Pressed = static_cast<QMessageBox::StandardButton>(Box.exec());
    for (const auto& Entry : ButtonMap)
        if (Entry.Standard == Pressed)
            return Entry.Result;
    // A result that matches no row counts as Cancel.
    return mrCancel;
}

} // namespace

int MessageDlg(const std::string& Caption, const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) {
    const TMessageBoxRequest Request{Caption, Msg, DlgType, Buttons};
    // When a hook is set, the dialog is not shown at all and the hook's return value is the
    // answer.
    if (auto TestHook = CurrentHook())
        return TestHook(Request);
    return ShowOnScreen(Request);
}

void ShowMessage(const std::string& Msg) { MessageDlg({}, Msg, TMsgDlgType::mtCustom, mbOK); }

void ShowErrorReport(const std::string& Msg) { MessageDlg({}, Msg, TMsgDlgType::mtError, mbOK); }

void SetMessageBoxHook(TMessageBoxHook NewHook) {
    std::lock_guard Guard(HookLock);
    Hook = std::move(NewHook);
}
