#include "localserver.h"

#include "common/httpclient.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <deque>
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

struct LocalServer::Impl
{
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
            res.set_content_provider(body.size(), reply.contentType,
                                     [body](size_t offset, size_t, httplib::DataSink &sink) {
                                         if (offset == 0)
                                             sink.write(body.data(), body.size() / 2);
                                         return false; // the connection ends before the rest
                                     });
            return;
        }
        res.set_content(reply.body, reply.contentType);
    }
};

LocalServer::LocalServer(Tls tls)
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
    d->port = d->server->bind_to_any_port("127.0.0.1");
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
    return QStringLiteral("%1://127.0.0.1:%2").arg(d->tls ? QLatin1String("https") : QLatin1String("http")).arg(d->port);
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
