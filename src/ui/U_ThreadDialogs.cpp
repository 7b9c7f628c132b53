/*
 * Lets any thread show a message dialog through the UI thread. ThreadDialog fills a
 * TThreadMessageDlg on the caller's stack and hands its DoExecute to RunOnUiThread, which returns
 * only after the call has run, so Result is read after the UI thread has written it. DoExecute
 * brackets each dialog with the global before and after hooks.
 */
#include "ui/U_ThreadDialogs.h"

#include "logging/U_LogFile.h"
#include "ui/U_UiThread.h"

TThreadDialogHook OnBeforeThreadDialog;
TThreadDialogHook OnAfterThreadDialog;

namespace {

// Calls the after hook however the dialog ends.
class TAfterDialogGuard {
public:
    TAfterDialogGuard() = default;
    // Runs during unwinding too; an exception from the hook is logged and swallowed because a
    // destructor that throws while unwinding ends the program.
    ~TAfterDialogGuard() {
        try {
            if (OnAfterThreadDialog)
                OnAfterThreadDialog();
        } catch (...) {
            HostLogCurrentException(nullptr, "After thread dialog");
        }
    }
    TAfterDialogGuard(const TAfterDialogGuard&) = delete;
    TAfterDialogGuard& operator=(const TAfterDialogGuard&) = delete;
};

} // namespace

void TThreadDialogBase::DoExecute() {
    if (OnBeforeThreadDialog)
        OnBeforeThreadDialog();
    // Created after the before hook, so if that hook throws, the after hook is not called.
    TAfterDialogGuard AfterDialog;
    Execute();
}

void TThreadMessageDlg::Execute() { Result = MessageDlg(Caption, Msg, DlgType, Buttons); }

int ThreadDialog(const std::string& ACaption, const std::string& AMsg, TMsgDlgType ADlgType, TMsgDlgButtons AButtons) {
    TThreadMessageDlg Dialog;
    Dialog.Caption = ACaption;
    Dialog.Msg = AMsg;
    Dialog.DlgType = ADlgType;
    Dialog.Buttons = AButtons;
    RunOnUiThread([&Dialog] { Dialog.DoExecute(); });
    return Dialog.Result;
}

int ThreadMessageDlg(const std::string& AMsg, TMsgDlgType ADlgType, TMsgDlgButtons AButtons) {
    return ThreadDialog({}, AMsg, ADlgType, AButtons);
}
