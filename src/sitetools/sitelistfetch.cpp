#include "sitelistfetch.h"

#include "common/apperror.h"
#include "common/clock.h"
#include "common/listfile.h"
#include "sitelist.h"
#include "siteplatform.h"

HttpRequest siteListRequest(const QString &cookie)
{
    const QString base = SitePlatform::baseUrl();
    HttpRequest request;
    request.method = "GET";
    request.url = base + QLatin1String("/site/getsite?page=1&pagesize=1500");
    request.followRedirects = true;
    // The cookie is the operator's login on the platform: it goes to no other server.
    request.sameOriginRedirectsOnly = true;
    request.timeoutMs = 30000;
    request.deadlineMs = Clock::scaled(SiteListDeadlineMs);
    request.maxBodyBytes = SiteListMaxBytes;
    const auto header = [&request](const char *name, const QByteArray &value) {
        request.headers.append(std::pair<QByteArray, QByteArray>(name, value));
    };
    header("Connection", "keep-alive");
    header("Host", SitePlatform::hostHeader().toUtf8());
    header("User-Agent",
        "Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/72.0.3626.109 Safari/537.36");
    if (!cookie.isEmpty())
        header("Cookie", cookie.toUtf8());
    header("Referer", (base + QLatin1String("/site/index")).toUtf8());
    return request;
}

SiteListOutcome fetchSiteList(const HttpRequest &request, const QString &domainListPath) noexcept
{
    SiteListOutcome outcome;
    try {
        const HttpResult reply = HttpClient::fetch(request);
        if (reply.certificateRefused) {
            outcome.failure = QStringLiteral("平台证书未通过验证（%1）").arg(reply.certificateError);
            return outcome;
        }
        if (reply.redirectRefused || reply.tooLarge) {
            outcome.failure = reply.error;
            return outcome;
        }
        if (reply.status < 0) {
            outcome.failure = QStringLiteral("无法连接平台（%1）").arg(reply.error);
            return outcome;
        }
        if (reply.status < 200 || reply.status > 299) {
            outcome.failure = QStringLiteral("平台回复状态 %1").arg(reply.status);
            return outcome;
        }
        // A reply that broke off holds part of the list at most: the file keeps what it had.
        if (!reply.error.isEmpty()) {
            outcome.failure = QStringLiteral("平台回复不完整（%1）").arg(reply.error);
            return outcome;
        }
        const QStringList entries = reduceSiteList(decodeReplyBody(reply.body, reply.contentType));
        writeListFile(domainListPath, entries);
        outcome.written = true;
        outcome.count = int(entries.size());
    } catch (const AppError &e) {
        outcome.failure = e.message();
    } catch (const std::exception &e) {
        outcome.failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        outcome.failure = QStringLiteral("未知错误");
    }
    return outcome;
}
