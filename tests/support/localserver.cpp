#include "localserver.h"

#include "common/httpclient.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <deque>
#include <httplib.h>
#include <mutex>
#include <thread>

QString testDataPath(const QString &relative)
{
    return QStringLiteral(MORVELLO_TEST_DATA_DIR "/") + relative;
}

std::string RecordedRequest::header(const std::string &lowerName) const
{
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

ScriptedReply ScriptedReply::json(const std::string &body, int status)
{
    ScriptedReply r;
    r.body = body;
    r.status = status;
    return r;
}

ScriptedReply ScriptedReply::text(const std::string &body, int status)
{
    ScriptedReply r;
    r.body = body;
    r.status = status;
    r.contentType = "text/plain";
    return r;
}

struct LocalServer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    bool tls = false;
    mutable std::mutex mutex;
    std::vector<RecordedRequest> requests;
    std::deque<ScriptedReply> queue;
    std::function<ScriptedReply(const RecordedRequest &)> handler;
    ScriptedReply fallback = ScriptedReply::text("ok");

    void handle(const httplib::Request &req, httplib::Response &res)
    {
        RecordedRequest recorded;
        recorded.method = req.method;
        recorded.target = req.target;
        recorded.path = req.path;
        recorded.body = req.body;
        recorded.version = req.version;
        for (const auto &[name, value] : req.headers) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            recorded.headers.emplace(lower, value);
        }
        ScriptedReply reply;
        {
            std::lock_guard lock(mutex);
            requests.push_back(recorded);
            if (!queue.empty()) {
                reply = queue.front();
                queue.pop_front();
            } else if (handler) {
                reply = handler(recorded);
            } else {
                reply = fallback;
            }
        }
        if (reply.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
        res.status = reply.status;
        for (const auto &[name, value] : reply.headers)
            res.set_header(name, value);
        if (reply.truncated) {
            const std::string body = reply.body;
            res.set_content_provider(
                body.size(), reply.contentType, [body](size_t offset, size_t, httplib::DataSink &sink) {
                    if (offset == 0)
                        sink.write(body.data(), body.size() / 2);
                    return false; // the connection ends before the rest
                });
            return;
        }
        if (reply.padding > 0 || reply.chunked || reply.trickleMs > 0 || reply.declaredLength > 0 || reply.holdMs > 0) {
            streamBody(reply, res);
            return;
        }
        res.set_content(reply.body, reply.contentType);
    }

    // Sends the body and its padding piece by piece, never holding more than a piece of it; a piece that the
    // client no longer takes ends the reply.
    static void streamBody(const ScriptedReply &reply, httplib::Response &res)
    {
        const std::string body = reply.body;
        const size_t total = body.size() + reply.padding;
        const int trickleMs = reply.trickleMs;
        const int holdMs = reply.holdMs;
        const size_t pieceSize = trickleMs > 0 ? 1 : 64 * 1024;
        const auto piece = [body, total, pieceSize](size_t offset) {
            const size_t length = std::min(pieceSize, total - offset);
            std::string out = offset < body.size() ? body.substr(offset, length) : std::string();
            out.append(length - out.size(), ' ');
            return out;
        };
        const auto hold = [holdMs]() {
            if (holdMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        };
        // Not a type the server compresses: a compressor would hold back the pieces, and the sizes are as sent.
        const char *contentType = "application/octet-stream";
        if (!reply.chunked && trickleMs == 0) {
            const size_t announced = reply.declaredLength > 0 ? reply.declaredLength : total;
            res.set_content_provider(announced, contentType,
                [piece, total, announced, hold](size_t offset, size_t, httplib::DataSink &sink) {
                    if (offset >= total) {
                        hold();
                        return false; // what was announced beyond this never comes
                    }
                    const std::string out = piece(offset);
                    if (!sink.write(out.data(), out.size()))
                        return false;
                    if (offset + out.size() >= total && announced == total)
                        hold();
                    return true;
                });
            return;
        }
        res.set_chunked_content_provider(
            contentType, [piece, total, trickleMs, hold](size_t offset, httplib::DataSink &sink) {
                if (offset >= total) {
                    hold();
                    sink.done();
                    return true;
                }
                if (trickleMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(trickleMs));
                const std::string out = piece(offset);
                return sink.write(out.data(), out.size());
            });
    }
};

LocalServer::LocalServer(Tls tls, int port)
    : d(std::make_unique<Impl>())
{
    if (tls == Tls::Off) {
        d->server = std::make_unique<httplib::Server>();
    } else {
        const QByteArray name = tls == Tls::TrustedByTests ? "server" : "untrusted";
        const QByteArray cert = QFile::encodeName(testDataPath(QStringLiteral("tls/%1.pem").arg(QLatin1String(name))));
        const QByteArray key = QFile::encodeName(testDataPath(QStringLiteral("tls/%1.key").arg(QLatin1String(name))));
        d->server = std::make_unique<httplib::SSLServer>(cert.constData(), key.constData());
        d->tls = true;
    }
    d->server->set_read_timeout(5, 0);
    d->server->set_write_timeout(5, 0);
    d->server->set_keep_alive_max_count(100);
    const auto route = [this](const httplib::Request &req, httplib::Response &res) { d->handle(req, res); };
    d->server->Get(".*", route);
    d->server->Post(".*", route);
    d->server->Put(".*", route);
    d->server->Delete(".*", route);
    if (port == 0)
        d->port = d->server->bind_to_any_port("127.0.0.1");
    else
        d->port = d->server->bind_to_port("127.0.0.1", port) ? port : -1;
    d->thread = std::thread([this]() { d->server->listen_after_bind(); });
    // The server ignores stop() until it listens: wait for that, so that a server dropped at once still ends.
    for (int waited = 0; waited < 5000 && !d->server->is_running(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalServer::~LocalServer()
{
    d->server->stop();
    if (d->thread.joinable())
        d->thread.join();
}

int LocalServer::port() const
{
    return d->port;
}

QString LocalServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(d->tls ? QLatin1String("https") : QLatin1String("http"))
        .arg(d->port);
}

void LocalServer::enqueue(ScriptedReply reply)
{
    std::lock_guard lock(d->mutex);
    d->queue.push_back(std::move(reply));
}

void LocalServer::setHandler(std::function<ScriptedReply(const RecordedRequest &)> handler)
{
    std::lock_guard lock(d->mutex);
    d->handler = std::move(handler);
}

void LocalServer::setDefault(ScriptedReply reply)
{
    std::lock_guard lock(d->mutex);
    d->fallback = std::move(reply);
}

std::vector<RecordedRequest> LocalServer::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

size_t LocalServer::requestCount() const
{
    std::lock_guard lock(d->mutex);
    return d->requests.size();
}

void LocalServer::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->requests.clear();
}

bool LocalServer::waitForRequests(size_t count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (requestCount() < count) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

QList<QSslCertificate> LocalServer::testAuthority()
{
    return QSslCertificate::fromPath(testDataPath(QStringLiteral("tls/ca.pem")));
}

void LocalServer::trustTestAuthority()
{
    HttpClient::setExtraTrustedCertificatesForTesting(testAuthority());
}
