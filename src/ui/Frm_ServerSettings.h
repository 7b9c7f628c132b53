#pragma once

#include <QFrame>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class TCommonSettings;
class TDaemonSettings;

inline constexpr int MinUserPort = 1024;
inline constexpr int MaxUserPort = 65534;

// Editor of one listener's port, bound to its settings group by the main window.
class TFrmServerSettings : public QFrame {
    Q_OBJECT
public:
    explicit TFrmServerSettings(QWidget* Parent = nullptr);

    QLabel* lbl_Port;
    QLineEdit* edt_Port;
    QPushButton* btn_CheckPort;

    void Bind(TDaemonSettings* ASettings, TCommonSettings* ACommonSettings);
    void LoadFromSettings();
    // EConvertError when the field does not hold an integer.
    void SaveToSettings();
    // The port may be used: in range, and either the running one or free. Shows why not.
    bool ValidatePort();
    // A non-default port needs a stored domain whose pages learn it. Shows why not.
    bool CheckDomainsForPort();
    std::string PortStateText(const std::string& APort, bool AFree) const;

private:
    bool PortInRange() const;
    bool IsRunningPort() const;
    bool PortIsFree() const;
    void EOnClick();

    TDaemonSettings* Settings = nullptr;
    TCommonSettings* CommonSettings = nullptr;
};
