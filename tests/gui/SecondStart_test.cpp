/*
 * Runs the built program as real processes that share one settings file under XDG_CONFIG_HOME, and
 * checks the single-instance handover between them. A first start creates its instance socket and
 * keeps running. A plain second start ends with code 0 and leaves the first alone, while a start
 * with the exit argument ends itself and makes the first end normally with code 0.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "support/GuiTestEnv.h"
#include "ui/U_SingleInstance.h"

namespace {

// Path fixed at build time from ORVANE_BINARY_DIR.
const QString Program = QStringLiteral(ORVANE_BINARY_DIR "/bin/orvane-plugin-host");
constexpr int TimeoutMs = 15000;

} // namespace

// Two real starts of the program with the same settings: the second hands over and ends.
class TSecondStartTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TGuiTestEnv> FEnv;

    // The settings file the program will use, and thus its instance's socket.
    QString ProgramIni() const {
        // Must match the path the program reads its settings from, because TUniqueInstance derives
        // the socket name from this path.
        return QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Orvane/OrvanePlugin/orvane-plugin-host.ini"));
    }

    void StartProgram(QProcess& Process, const QStringList& Arguments) {
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        // offscreen lets the child create its windows without a display.
        Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        Process.setProcessEnvironment(Env);
        // The child's output appears in the test's own output.
        Process.setProcessChannelMode(QProcess::ForwardedChannels);
        Process.start(Program, Arguments);
    }

private slots:
    void initTestCase() {
        FEnv = std::make_unique<TGuiTestEnv>();
        QVERIFY(QFile::exists(Program));
        QDir().mkpath(QFileInfo(ProgramIni()).path());
        QFile Ini(ProgramIni());
        QVERIFY(Ini.open(QIODevice::WriteOnly));
        Ini.write(QStringLiteral("[Server]\nDomains=app.example\nProxyMonitor=0\n[Server_HTTP]\nPort=%1\n"
                                 "[Server_HTTPS]\nPort=%2\n")
                      .arg(TGuiTestEnv::FreePort())
                      .arg(TGuiTestEnv::FreePort())
                      .toUtf8());
    }

    void secondStartWithExitEndsTheFirst() {
        QProcess First;
        StartProgram(First, {});
        QVERIFY(First.waitForStarted(TimeoutMs));
        const QString Socket = TUniqueInstance(ProgramIni()).ServerName();
        // Waits for the socket file, or stops early if the first process died, which the next
        // check then reports.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Socket) || First.state() == QProcess::NotRunning, TimeoutMs);
        QCOMPARE(First.state(), QProcess::Running);

        QProcess Plain;
        StartProgram(Plain, {});
        QVERIFY(Plain.waitForFinished(TimeoutMs));
        QCOMPARE(Plain.exitCode(), 0);
        QCOMPARE(First.state(), QProcess::Running);

        QProcess Exit;
        StartProgram(Exit, {QStringLiteral("exit")});
        QVERIFY(Exit.waitForFinished(TimeoutMs));
        QCOMPARE(Exit.exitCode(), 0);
        QVERIFY(First.waitForFinished(TimeoutMs));
        QCOMPARE(First.exitStatus(), QProcess::NormalExit);
        QCOMPARE(First.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TSecondStartTest)
#include "SecondStart_test.moc"
