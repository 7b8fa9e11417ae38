#include "statusserver.h"

#include "common/clock.h"
#include "status/runnerstatus.h"
#include "status/statusjson.h"
#include "status/statusmetrics.h"
#include "status/statuspage.h"

#include <QFile>

#include <chrono>
#include <httplib.h>
#include <thread>

namespace {
constexpr size_t MaxBody = 4096;
constexpr size_t MaxHeaderBytes = 16 * 1024;
constexpr size_t MaxHeaders = 64;
constexpr int DefaultPageSize = 50;
constexpr int MaxPageSize = 500;
constexpr int ChartDays = 30;

const char JsonType[] = "application/json; charset=utf-8";
const char TextType[] = "text/plain; charset=utf-8";

void answer(httplib::Response &res, int status, const QByteArray &body, const char *type)
{
    res.status = status;
    res.set_content(body.constData(), static_cast<size_t>(body.size()), type);
}

void answerError(httplib::Response &res, int status, const QString &message)
{
    answer(res, status, errorJson(message), JsonType);
}

// A whole number from the query; fallback when it is missing, nullopt when it is no number or out of range.
std::optional<qint64> queryNumber(
    const httplib::Request &req, const char *name, qint64 fallback, qint64 low, qint64 high)
{
    if (!req.has_param(name))
        return fallback;
    bool ok = false;
    const qint64 value = QByteArray::fromStdString(req.get_param_value(name)).toLongLong(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

QString messageFor(int status)
{
    switch (status) {
    case 400:
        return QStringLiteral("请求有误");
    case 404:
        return QStringLiteral("没有这个地址");
    case 413:
        return QStringLiteral("请求太大");
    case 414:
        return QStringLiteral("请求地址太长");
    case 431:
        return QStringLiteral("请求头太大");
    default:
        return QStringLiteral("无法处理该请求");
    }
}
} // namespace

struct StatusServer::Private {
    explicit Private(const StatusBoard &statusBoard)
        : board(statusBoard)
    {
    }

    httplib::Server::HandlerResponse admit(const httplib::Request &req, httplib::Response &res) const;
    void route();

    const StatusBoard &board;
    httplib::Server server;
    std::thread thread;
    std::optional<QByteArray> secret;
    std::string chartScript;
    int port = 0;
};

httplib::Server::HandlerResponse StatusServer::Private::admit(const httplib::Request &req, httplib::Response &res) const
{
    size_t headerBytes = 0;
    for (const auto &[name, value] : req.headers)
        headerBytes += name.size() + value.size() + 4;
    if (req.headers.size() > MaxHeaders || headerBytes > MaxHeaderBytes) {
        answerError(res, 431, messageFor(431));
        return httplib::Server::HandlerResponse::Handled;
    }
    // The library reads no body of a GET; a request announcing a large one is refused before anything is read.
    if (req.has_header("Transfer-Encoding")
        || QByteArray::fromStdString(req.get_header_value("Content-Length")).toULongLong() > MaxBody) {
        res.set_header("Connection", "close");
        answerError(res, 413, messageFor(413));
        return httplib::Server::HandlerResponse::Handled;
    }
    if (secret && !authorizationCarries(QByteArray::fromStdString(req.get_header_value("Authorization")), *secret)) {
        // No data, not even whether the address exists, before the secret is shown.
        res.set_header("WWW-Authenticate", "Basic realm=\"Morvello\", charset=\"UTF-8\"");
        answerError(res, 401, QStringLiteral("需要口令"));
        return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method != "GET" && req.method != "HEAD") {
        res.set_header("Allow", "GET, HEAD");
        answerError(res, 405, QStringLiteral("只读：只接受 GET 和 HEAD"));
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

void StatusServer::Private::route()
{
    server.Get("/", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(StatusPageHtml, "text/html; charset=utf-8");
    });
    server.Get("/status.js", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(StatusPageScript, "text/javascript; charset=utf-8");
    });
    server.Get("/chart.js", [this](const httplib::Request &, httplib::Response &res) {
        if (chartScript.empty()) {
            answerError(res, 404, QStringLiteral("没有 Chart.js：请安装 libjs-chart.js"));
            return;
        }
        res.set_content(chartScript, "text/javascript; charset=utf-8");
    });
    server.Get("/api/status", [this](const httplib::Request &, httplib::Response &res) {
        const auto status = board.snapshot();
        answer(res, 200, statusJson(*status, Clock::now(), board.lastLogLine()), JsonType);
    });
    server.Get("/api/sites", [this](const httplib::Request &req, httplib::Response &res) {
        const auto page = queryNumber(req, "page", 1, 1, INT32_MAX);
        const auto size = queryNumber(req, "size", DefaultPageSize, 1, MaxPageSize);
        if (!page || !size) {
            answerError(res, 400, QStringLiteral("page 须为正整数，size 须在 1 到 %1 之间").arg(MaxPageSize));
            return;
        }
        const auto status = board.snapshot();
        answer(res, 200, sitesJson(siteEntries(*status), static_cast<int>(*page), static_cast<int>(*size)), JsonType);
    });
    server.Get("/api/site", [this](const httplib::Request &req, httplib::Response &res) {
        if (!req.has_param("name")) {
            answerError(res, 400, QStringLiteral("缺少站点名 name"));
            return;
        }
        const QString name = QString::fromStdString(req.get_param_value("name"));
        const auto status = board.snapshot();
        for (const SiteEntry &site : siteEntries(*status)) {
            if (site.site == name) {
                answer(res, 200, siteDaysJson(site, board.days(site.site, Clock::today(), ChartDays)), JsonType);
                return;
            }
        }
        answerError(res, 404, QStringLiteral("没有这个站点：%1").arg(name));
    });
    server.Get("/api/log", [this](const httplib::Request &req, httplib::Response &res) {
        const auto since = queryNumber(req, "since", 0, 0, INT64_MAX);
        if (!since) {
            answerError(res, 400, QStringLiteral("since 须为不小于 0 的整数"));
            return;
        }
        answer(res, 200, logJson(board.logSince(*since)), JsonType);
    });
    server.Get("/metrics", [this](const httplib::Request &, httplib::Response &res) {
        answer(res, 200, prometheusMetrics(*board.snapshot()), PrometheusContentType);
    });

    server.set_pre_routing_handler(
        [this](const httplib::Request &req, httplib::Response &res) { return admit(req, res); });
    server.set_post_routing_handler([](const httplib::Request &, httplib::Response &res) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Content-Security-Policy",
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; frame-ancestors 'none'");
    });
    // The library's own refusals (bad request line, oversized body or address, no such path) get a clear text.
    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.body.empty())
            answerError(res, res.status, messageFor(res.status));
    });
    server.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        answerError(res, 500, QStringLiteral("服务内部出错"));
    });
}

