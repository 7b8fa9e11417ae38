#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <utility>

class QObject;

struct HttpRequest
{
    QByteArray method = "GET";
    QString url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int timeoutMs = 10000;
    bool followRedirects = true;
};

struct HttpResult
{
    int status = -1; // the reply's status code, -1 when no answer came
    QByteArray body;
    QByteArray contentType; // the reply's Content-Type header, which may name the body's character set
    QString error; // why no usable answer came, for the log
    bool certificateRefused = false;
    QString certificateError; // why the server's certificate was refused
};

// The reply body as text, by the character set its Content-Type declares; UTF-8, JSON's own, otherwise.
QString decodeReplyBody(const QByteArray &body, const QByteArray &contentType);

// The network service of the program. Every request gets a fresh client of its own, TLS 1.2 or newer, and
// the server's certificate checked against the system's trusted certificates.
namespace HttpClient
{
// Sends asynchronously from the calling thread; done runs on that thread, and not at all once context is gone.
void send(const HttpRequest &request, QObject *context, std::function<void(const HttpResult &)> done);

// Sends and waits, handling the thread's events meanwhile; for worker threads.
HttpResult fetch(const HttpRequest &request);

// Tests trust their own certificate authority, and only they call this.
void setExtraTrustedCertificatesForTesting(const QList<QSslCertificate> &certificates);
} // namespace HttpClient
