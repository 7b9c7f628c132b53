/*
 * Editor of one port: a label, a field that accepts only digits up to five characters, and a Test
 * button. ValidatePort checks the range first, then skips the test for the port the host already
 * runs on, and otherwise asks TestPort. A failed check shows its reason and puts the stored port
 * back into the field. CheckDomainsForPort requires stored domains before a non-default port is
 * accepted. The message helpers fill the %1 and %2 placeholders with QString::arg.
 */
#include "ui/Frm_ServerSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "settings/U_Settings.h"
#include "ui/U_FormValues.h"
#include "ui/U_MessageBox.h"
#include "webserver/U_WebServer.h"

namespace {

std::string Format(const char* Pattern, const QString& A) { return QString::fromUtf8(Pattern).arg(A).toStdString(); }

std::string Format(const char* Pattern, const QString& A, const QString& B) {
    return QString::fromUtf8(Pattern).arg(A, B).toStdString();
}

} // namespace

TFrmServerSettings::TFrmServerSettings(QWidget* Parent)
    : QFrame(Parent), lbl_Port(new QLabel(QStringLiteral("Порт"), this)), edt_Port(new QLineEdit(this)),
      btn_CheckPort(new QPushButton(QStringLiteral("Тест"), this)) {
    setObjectName(QStringLiteral("FrmServerSettings"));
    lbl_Port->setObjectName(QStringLiteral("lbl_Port"));
    edt_Port->setObjectName(QStringLiteral("edt_Port"));
    btn_CheckPort->setObjectName(QStringLiteral("btn_CheckPort"));
    edt_Port->setMaxLength(5);
    // The field can still be empty or out of range, for example 99999. PortInRange reads an empty
    // field as 0, which fails the 1024 minimum.
    edt_Port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edt_Port));
    btn_CheckPort->setToolTip(QStringLiteral("Проверить порт"));
    lbl_Port->setMinimumWidth(45);
    auto* Row = new QHBoxLayout(this);
    Row->setContentsMargins(4, 4, 4, 4);
    Row->addWidget(lbl_Port);
    Row->addWidget(edt_Port, 1);
    Row->addWidget(btn_CheckPort);
    connect(btn_CheckPort, &QPushButton::clicked, this, &TFrmServerSettings::EOnClick);
}

void TFrmServerSettings::Bind(TDaemonSettings* ASettings, TCommonSettings* ACommonSettings) {
    Settings = ASettings;
    CommonSettings = ACommonSettings;
}

void TFrmServerSettings::LoadFromSettings() {
    if (Settings != nullptr)
        edt_Port->setText(QString::number(Settings->Port()));
}

void TFrmServerSettings::SaveToSettings() {
    if (Settings != nullptr)
        Settings->SetPort(StrToInt(edt_Port->text()));
}

// The && stops at the first failing check, so only one message appears. Example: the stored port
// is 8080 and the field holds 80. 80 is below 1024, so the range message is shown and the field
// returns to 8080.
bool TFrmServerSettings::ValidatePort() {
    const bool Ok = PortInRange() && (IsRunningPort() || PortIsFree());
    if (!Ok)
        LoadFromSettings();
    return Ok;
}

bool TFrmServerSettings::PortInRange() const {
    const int Port = StrToIntDef(edt_Port->text(), 0);
    if (Port >= MinUserPort && Port <= MaxUserPort)
        return true;
    ShowMessage(Format("Порт должен находиться в диапазоне [%1..%2]!", QString::number(MinUserPort),
                       QString::number(MaxUserPort)));
    return false;
}

// The port the host runs on needs no test: the host itself holds it.
bool TFrmServerSettings::IsRunningPort() const {
    // The text is compared, not the number, so "08080" does not match a stored 8080 and is tested
    // with TestPort.
    return Settings != nullptr && edt_Port->text() == QString::number(Settings->Port());
}

bool TFrmServerSettings::PortIsFree() const {
    const std::string Port = edt_Port->text().toStdString();
    if (TestPort(Port))
        return true;
    ShowMessage(PortStateText(Port, false));
    return false;
}

// When either settings pointer is unbound, this returns false without showing any message. It
// passes when the port is the default or when at least one domain is stored.
bool TFrmServerSettings::CheckDomainsForPort() {
    if (Settings == nullptr || CommonSettings == nullptr)
        return false;
    if (!Settings->IsNotDefaultPort(StrToIntDef(edt_Port->text(), 0)) || !CommonSettings->Domains().empty())
        return true;
    ShowMessage("Укажите домен для информирования о смене порта!");
    return false;
}

// The running port is always reported as held by the host, whatever AFree says.
std::string TFrmServerSettings::PortStateText(const std::string& APort, bool AFree) const {
    const QString Port = QString::fromStdString(APort);
    if (Settings != nullptr && Port == QString::number(Settings->Port()))
        return Format("Порт %1 сейчас занят хост-приложением.", Port);
    return Format("Порт %1 %2!", Port, AFree ? QStringLiteral("свободен") : QStringLiteral("занят"));
}

// The Test button reports the port's state without changing any settings.
void TFrmServerSettings::EOnClick() {
    const std::string Port = edt_Port->text().toStdString();
    ShowMessage(PortStateText(Port, TestPort(Port)));
}
