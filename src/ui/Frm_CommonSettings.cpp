/*
 * Editor of the domain list: the constructor lays out a memo that fills the frame, with a Save
 * button in a row beneath it. Bind stores the settings pointer, and load and save do nothing until
 * it is set. LoadFromSettings splits the stored delimited text into one memo line per domain.
 * DelimitedText joins the lines back into that format. The Save button writes the memo into the
 * settings and then saves the common group of the current host.
 */
#include "ui/Frm_CommonSettings.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "host/U_PluginHost.h"
#include "settings/U_Settings.h"
#include "systools/DelimitedText.h"
#include "ui/U_HostAccess.h"
#include "ui/U_HandlerGuard.h"

TFrmCommonSettings::TFrmCommonSettings(QWidget* Parent)
    : QFrame(Parent), btn_Save(new QPushButton(QStringLiteral("Сохранить"), this)),
      memo_Domains(new QPlainTextEdit(this)), pnl_Buttons(new QWidget(this)) {
    setObjectName(QStringLiteral("FrmCommonSettings"));
    btn_Save->setObjectName(QStringLiteral("btn_Save"));
    memo_Domains->setObjectName(QStringLiteral("memo_Domains"));
    pnl_Buttons->setObjectName(QStringLiteral("pnl_Buttons"));
    memo_Domains->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_Domains->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memo_Domains->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The 8 added to the height is the row's top and bottom margins of 4 each.
    pnl_Buttons->setFixedHeight(25 + 8);
    auto* ButtonRow = new QHBoxLayout(pnl_Buttons);
    ButtonRow->setContentsMargins(0, 4, 0, 4);
    ButtonRow->addStretch(1);
    ButtonRow->addWidget(btn_Save);
    auto* Column = new QVBoxLayout(this);
    Column->setContentsMargins(4, 4, 4, 4);
    Column->addWidget(memo_Domains, 1);
    Column->addWidget(pnl_Buttons);
    // The click runs through GuardHandler, so an error while saving is logged and reported instead
    // of leaving the event loop.
    connect(btn_Save, &QPushButton::clicked, this, [this] { GuardHandler(this, [this] { EOnClick(); }); });
}

void TFrmCommonSettings::LoadFromSettings() {
    if (Settings == nullptr)
        return;
    QStringList Lines;
    for (const auto& Domain : SplitDelimitedText(Settings->Domains()))
        Lines << QString::fromStdString(Domain);
    memo_Domains->setPlainText(Lines.join(QLatin1Char('\n')));
}

// Example: the memo "a\nb\n" splits into "a", "b" and "", and only the last empty entry is
// dropped, giving "a" and "b". "a\n\n" keeps one empty entry, and an empty memo gives no lines at
// all.
std::string TFrmCommonSettings::DelimitedText() const {
    std::vector<std::string> Lines;
    for (const auto& Line : memo_Domains->toPlainText().split(QLatin1Char('\n')))
        Lines.push_back(Line.toStdString());
    // A final line break ends the last line; it does not start an empty one.
    if (!Lines.empty() && Lines.back().empty())
        Lines.pop_back();
    return JoinDelimitedText(Lines);
}

void TFrmCommonSettings::SaveToSettings() {
    if (Settings != nullptr)
        Settings->SetDomains(DelimitedText());
}

// With no host, the new domains reach only the settings object and are not saved.
void TFrmCommonSettings::EOnClick() {
    SaveToSettings();
    if (auto* Host = CurrentHost())
        Host->Settings().Save({spCommon});
}
