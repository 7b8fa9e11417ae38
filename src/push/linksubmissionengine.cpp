#include "linksubmissionengine.h"

#include "common/apperror.h"
#include "common/escapedtext.h"
#include "common/texttoint.h"
#include "push/pushrecorder.h"
#include "push/pushrequest.h"
#include "push/quotareply.h"
#include "push/servicenotes.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace {
std::optional<qint64> number(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QStringList escaped(const QStringList &texts)
{
    QStringList out;
    out.reserve(texts.size());
    for (const QString &text : texts)
        out.append(escapeControls(text));
    return out;
}

const QString Service = QStringLiteral("百度");
} // namespace

ReplyKind linkSubmissionRefusalKind(const QString &message, int status)
{
    if (const std::optional<ReplyKind> byStatus = kindOfStatus(status))
        return *byStatus;
    const QString said = message.toLower();
    if (said.contains(QLatin1String("token")))
        return ReplyKind::TokenRefused;
    if (said.contains(QLatin1String("quota")))
        return ReplyKind::QuotaSpent;
    if (said.contains(QLatin1String("site")))
        return ReplyKind::SiteRefused;
    if (said.contains(QLatin1String("allowed")) || said.contains(QLatin1String("limit")))
        return ReplyKind::OverLimit;
    if (status == 401)
        return ReplyKind::TokenRefused;
    // The service answers 400 when the day's quota is gone; so the run has always taken it.
    if (status == 400)
        return ReplyKind::QuotaSpent;
    return ReplyKind::Refused;
}

bool LinkSubmissionEngine::handles(const QString &) const
{
    return true;
}

int LinkSubmissionEngine::maxUrlsPerRequest() const
{
    return std::numeric_limits<int>::max();
}

EngineRequest LinkSubmissionEngine::prepare(
    const QString &apiUrl, const QStringList &list, const PushBatch &batch) const
{
    EngineRequest sent;
    sent.request = makePushRequest(apiUrl, pushBatchText(list, batch));
    sent.apiUrl = apiUrl;
    const qsizetype first = std::clamp<qsizetype>(batch.first, 0, list.size());
    sent.urls = list.mid(first, batch.count);
    sent.urls.removeAll(QString());
    sent.site = siteOfEndpoint(apiUrl);
    return sent;
}

PushOutcome LinkSubmissionEngine::read(const EngineRequest &sent, const HttpResult &result, const QDateTime &now) const
{
    PushOutcome outcome;
    outcome.apiUrl = sent.apiUrl;
    outcome.site = sent.site;
    outcome.endpointKind = endpointKindName(sent.apiUrl);
    outcome.time = now;
    outcome.urlsSent = int(sent.urls.size());

    const QString text = pushReplyText(result);
    const ServiceNotes notes = readServiceNotes(text);
    outcome.message = escapeControls(notes.message);
    outcome.status = pushReplyStatus(result);
    const int status = outcome.status;

    if (isPushRequestError(result)) {
        outcome.failureLines = requestFailureLines(Service, result, status);
        if (status >= 400 && !outcome.message.isEmpty())
            outcome.notes.append(QStringLiteral(" 百度返回信息:") + outcome.message);
        outcome.error = !outcome.message.isEmpty() ? outcome.message
            : status >= 0                          ? QString(QStringLiteral("错误代码") + QString::number(status))
                                                   : escapeControls(result.error);
        if (outcome.error.isEmpty())
            outcome.error = QStringLiteral("没有收到回复");
        outcome.kind = linkSubmissionRefusalKind(notes.message, status);
        if (status == 429) {
            outcome.next = FollowUp::WaitAndResend;
            outcome.waitMs = tooManyRequestsWaitMs(result.retryAfter, now);
            outcome.failureLines.append(
                QStringLiteral(" 请求过于频繁,%1秒后重新提交本批网址!").arg((outcome.waitMs + 999) / 1000));
        } else if (status == 400 || status == 401) {
            outcome.next = FollowUp::EndList;
            outcome.endListLines.append(QStringLiteral(" 配额不足,切换下一个列表!"));
        } else {
            outcome.next = FollowUp::Retry;
        }
        return outcome;
    }
    if (!isSuccessReply(text)) {
        outcome.kind = ReplyKind::Failed;
        outcome.next = FollowUp::Retry;
        outcome.error = outcome.message.isEmpty() ? QStringLiteral("推送失败") : outcome.message;
        return outcome;
    }

    if (!notes.notSameSite.isEmpty() || !notes.notValid.isEmpty()) {
        outcome.notes.append(QStringLiteral(" 非本站网址") + QString::number(notes.notSameSite.size())
            + QStringLiteral("条,不合法网址") + QString::number(notes.notValid.size()) + QStringLiteral("条"));
        outcome.refusedUrls = escaped(notes.notSameSite + notes.notValid);
    }
    outcome.kind = ReplyKind::Accepted;
    outcome.next = FollowUp::NextBatch;
    try {
        const QuotaReply quota = readQuotaReply(text);
        outcome.countsPresent = true;
        outcome.quotaReported = true;
        outcome.acceptedText = quota.success;
        outcome.remainText = quota.remain;
        outcome.accepted = number(quota.success);
        outcome.remain = number(quota.remain);
        outcome.successLine = QStringLiteral(" 本次提交成功") + escapeControls(quota.success)
            + QStringLiteral("条 剩余配额为") + escapeControls(quota.remain) + QStringLiteral("次");
        // The run converts both counts as it converts every number; one it cannot convert makes the reply unreadable.
        TextToInt(quota.success);
        TextToInt(quota.remain);
        if (quota.remain == QLatin1String("0"))
            outcome.kind = ReplyKind::QuotaSpent;
    } catch (const AppError &e) {
        outcome.kind = ReplyKind::Unreadable;
        outcome.next = FollowUp::SkipBatch;
        outcome.unreadable = escapeControls(e.message());
    }

    // The service names only what it refused: the rest of the batch went in. When its count falls short of that,
    // which URLs it took is unknown, and none is taken for accepted. Each URL counts once; sorted, the list goes to
    // the store in the order it writes in.
    QStringList candidates = sent.urls;
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    if (!notes.notSameSite.isEmpty() || !notes.notValid.isEmpty()) {
        QSet<QString> refused(notes.notSameSite.cbegin(), notes.notSameSite.cend());
        refused.unite(QSet<QString>(notes.notValid.cbegin(), notes.notValid.cend()));
        candidates.removeIf([&refused](const QString &url) { return refused.contains(url); });
    }
    if (outcome.accepted && *outcome.accepted >= candidates.size())
        outcome.acceptedUrls = candidates;
    return outcome;
}
