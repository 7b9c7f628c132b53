#pragma once

#include <functional>
#include <string>

#include "ui/U_MessageBox.h"

// A dialog that any thread may have the UI thread show.
class TThreadDialogBase {
public:
    TThreadDialogBase() = default;
    virtual ~TThreadDialogBase() = default;
    TThreadDialogBase(const TThreadDialogBase&) = delete;
    TThreadDialogBase& operator=(const TThreadDialogBase&) = delete;

    // The body of the dialog; runs on the UI thread.
    virtual void Execute() = 0;
    // What the UI thread runs: the before hook, Execute, then the after hook even when Execute failed.
    void DoExecute();
};

class TThreadMessageDlg : public TThreadDialogBase {
public:
    std::string Caption;
    std::string Msg;
    TMsgDlgType DlgType = TMsgDlgType::mtInformation;
    TMsgDlgButtons Buttons = mbOK;
    int Result = mrNone;

    void Execute() override;
};

// Shows a modal message dialog on the UI thread and waits for the answer; callable on any thread.
int ThreadDialog(const std::string& ACaption, const std::string& AMsg, TMsgDlgType ADlgType, TMsgDlgButtons AButtons);
int ThreadMessageDlg(const std::string& AMsg, TMsgDlgType ADlgType, TMsgDlgButtons AButtons);

// Run on the UI thread just before and just after each such dialog; set by the main window.
using TThreadDialogHook = std::function<void()>;
extern TThreadDialogHook OnBeforeThreadDialog;
extern TThreadDialogHook OnAfterThreadDialog;
