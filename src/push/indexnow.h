#pragma once

#include "common/httpclient.h"
#include "common/timerintervals.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// The most URLs the IndexNow protocol takes in one request.
inline constexpr int IndexNowMaxUrls = 10000;
// A 429 answer is waited out for as long as its Retry-After says, at least a minute and at most an hour; without one,
// ten minutes (tooManyRequestsWaitMs).
inline constexpr int IndexNowRetryAfterMaxMs = TimerInterval::IndexNowRetryAfterMaxMs;
inline constexpr int IndexNowDefaultRetryMs = TimerInterval::IndexNowRetryDefaultMs;

// An interface whose API URL's path ends in "/indexnow" (in any case) is an IndexNow endpoint.
bool isIndexNowEndpoint(const QString &apiUrl);

// The protocol's key: 8 to 128 of a-z, A-Z, 0-9 and "-".
bool isValidIndexNowKey(const QString &key);

struct IndexNowEndpoint {
    QString postUrl; // scheme, host, port and path; the query stays behind
    QString key;
    QString keyLocation; // empty when the API URL names none
};

IndexNowEndpoint parseIndexNowEndpoint(const QString &apiUrl);

// Why an IndexNow interface line cannot be loaded, for the error box; empty when it can (or is no IndexNow line).
QString indexNowLineProblem(const QString &apiUrl);

struct IndexNowBatch {
    QByteArray body; // {"host": H, "key": K, "keyLocation": L, "urlList": [...]}
    QString host; // the host of the batch's first URL
    QStringList urls; // the URLs in the body
    int sent = 0; // how many
    int otherHost = 0; // URLs of another host, left out
};

// The request body for a batch: H is the host of its first URL, and URLs of any other host stay out.
IndexNowBatch buildIndexNowBatch(const IndexNowEndpoint &endpoint, const QStringList &urls);

// One POST of a batch body as JSON to the endpoint.
HttpRequest makeIndexNowRequest(const IndexNowEndpoint &endpoint, const QByteArray &body);

struct IndexNowReply {
    enum class Kind {
        Accepted, // 200, 202
        Refused, // 400, 403, 422: the list ends
        TooMany, // 429: the batch goes again after retryMs
        Failed, // another status or no answer: the batch goes again after the usual wait
    };
    Kind kind = Kind::Failed;
    int status = -1;
    bool keyPending = false; // 202: the key is still being checked
    QString meaning; // what a refusal means, for the run log
    int retryMs = 0; // unscaled
};

// Reads an engine's answer to a batch; now is when it came, for a Retry-After given as a date.
IndexNowReply readIndexNowReply(const HttpResult &result, const QDateTime &now);

// The key file to check: the key location, or https://H/K.txt for the host of the list's first URL. Empty when
// there is neither.
QString indexNowKeyFileUrl(const IndexNowEndpoint &endpoint, const QString &firstUrl);

// Fetches the key file once and logs whether it holds the key; log runs on the calling thread, and not at all once
// context is gone.
void checkIndexNowKeyFile(const IndexNowEndpoint &endpoint, const QString &firstUrl, QObject *context,
    std::function<void(const QString &message)> log);
