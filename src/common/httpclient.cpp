#include "httpclient.h"

#include "abort.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslError>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <cstring>
#include <memory>

Q_LOGGING_CATEGORY(lcHttp, "morvello.http", QtWarningMsg)

namespace {
QMutex g_extraMutex;
QList<QSslCertificate> g_extraCertificates;

QSslConfiguration tlsConfiguration()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    QMutexLocker lock(&g_extraMutex);
    if (!g_extraCertificates.isEmpty())
        tls.addCaCertificates(g_extraCertificates);
    return tls;
}

// A body that goes out once per decision to send it. The network layer sends a request again by itself, unseen, when
// the connection closes before the answer, and rewinds the body for that; this body refuses the rewind, so the request
// fails (ContentReSendError) instead. Following a redirect is part of the request: once an answer's status line has
// come, the body may be read again.
class OneShotBody final : public QIODevice {
public:
    OneShotBody(QByteArray bytes, QObject *parent)
        : QIODevice(parent)
        , m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    void setReply(QNetworkReply *reply) { m_reply = reply; }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    bool seek(qint64 position) override
    {
        if (position != pos() && !(m_reply && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()))
            return false;
        return QIODevice::seek(position);
    }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        const qint64 n = std::max<qint64>(0, std::min<qint64>(max, m_bytes.size() - pos()));
        std::memcpy(data, m_bytes.constData() + pos(), size_t(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    QPointer<QNetworkReply> m_reply;
};

QNetworkRequest makeRequest(const HttpRequest &request)
{
    QNetworkRequest r(QUrl(request.url, QUrl::TolerantMode));
    for (const auto &[name, value] : request.headers)
        r.setRawHeader(name, value);
    r.setTransferTimeout(request.timeoutMs);
    QNetworkRequest::RedirectPolicy redirects = QNetworkRequest::ManualRedirectPolicy;
    if (request.followRedirects) {
        redirects = request.sameOriginRedirectsOnly ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                    : QNetworkRequest::NoLessSafeRedirectPolicy;
    }
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, redirects);
    r.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    r.setSslConfiguration(tlsConfiguration());
    if (request.sendOnce) {
        r.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        r.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
    }
    return r;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto defaultPort = [](const QUrl &url) {
        return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// Why a reply was given up before it ended by itself.
struct Breach {
    enum class Kind { None, TooLarge, Deadline, Redirect, Aborted };
    Kind kind = Kind::None;
    QString reason;
    qint64 maxBodyBytes = 0;
    qint64 bodyHandedOn = 0; // body bytes already given to the request's receiver, which the limit counts too
};

void noteBreach(QNetworkReply *reply, Breach &breach, Breach::Kind kind, const QString &reason)
{
    breach.kind = kind;
    breach.reason = reason;
    // Only the server: a webhook's path or query is its secret.
    if (kind != Breach::Kind::Aborted)
        qCWarning(lcHttp).noquote() << reply->url()
                                           .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery
                                               | QUrl::RemoveFragment)
                                           .toString()
                                    << reason;
}

// Unread bytes stay in the reply, so what has arrived (after any decompression) is what it holds and what it has
// handed on already.
bool overBodyLimit(QNetworkReply *reply, qint64 max, qint64 handedOn)
{
    if (max <= 0)
        return false;
    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    return (declared.isValid() && declared.toLongLong() > max) || handedOn + reply->bytesAvailable() > max;
}

bool isSuccess(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300;
}

QString bodyLimitReason(qint64 max)
{
    return QStringLiteral("回复超过 %1 字节的上限").arg(max);
}

// Holds the reply to the request's body limit, deadline and redirect rule, aborting it the moment one is broken.
void enforceLimits(QNetworkReply *reply, const HttpRequest &request, const std::shared_ptr<Breach> &breach)
{
    const auto giveUp = [reply, breach](Breach::Kind kind, const QString &reason) {
        if (breach->kind != Breach::Kind::None || reply->isFinished())
            return;
        noteBreach(reply, *breach, kind, reason);
        reply->abort();
    };
    breach->maxBodyBytes = request.maxBodyBytes;
    if (request.maxBodyBytes > 0) {
        const qint64 max = request.maxBodyBytes;
        const auto check = [reply, max, giveUp, breach]() {
            if (overBodyLimit(reply, max, breach->bodyHandedOn))
                giveUp(Breach::Kind::TooLarge, bodyLimitReason(max));
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, check);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, check);
    }
    if (request.deadlineMs > 0) {
        auto *timer = new QTimer(reply);
        timer->setSingleShot(true);
        const int ms = request.deadlineMs;
        QObject::connect(timer, &QTimer::timeout, reply, [giveUp, ms]() {
            giveUp(Breach::Kind::Deadline, QStringLiteral("请求在 %1 秒内没有完成").arg(ms / 1000.0));
        });
        timer->start(ms);
    }
    if (request.abort) {
        const auto abort = [giveUp]() { giveUp(Breach::Kind::Aborted, QStringLiteral("已中止")); };
        QObject::connect(request.abort, &Abort::requested, reply, abort);
        // Asked before it started: given up once the reply's own connections are made.
        if (request.abort->isRequested())
            QMetaObject::invokeMethod(reply, abort, Qt::QueuedConnection);
    }
    if (request.followRedirects && request.sameOriginRedirectsOnly) {
        const QUrl origin(request.url, QUrl::TolerantMode);
        QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, origin, giveUp](const QUrl &target) {
            const QUrl resolved = reply->url().resolved(target);
            if (sameOrigin(origin, resolved)) {
                Q_EMIT reply->redirectAllowed();
                return;
            }
            const QString where
                = resolved.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                      .toString();
            giveUp(Breach::Kind::Redirect, QStringLiteral("服务器要求转到其他地址 %1，未跟随").arg(where));
        });
    }
}

