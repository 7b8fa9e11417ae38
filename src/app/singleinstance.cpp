#include "singleinstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcInstance, "morvello.instance", QtWarningMsg)

namespace
{
constexpr int AnswerTimeoutMs = 3000;
const char AskMessage = '2';
const char AnswerMessage = '1';
SingleInstance *g_current = nullptr;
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
    return QStringLiteral("{8E3A5C21-7B4F-4D19-A6E2-5F0C9B1D4A73}");
}

bool SingleInstance::claim()
{
    {
        QLocalSocket socket;
        socket.connectToServer(name());
        if (socket.waitForConnected(AnswerTimeoutMs)) {
            socket.write(&AskMessage, 1);
            socket.flush();
            if (socket.waitForReadyRead(AnswerTimeoutMs) && socket.read(1) == QByteArray(1, AnswerMessage))
                return false;
            // A copy that holds the name but does not answer is hung; this copy gives way all the same.
            qCWarning(lcInstance) << "the running copy did not answer";
            return false;
        }
    }
    g_current = this;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name())) {
        // A name left behind by a copy that did not end cleanly.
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
