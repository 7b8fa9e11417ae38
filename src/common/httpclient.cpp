#include "httpclient.h"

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
#include <QUrl>

Q_LOGGING_CATEGORY(lcHttp, "morvello.http", QtWarningMsg)

namespace
{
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

QNetworkRequest makeRequest(const HttpRequest &request)
{
    QNetworkRequest r(QUrl(request.url, QUrl::TolerantMode));
    for (const auto &[name, value] : request.headers)
        r.setRawHeader(name, value);
    r.setTransferTimeout(request.timeoutMs);
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                   request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                           : QNetworkRequest::ManualRedirectPolicy);
    r.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    r.setSslConfiguration(tlsConfiguration());
    return r;
}

// Starts the request on manager; finished gets the result once, when the reply ends.
void start(QNetworkAccessManager *manager, const HttpRequest &request, std::function<void(HttpResult)> finished)
{
    QNetworkReply *reply = manager->sendCustomRequest(makeRequest(request), request.method, request.body);
    auto certificateError = std::make_shared<QString>();
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [certificateError](const QList<QSslError> &errors) {
        QStringList texts;
        for (const QSslError &e : errors)
            texts.append(e.errorString());
        *certificateError = texts.join(QLatin1String("; "));
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, certificateError, finished]() {
        HttpResult result;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        result.status = status.isValid() ? status.toInt() : -1;
        if (reply->isOpen())
            result.body = reply->readAll();
        result.contentType = reply->rawHeader("Content-Type");
        if (reply->error() != QNetworkReply::NoError)
            result.error = reply->errorString();
        if (!certificateError->isEmpty()) {
            result.certificateRefused = true;
            result.certificateError = *certificateError;
            result.status = -1;
        }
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
