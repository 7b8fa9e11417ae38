#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <utility>

class Abort;
class QObject;

struct HttpRequest {
    QByteArray method = "GET";
    QString url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int timeoutMs = 10000; // inactivity: how long the connection and each read may wait
    bool followRedirects = true;
    // A redirect is followed only to the same scheme, host and port; one elsewhere fails the request, so that
    // headers meant for this server (a login cookie) reach no other.
    bool sameOriginRedirectsOnly = false;
    qint64 maxBodyBytes = 0; // the largest body accepted, by Content-Length and as it arrives; 0: no limit
    int deadlineMs = 0; // the whole request, from sending to the last byte; 0: none
    // Sent exactly once: when the connection closes before the answer, the request fails instead of going out again
    // unseen (a body the service may already have counted).
    bool sendOnce = false;
    // When set, the body of a successful (2xx) reply goes here piece by piece as it arrives, instead of into the
    // result, so that it can be worked on while the rest is still coming. The body limit counts every piece; the
    // result still says whether the reply as a whole came (a reply given up, a broken connection), and only then may
    // what the pieces made be used. Any other reply's body comes in the result as usual.
    std::function<void(const QByteArray &piece)> receiveBody;
    // When given, asking it to abort gives the request up at once (also when asked before it starts): it fails as
    // one that got no answer, with aborted set. It must outlive the request.
    const Abort *abort = nullptr;
};

struct HttpResult {
    int status = -1; // the reply's status code, -1 when no answer came or the reply was given up
    QByteArray body;
    QByteArray contentType; // the reply's Content-Type header, which may name the body's character set
    QByteArray retryAfter; // the reply's Retry-After header: seconds or an HTTP date
    QString error; // why no usable answer came, for the log
    bool certificateRefused = false;
    QString certificateError; // why the server's certificate was refused
    bool tooLarge = false; // the body went over maxBodyBytes and was dropped
    bool deadlinePassed = false; // the request was given up at its deadline
    bool redirectRefused = false; // a redirect to another server was not followed
    bool aborted = false; // given up because its Abort was asked to
};

// The reply body as text, by the character set its Content-Type declares; UTF-8, JSON's own, otherwise.
QString decodeReplyBody(const QByteArray &body, const QByteArray &contentType);

// The network service of the program. Every request gets a fresh client of its own, TLS 1.2 or newer, and
// the server's certificate checked against the system's trusted certificates.
namespace HttpClient {
// Sends asynchronously from the calling thread; done runs on that thread, and not at all once context is gone.
void send(const HttpRequest &request, QObject *context, std::function<void(const HttpResult &)> done);

// Sends and waits, handling the thread's events meanwhile; for worker threads.
HttpResult fetch(const HttpRequest &request);

// Tests trust their own certificate authority, and only they call this.
void setExtraTrustedCertificatesForTesting(const QList<QSslCertificate> &certificates);
} // namespace HttpClient
