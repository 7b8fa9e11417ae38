#include "singleinstance.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>

#if defined(Q_OS_UNIX)
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcInstance, "morvello.instance", QtWarningMsg)

namespace {
// A copy that holds the name but does not answer within this time is hung; the new copy takes the name over.
constexpr int AnswerTimeoutMs = 2000;
const char AskMessage = '2';
const char AnswerMessage = '1';
SingleInstance *g_current = nullptr;

// Whether the process at the other end of the connection runs as this process's user.
bool heldBySameUser([[maybe_unused]] const QLocalSocket &socket)
{
#if defined(Q_OS_LINUX)
    ucred peer {};
    socklen_t size = sizeof peer;
    if (getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == geteuid();
#elif defined(Q_OS_UNIX)
    uid_t uid = 0;
    gid_t gid = 0;
    if (getpeereid(static_cast<int>(socket.socketDescriptor()), &uid, &gid) != 0)
        return false;
    return uid == geteuid();
#else
    return true; // named pipes belong to the session
#endif
}

enum class RunningCopy {
    None,
    Answered,
    Silent,
    OtherUser,
};

RunningCopy askRunningCopy()
{
    const QDeadlineTimer deadline(AnswerTimeoutMs);
    QLocalSocket socket;
    socket.connectToServer(SingleInstance::name());
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return RunningCopy::None;
    if (!heldBySameUser(socket))
        return RunningCopy::OtherUser;
    socket.write(&AskMessage, 1);
    socket.flush();
    while (socket.bytesAvailable() < 1 && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
    }
    return socket.read(1) == QByteArray(1, AnswerMessage) ? RunningCopy::Answered : RunningCopy::Silent;
}
} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance()
{
    release();
    if (g_current == this)
        g_current = nullptr;
}

SingleInstance *SingleInstance::current()
{
    return g_current;
}

QString SingleInstance::name()
{
    const QString key = QStringLiteral("{8E3A5C21-7B4F-4D19-A6E2-5F0C9B1D4A73}");
#if defined(Q_OS_UNIX)
    // The user's runtime folder is the user's alone; in the shared temporary folder another user could hold the
    // name first.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime + QLatin1Char('/') + key;
#endif
    return key;
}

bool SingleInstance::claim()
{
    switch (askRunningCopy()) {
    case RunningCopy::Answered:
        return false;
    case RunningCopy::Silent:
        qCWarning(lcInstance) << "the running copy did not answer; this copy takes its place";
        break;
    case RunningCopy::OtherUser:
        qCWarning(lcInstance) << "the name is held by another user's program";
        break;
    case RunningCopy::None:
        break;
    }
    g_current = this;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name())) {
        // A name left behind by a copy that did not end cleanly, or held by one that no longer answers.
        QLocalServer::removeServer(name());
        if (!m_server->listen(name()))
            qCWarning(lcInstance) << "cannot listen:" << m_server->errorString();
    }
    connect(m_server, &QLocalServer::newConnection, this, [this]() {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer]() {
                if (peer->read(1) != QByteArray(1, AskMessage))
                    return;
                peer->write(&AnswerMessage, 1);
                peer->flush();
                Q_EMIT raiseRequested();
            });
        }
    });
    return true;
}

void SingleInstance::release()
{
    if (!m_server)
        return;
    m_server->close();
    delete m_server;
    m_server = nullptr;
}
