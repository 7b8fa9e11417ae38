#pragma once

#include "common/httpclient.h"
#include "push/pushbatch.h"
#include "push/pushoutcome.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// One request as an engine made it from a batch of the list.
struct EngineRequest {
    HttpRequest request;
    QString apiUrl; // the interface's API URL
    QStringList urls; // the URLs the request carries
    QString site; // the history's site key
    QStringList lines; // run-log lines before the request goes out
    bool nothingToSend = false; // no URL of the batch can go: the batch counts as done without a request
};

// A kind of endpoint: how a batch becomes a request and how the reply becomes an outcome, both in one place. A new
// kind of service is one new engine, listed in PushEngine::forEndpoint.
class PushEngine {
public:
    virtual ~PushEngine() = default;

    // The engine for an interface's API URL: an IndexNow endpoint, else the link-submission service.
    static const PushEngine &forEndpoint(const QString &apiUrl);

    // The most URLs one request may carry, whatever the batch size says.
    virtual int maxUrlsPerRequest() const = 0;
    // The request for the batch's entries of list.
    virtual EngineRequest prepare(const QString &apiUrl, const QStringList &list, const PushBatch &batch) const = 0;
    // The reply to it, read once; now is when it came (for Retry-After dates and the history).
    virtual PushOutcome read(const EngineRequest &sent, const HttpResult &result, const QDateTime &now) const = 0;

protected:
    virtual bool handles(const QString &apiUrl) const = 0;
};

// The wait a 429 asks for, unscaled: its Retry-After (delta seconds or an HTTP date) held between a minute and an
// hour; ten minutes without a readable one.
int tooManyRequestsWaitMs(const QByteArray &retryAfter, const QDateTime &now);

// The log lines of a failed request from service (as the log names it: "百度", "IndexNow"): its status, a refused
// certificate, a reply too large.
QStringList requestFailureLines(const QString &service, const HttpResult &result, int status);

// A reply's class from its status alone, for what the service's message does not decide: no answer, 429, 5xx.
std::optional<ReplyKind> kindOfStatus(int status);