StatusServer::StatusServer(const StatusBoard &board)
    : d(std::make_unique<Private>(board))
{
}

StatusServer::~StatusServer()
{
    stop();
}

bool StatusServer::start(const StatusServerSettings &settings, QString *error)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (d->thread.joinable())
        return fail(QStringLiteral("状态页已在监听"));
    const ListenAddress &address = settings.address;
    if (settings.tokenFile.isEmpty() && !isLoopbackAddress(address.host))
        return fail(QStringLiteral("监听本机以外的地址 %1 须用 --listen-token-file 指定口令文件").arg(address.host));
    if (!settings.tokenFile.isEmpty()) {
        QString reason;
        d->secret = readTokenFile(settings.tokenFile, &reason);
        if (!d->secret)
            return fail(reason);
    }
    QFile chart(settings.chartScript);
    if (chart.open(QIODevice::ReadOnly))
        d->chartScript = chart.readAll().toStdString();

    httplib::Server &server = d->server;
    const int threads = qMax(1, settings.threads);
    server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    server.set_payload_max_length(MaxBody);
    server.set_read_timeout(settings.timeoutSeconds, 0);
    server.set_write_timeout(settings.timeoutSeconds, 0);
    server.set_keep_alive_timeout(settings.timeoutSeconds);
    server.set_keep_alive_max_count(100);
    d->route();

    const std::string host = address.host.toStdString();
    if (address.port == 0) {
        d->port = server.bind_to_any_port(host);
        if (d->port < 0)
            d->port = 0;
    } else if (server.bind_to_port(host, address.port)) {
        d->port = address.port;
    }
    if (d->port == 0)
        return fail(QStringLiteral("无法在 %1 端口 %2 上监听：地址不属于本机，或端口已被占用或无权使用")
                        .arg(address.host)
                        .arg(address.port));
    d->thread = std::thread([server = &d->server] { server->listen_after_bind(); });
    // stop() is lost on a server that has not begun its loop yet, so start returns only once it runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void StatusServer::stop()
{
    if (!d->thread.joinable())
        return;
    d->server.stop();
    d->thread.join();
    d->port = 0;
}

int StatusServer::port() const
{
    return d->port;
}
