#include "indexnowengine.h"

#include "common/escapedtext.h"
#include "push/historysite.h"
#include "push/indexnow.h"
#include "push/pushrecorder.h"

#include <algorithm>

namespace {
const QString Service = QStringLiteral("IndexNow");
} // namespace

bool IndexNowEngine::handles(const QString &apiUrl) const
{
    return isIndexNowEndpoint(apiUrl);
}

int IndexNowEngine::maxUrlsPerRequest() const
{
    return IndexNowMaxUrls;
}

EngineRequest IndexNowEngine::prepare(const QString &apiUrl, const QStringList &list, const PushBatch &batch) const
{
    const IndexNowEndpoint endpoint = parseIndexNowEndpoint(apiUrl);
    const qsizetype first = std::clamp<qsizetype>(batch.first, 0, list.size());
    IndexNowBatch body = buildIndexNowBatch(endpoint, list.mid(first, std::min(batch.count, IndexNowMaxUrls)));
    EngineRequest sent;
    sent.apiUrl = apiUrl;
    if (body.otherHost > 0)
        sent.lines.append(QStringLiteral(" 非本站网址%1条").arg(body.otherHost));
    // Nothing of this site in the batch: it counts as done without asking the engine.
    sent.nothingToSend = body.sent == 0;
    sent.site = indexNowHistorySite(body.host);
    sent.request = makeIndexNowRequest(endpoint, body.body);
    sent.urls = std::move(body.urls);
    return sent;
}

PushOutcome IndexNowEngine::read(const EngineRequest &sent, const HttpResult &result, const QDateTime &now) const
{
    PushOutcome outcome;
    outcome.apiUrl = sent.apiUrl;
    outcome.site = sent.site;
    outcome.endpointKind = indexNowEndpointKind();
    outcome.time = now;
    outcome.urlsSent = int(sent.urls.size());
    outcome.nothingSent = sent.nothingToSend;

    const IndexNowReply reply = sent.nothingToSend ? IndexNowReply { IndexNowReply::Kind::Accepted, 200, false, {}, 0 }
                                                   : readIndexNowReply(result, now);
    outcome.status = reply.status;
    switch (reply.kind) {
    case IndexNowReply::Kind::Accepted:
        outcome.kind = ReplyKind::Accepted;
        outcome.next = FollowUp::NextBatch;
        outcome.countsPresent = true;
        outcome.accepted = outcome.urlsSent;
        outcome.acceptedText = QString::number(outcome.urlsSent);
        outcome.acceptedUrls = sent.urls;
        if (reply.keyPending)
            outcome.message = QStringLiteral("密钥验证中");
        outcome.successLine = QStringLiteral(" 本次提交成功") + outcome.acceptedText + QStringLiteral("条")
            + (reply.keyPending ? QStringLiteral(" 密钥验证中") : QString());
        return outcome;
    case IndexNowReply::Kind::Refused:
        outcome.kind = reply.status == 403 ? ReplyKind::TokenRefused
            : reply.status == 422          ? ReplyKind::SiteRefused
                                           : ReplyKind::Refused;
        outcome.next = FollowUp::EndList;
        outcome.failureLines = requestFailureLines(Service, result, reply.status);
        outcome.failureLines.append(reply.meaning);
        outcome.message = reply.meaning.trimmed();
        break;
    case IndexNowReply::Kind::TooMany:
        outcome.kind = ReplyKind::TooManyRequests;
        outcome.next = FollowUp::WaitAndResend;
        outcome.waitMs = reply.retryMs;
        outcome.failureLines = requestFailureLines(Service, result, reply.status);
        outcome.failureLines.append(
            QStringLiteral(" 请求过于频繁,%1秒后重新提交本批网址!").arg((reply.retryMs + 999) / 1000));
        outcome.message = QStringLiteral("请求过于频繁");
        break;
    case IndexNowReply::Kind::Failed:
        outcome.kind
            = kindOfStatus(reply.status).value_or(reply.status == 413 ? ReplyKind::OverLimit : ReplyKind::Failed);
        outcome.next = FollowUp::Retry;
        outcome.failureLines = requestFailureLines(Service, result, reply.status);
        outcome.message = reply.status >= 0 ? QString(QStringLiteral("错误代码") + QString::number(reply.status))
            : !result.error.isEmpty()       ? escapeControls(result.error)
                                            : QStringLiteral("没有收到回复");
        break;
    }
    outcome.error = outcome.message;
    return outcome;
}
