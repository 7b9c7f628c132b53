/*
 * Tests the server and common settings frames on their own, each bound to a THostSettings loaded
 * from the environment's settings file, with dialogs recorded instead of shown. The server frame
 * is checked for port range edges and for the texts of a port test. It is also checked for the
 * busy and free reports of its check button, for the domain needed by a port other than 11754, and
 * for a refused save of an empty port. The common frame is checked for how domain lines are
 * written to settings and read back.
 */
#include <QHostAddress>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

#include "settings/U_Settings.h"
#include "support/GuiTestEnv.h"
#include "ui/Frm_CommonSettings.h"
#include "ui/Frm_ServerSettings.h"

// The port and domain editors on their own, bound to settings objects of the test.
class TSettingsFramesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TGuiTestEnv> FEnv;

    // A new object per test, so a change one test makes never reaches the next; nothing here saves
    // it back to disk.
    std::unique_ptr<THostSettings> NewSettings() {
        auto Settings = std::make_unique<THostSettings>(FEnv->IniFileName().toStdString());
        Settings->Load();
        return Settings;
    }

private slots:
    void initTestCase() { FEnv = std::make_unique<TGuiTestEnv>(); }
    // Only this test's own messages remain to be compared.
    void init() { FEnv->ClearDialogs(); }

    void rangeEdges_data() {
        QTest::addColumn<QString>("Typed");
        QTest::addColumn<bool>("InRange");
        // Values on both sides of each edge of [1024..65534], plus an empty field.
        QTest::newRow("1023") << QStringLiteral("1023") << false;
        QTest::newRow("1024") << QStringLiteral("1024") << true;
        QTest::newRow("65534") << QStringLiteral("65534") << true;
        QTest::newRow("65535") << QStringLiteral("65535") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void rangeEdges() {
        QFETCH(QString, Typed);
        QFETCH(bool, InRange);
        auto Settings = NewSettings();
        TFrmServerSettings Frame;
        Frame.Bind(&Settings->Server_RPC(), &Settings->Server());
        Frame.LoadFromSettings();
        Frame.edt_Port->setText(Typed);
        // Out of range, the frame shows the range message and resets the edit to the bound port,
        // 11754 here.
        Frame.ValidatePort();
        const bool RangeMessage =
            !FEnv->Dialogs.empty() && FEnv->Dialogs.front().Msg == "Порт должен находиться в диапазоне [1024..65534]!";
        QCOMPARE(RangeMessage, !InRange);
        if (!InRange)
            QCOMPARE(Frame.edt_Port->text(), QStringLiteral("11754"));
    }

    void portStateTexts() {
        auto Settings = NewSettings();
        TFrmServerSettings Frame;
        // Unbound, a free port gets the plain free text. Once bound, the bound port 11754 reported
        // as free gets a text of its own instead.
        QCOMPARE(Frame.PortStateText("2000", true), std::string("Порт 2000 свободен!"));
        Frame.Bind(&Settings->Server_RPC(), &Settings->Server());
        QCOMPARE(Frame.PortStateText("2000", false), std::string("Порт 2000 занят!"));
        QCOMPARE(Frame.PortStateText("11754", true), std::string("Порт 11754 сейчас занят хост-приложением."));
    }

    void portTestButtonReportsFreeAndBusy() {
        auto Settings = NewSettings();
        TFrmServerSettings Frame;
        Frame.Bind(&Settings->Server_RPC(), &Settings->Server());
        QTcpServer Other;
        QVERIFY(Other.listen(QHostAddress::LocalHost, 0));
        const std::string Busy = std::to_string(Other.serverPort());
        Frame.edt_Port->setText(QString::fromStdString(Busy));
        // The button reports a port held by another listener as busy and a free one as free, and
        // the messages are recorded in that order.
        Frame.btn_CheckPort->click();
        const std::string Free = std::to_string(TGuiTestEnv::FreePort());
        Frame.edt_Port->setText(QString::fromStdString(Free));
        Frame.btn_CheckPort->click();
        QCOMPARE(FEnv->Messages(), (std::vector<std::string>{"Порт " + Busy + " занят!", "Порт " + Free + " свободен!"}));
    }

    void domainRequirement() {
        auto Settings = NewSettings();
        TFrmServerSettings Frame;
        QVERIFY(!Frame.CheckDomainsForPort()); // unbound: fails silently
        QVERIFY(FEnv->Dialogs.empty());
        Frame.Bind(&Settings->Server_RPC(), &Settings->Server());
        Frame.edt_Port->setText(QStringLiteral("11754"));
        // The default 11754 needs no domain; 12000 does, and once a domain is saved in the
        // settings it passes.
        QVERIFY(Frame.CheckDomainsForPort());
        Frame.edt_Port->setText(QStringLiteral("12000"));
        QVERIFY(!Frame.CheckDomainsForPort());
        QCOMPARE(FEnv->Messages(), std::vector<std::string>{"Укажите домен для информирования о смене порта!"});
        Settings->Server().SetDomains("app.example");
        QVERIFY(Frame.CheckDomainsForPort());
    }

    void savePortRefusesText() {
        auto Settings = NewSettings();
        TFrmServerSettings Frame;
        Frame.Bind(&Settings->Server_RPC(), &Settings->Server());
        Frame.edt_Port->setText(QString());
        // An empty port makes the save throw, and the bound port keeps 11754.
        QVERIFY_THROWS_EXCEPTION(std::exception, Frame.SaveToSettings());
        QCOMPARE(Settings->Server_RPC().Port(), 11754);
    }

    void domainsWithBlankLinesStoreNoBlankEntries() {
        auto Settings = NewSettings();
        TFrmCommonSettings Frame;
        Frame.Bind(&Settings->Server());
        // Blank and whitespace-only lines are dropped, the rest are joined with ';', and the
        // entries are read back one per line.
        Frame.memo_Domains->setPlainText(QStringLiteral("a.example\n\n  \nb.example\n"));
        Frame.SaveToSettings();
        QCOMPARE(Settings->Server().Domains(), std::string("a.example;b.example"));
        Frame.memo_Domains->clear();
        Frame.LoadFromSettings();
        QCOMPARE(Frame.memo_Domains->toPlainText(), QStringLiteral("a.example\nb.example"));
    }

    void domainWithBlankIsQuoted() {
        auto Settings = NewSettings();
        TFrmCommonSettings Frame;
        Frame.Bind(&Settings->Server());
        Frame.memo_Domains->setPlainText(QStringLiteral("a example\nb.example"));
        Frame.SaveToSettings();
        // A domain containing a blank is stored in double quotes and read back without them.
        QCOMPARE(Settings->Server().Domains(), std::string("\"a example\";b.example"));
        Frame.LoadFromSettings();
        QCOMPARE(Frame.memo_Domains->toPlainText(), QStringLiteral("a example\nb.example"));
    }
};

QTEST_MAIN(TSettingsFramesTest)
#include "SettingsFrames_test.moc"
