#pragma once

#include <QFrame>

class QPlainTextEdit;
class QPushButton;
class QWidget;
class TCommonSettings;

// Editor of the trusted domains, one per line, bound to the common settings by the main window.
class TFrmCommonSettings : public QFrame {
    Q_OBJECT
public:
    explicit TFrmCommonSettings(QWidget* Parent = nullptr);

    QPushButton* btn_Save;
    QPlainTextEdit* memo_Domains;
    QWidget* pnl_Buttons;

    void Bind(TCommonSettings* ASettings) { Settings = ASettings; }
    void LoadFromSettings();
    void SaveToSettings();
    // The memo's lines joined by ";" with the quoting of the settings file.
    std::string DelimitedText() const;

private:
    void EOnClick();

    TCommonSettings* Settings = nullptr;
};
