#include "ui/U_SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <memory>
#include <unistd.h>

#include "logging/U_LogFile.h"

namespace {

constexpr int ConnectTimeoutMs = 1000;
constexpr int TransferTimeoutMs = 3000;
constexpr int LockTimeoutMs = 5000;
// A hand-over carries a few parameters; anything larger is not from our own program.
constexpr qint64 MaxMessageBytes = qint64{64} * 1024;

// The socket goes into the user's private runtime folder when there is one, so no other user can
// take its name first; the name itself carries the user and the identity either way.
QString SocketPath(const QString& Identity) {
    const QByteArray Key = QByteArray::number(static_cast<qulonglong>(getuid())) + '\n' + Identity.toUtf8();
    const QString Name = QStringLiteral("orvane-plugin-host-") +
                         QString::fromLatin1(QCryptographicHash::hash(Key, QCryptographicHash::Sha256).toHex().left(24));
    const QString Runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!Runtime.isEmpty() && QDir(Runtime).exists())
        return QDir(Runtime).filePath(Name);
    return QDir(QDir::tempPath()).filePath(Name);
}

QByteArray Encode(const QStringList& Parameters) {
    QByteArray Data;
    QDataStream Out(&Data, QIODevice::WriteOnly);
    Out << Parameters;
    return Data;
}

} // namespace

TUniqueInstance::TUniqueInstance(const QString& Identity, QObject* Parent)
    : QObject(Parent), FServerName(SocketPath(Identity)) {}

TUniqueInstance::~TUniqueInstance() = default;

bool TUniqueInstance::IsAnotherRunning(const QStringList& Parameters) {
    // Two starts at the same moment must not both decide that they are the first.
    QLockFile StartLock(FServerName + QStringLiteral(".lock"));
    StartLock.tryLock(LockTimeoutMs);
    if (SendToRunning(Parameters))
        return true;
    Listen();
    return false;
}

bool TUniqueInstance::SendToRunning(const QStringList& Parameters) {
    QLocalSocket Socket;
    Socket.connectToServer(FServerName);
    if (!Socket.waitForConnected(ConnectTimeoutMs))
        return false;
    Socket.write(Encode(Parameters));
    Socket.waitForBytesWritten(TransferTimeoutMs);
    Socket.disconnectFromServer();
    if (Socket.state() != QLocalSocket::UnconnectedState)
        Socket.waitForDisconnected(TransferTimeoutMs);
    return true;
}

bool TUniqueInstance::Listen() {
    FServer = std::make_unique<QLocalServer>();
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a crashed instance would block the name.
    QLocalServer::removeServer(FServerName);
    if (!FServer->listen(FServerName)) {
        HostLog(this, "Single instance listener failed", lkError, FServer->errorString().toStdString());
        return false;
    }
    connect(FServer.get(), &QLocalServer::newConnection, this, &TUniqueInstance::Accept);
    return true;
}

void TUniqueInstance::Accept() {
    while (QLocalSocket* Socket = FServer->nextPendingConnection()) {
        auto Received = std::make_shared<QByteArray>();
        connect(Socket, &QLocalSocket::readyRead, Socket, [Socket, Received] {
            Received->append(Socket->readAll());
            if (Received->size() > MaxMessageBytes)
                Socket->abort();
        });
        connect(Socket, &QLocalSocket::disconnected, this, [this, Socket, Received] {
            Received->append(Socket->readAll());
            Socket->deleteLater();
            if (Received->size() > MaxMessageBytes)
                return;
            QDataStream In(*Received);
            QStringList Parameters;
            In >> Parameters;
            if (In.status() == QDataStream::Ok)
                emit OtherInstance(Parameters);
        });
    }
}
