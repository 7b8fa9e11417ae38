#include "pushrequest.h"

#include "common/clock.h"
#include "common/localecodec.h"

HttpRequest makePushRequest(const QString &endpoint, const QString &batchText)
{
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint;
    request.headers = {
        { "User-Agent", "curl/7.12.1" },
        { "Content-Type", "text/plain" },
        // Every push has a connection of its own. Said so, the service closes it as soon as its answer is out,
        // which also sends the answer's last part at once: otherwise a service that writes the status line and
        // the body separately holds the body back until this side acknowledges the first part, some 40 ms later.
        { "Connection", "close" },
    };
    request.body = toLocaleBytes(batchText);
    request.timeoutMs = Clock::scaled(PushTimeoutMs);
    request.deadlineMs = Clock::scaled(PushDeadlineMs);
    request.maxBodyBytes = PushReplyMaxBytes;
    request.followRedirects = true;
    // Every send is one the run decided on: a batch the network layer sent again unseen could be counted twice.
    request.sendOnce = true;
    return request;
}

bool isPushRequestError(const HttpResult &result)
{
    return result.status < 0 || result.status >= 400 || !result.error.isEmpty();
}

int pushReplyStatus(const HttpResult &result)
{
    if (result.status >= 400)
        return result.status;
    // A reply that broke off after its status line is no answer either: the batch goes again.
    if (!result.error.isEmpty())
        return -1;
    return result.status;
}

QString pushReplyText(const HttpResult &result)
{
    return decodeReplyBody(result.body, result.contentType);
}