// A body may also come whole at the end, after decompression, with no signal on the way.
void checkWholeBody(QNetworkReply *reply, Breach &breach)
{
    if (breach.kind == Breach::Kind::None && reply->isOpen()
        && overBodyLimit(reply, breach.maxBodyBytes, breach.bodyHandedOn))
        noteBreach(reply, breach, Breach::Kind::TooLarge, bodyLimitReason(breach.maxBodyBytes));
}

// A reply given up is no answer, whatever came of it.
void reportBreach(const Breach &breach, HttpResult &result)
{
    if (breach.kind == Breach::Kind::None)
        return;
    result.status = -1;
    result.body.clear();
    result.error = breach.reason;
    result.tooLarge = breach.kind == Breach::Kind::TooLarge;
    result.deadlinePassed = breach.kind == Breach::Kind::Deadline;
    result.redirectRefused = breach.kind == Breach::Kind::Redirect;
    result.aborted = breach.kind == Breach::Kind::Aborted;
}

// Starts the request on manager; finished gets the result once, when the reply ends.
void start(QNetworkAccessManager *manager, const HttpRequest &request, std::function<void(HttpResult)> finished)
{
    QNetworkReply *reply = nullptr;
    if (request.sendOnce) {
        auto *body = new OneShotBody(request.body, manager);
        reply = manager->sendCustomRequest(makeRequest(request), request.method, body);
        body->setReply(reply);
    } else {
        reply = manager->sendCustomRequest(makeRequest(request), request.method, request.body);
    }
    auto certificateError = std::make_shared<QString>();
    auto breach = std::make_shared<Breach>();
    enforceLimits(reply, request, breach); // first, so that a piece over the limit is never handed on
    // A successful reply's body goes on as it comes, unless the reply has been given up.
    std::function<void()> handOn;
    if (request.receiveBody) {
        handOn = [reply, breach, receive = request.receiveBody]() {
            if (breach->kind != Breach::Kind::None || !reply->isOpen() || !isSuccess(reply))
                return;
            const QByteArray piece = reply->readAll();
            breach->bodyHandedOn += piece.size();
            if (!piece.isEmpty())
                receive(piece);
        };
        QObject::connect(reply, &QNetworkReply::readyRead, reply, handOn);
    }
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [certificateError](const QList<QSslError> &errors) {
        QStringList texts;
        for (const QSslError &e : errors)
            texts.append(e.errorString());
        *certificateError = texts.join(QLatin1String("; "));
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, certificateError, breach, finished, handOn]() {
        checkWholeBody(reply, *breach);
        HttpResult result;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        result.status = status.isValid() ? status.toInt() : -1;
        if (handOn && isSuccess(reply))
            handOn();
        else if (reply->isOpen())
            result.body = reply->readAll();
        result.contentType = reply->rawHeader("Content-Type");
        result.retryAfter = reply->rawHeader("Retry-After");
        if (reply->error() != QNetworkReply::NoError)
            result.error = reply->errorString();
        if (!certificateError->isEmpty()) {
            result.certificateRefused = true;
            result.certificateError = *certificateError;
            result.status = -1;
        }
        reportBreach(*breach, result);
        if (result.status < 0 && result.error.isEmpty())
            result.error = QStringLiteral("no answer");
        qCDebug(lcHttp) << "reply" << result.status << result.error;
        reply->deleteLater();
        finished(std::move(result));
    });
}
} // namespace

void HttpClient::send(const HttpRequest &request, QObject *context, std::function<void(const HttpResult &)> done)
{
    auto *manager = new QNetworkAccessManager();
    manager->setProxy(QNetworkProxy::NoProxy);
    QPointer<QObject> guard(context);
    start(manager, request, [manager, guard, done = std::move(done)](HttpResult result) {
        manager->deleteLater();
        if (guard)
            done(result);
    });
}

HttpResult HttpClient::fetch(const HttpRequest &request)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QEventLoop loop;
    HttpResult result;
    bool done = false;
    start(&manager, request, [&](HttpResult r) {
        result = std::move(r);
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
    return result;
}

void HttpClient::setExtraTrustedCertificatesForTesting(const QList<QSslCertificate> &certificates)
{
    QMutexLocker lock(&g_extraMutex);
    g_extraCertificates = certificates;
}

QString decodeReplyBody(const QByteArray &body, const QByteArray &contentType)
{
    static const QRegularExpression charset(
        QStringLiteral(R"(;\s*charset\s*=\s*"?([^";\s]+))"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = charset.match(QString::fromLatin1(contentType));
    if (m.hasMatch()) {
        QStringDecoder decoder(m.captured(1).toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}
