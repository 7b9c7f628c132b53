#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <memory>

// One running instance per user and settings file. A later start hands its parameters to the
// running one over a local socket that only the same user may open, then ends.
class TUniqueInstance : public QObject {
    Q_OBJECT
public:
    // Identity: what makes two starts the same program (the settings file); the user is added here.
    explicit TUniqueInstance(const QString& Identity, QObject* Parent = nullptr);
    ~TUniqueInstance() override;

    // True when another instance runs (Parameters were handed to it); otherwise this instance
    // starts listening and returns false.
    bool IsAnotherRunning(const QStringList& Parameters);

    QString ServerName() const { return FServerName; }

signals:
    void OtherInstance(const QStringList& Parameters);

private:
    bool SendToRunning(const QStringList& Parameters);
    bool Listen();
    void Accept();

    QString FServerName;
    std::unique_ptr<QLocalServer> FServer;
};
