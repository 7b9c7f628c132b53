#pragma once

#include <functional>
#include <string>

// The kinds of modal message dialog the program shows.
enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a message dialog, combined as a set.
enum TMsgDlgBtn : unsigned {
    mbYes = 1U << 0,
    mbNo = 1U << 1,
    mbOK = 1U << 2,
    mbCancel = 1U << 3,
    mbAbort = 1U << 4,
    mbRetry = 1U << 5,
    mbIgnore = 1U << 6,
    mbClose = 1U << 7,
};
using TMsgDlgButtons = unsigned;

// Modal results: the code of the button that closed the dialog.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrAbort = 3;
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrClose = 8;

// One dialog as it was asked for; what a test hook receives.
struct TMessageBoxRequest {
    std::string Caption;
    std::string Msg;
    TMsgDlgType DlgType = TMsgDlgType::mtInformation;
    TMsgDlgButtons Buttons = mbOK;
};

// Shows a modal message dialog on the calling (UI) thread; the text is always plain, never markup.
int MessageDlg(const std::string& Caption, const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons);
// The simple modal message box with an OK button.
void ShowMessage(const std::string& Msg);
// The application's standard report of an error that ended an event handler.
void ShowErrorReport(const std::string& Msg);

// While set, every dialog goes to the hook instead of the screen and the hook's result is the answer.
// Runs on the thread that shows the dialog (the UI thread). For tests and unattended runs.
using TMessageBoxHook = std::function<int(const TMessageBoxRequest&)>;
void SetMessageBoxHook(TMessageBoxHook Hook);
