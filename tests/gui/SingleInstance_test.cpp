#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "ui/U_SingleInstance.h"

// The per-user single instance: the second start hands over its parameters and learns that it must end.
class TSingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir FRuntime;

private slots:
    void initTestCase() {
        QVERIFY(FRuntime.isValid());
        qputenv("XDG_RUNTIME_DIR", FRuntime.path().toUtf8());
    }

    void secondStartHandsOverItsParameters() {
        TUniqueInstance First(QStringLiteral("/settings/a.ini"));
        QVERIFY(!First.IsAnotherRunning({}));
        QSignalSpy Received(&First, &TUniqueInstance::OtherInstance);

        TUniqueInstance Second(QStringLiteral("/settings/a.ini"));
        QVERIFY(Second.IsAnotherRunning({QStringLiteral("exit")}));
        QTRY_COMPARE_WITH_TIMEOUT(Received.count(), 1, 10000);
        QCOMPARE(Received.at(0).at(0).toStringList(), QStringList{QStringLiteral("exit")});
        QVERIFY(First.ServerName().startsWith(FRuntime.path()));
    }

    void otherSettingsFileIsAnotherInstance() {
        TUniqueInstance First(QStringLiteral("/settings/a.ini"));
        QVERIFY(!First.IsAnotherRunning({}));
        TUniqueInstance Other(QStringLiteral("/settings/b.ini"));
        QVERIFY(!Other.IsAnotherRunning({}));
        QVERIFY(First.ServerName() != Other.ServerName());
    }

    // A socket file left behind by a crashed instance does not make the next start think it is second.
    void staleSocketDoesNotBlockTheName() {
        QString Name;
        {
            TUniqueInstance Crashed(QStringLiteral("/settings/c.ini"));
            QVERIFY(!Crashed.IsAnotherRunning({}));
            Name = Crashed.ServerName();
        }
        QFile Stale(Name);
        QVERIFY(Stale.open(QIODevice::WriteOnly));
        Stale.close();
        TUniqueInstance Next(QStringLiteral("/settings/c.ini"));
        QVERIFY(!Next.IsAnotherRunning({}));
    }
};

QTEST_GUILESS_MAIN(TSingleInstanceTest)
#include "SingleInstance_test.moc"
