#include "pushengine.h"

#include "common/escapedtext.h"
#include "common/timerintervals.h"
#include "push/indexnowengine.h"
#include "push/linksubmissionengine.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <array>

const PushEngine &PushEngine::forEndpoint(const QString &apiUrl)
{
    static const IndexNowEngine indexNow;
    static const LinkSubmissionEngine linkSubmission;
    // The link-submission service takes every endpoint no other engine claims, as it always has.
    static const std::array<const PushEngine *, 1> special { &indexNow };
    for (const PushEngine *engine : special) {
        if (engine->handles(apiUrl))
            return *engine;
    }
    return linkSubmission;
}

int tooManyRequestsWaitMs(const QByteArray &retryAfter, const QDateTime &now)
{
    const QByteArray text = retryAfter.trimmed();
    qint64 ms = -1;
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok);
    if (ok && seconds >= 0) {
        ms = std::min<qint64>(seconds, TimerInterval::IndexNowRetryAfterMaxMs / 1000) * 1000;
    } else if (!text.isEmpty() && !ok) {
        QDateTime when
            = QLocale::c().toDateTime(QString::fromLatin1(text), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
        if (when.isValid()) {
            when.setTimeZone(QTimeZone::utc());
            ms = std::clamp<qint64>(now.msecsTo(when), 0, TimerInterval::IndexNowRetryAfterMaxMs);
        }
    }
    if (ms < 0)
        return TimerInterval::IndexNowRetryDefaultMs;
    // A wait of nothing, or a date gone by, is no licence to ask again at once.
    return int(std::clamp<qint64>(ms, TimerInterval::TooManyRequestsMinMs, TimerInterval::IndexNowRetryAfterMaxMs));
}

QStringList requestFailureLines(const QString &service, const HttpResult &result, int status)
{
    QStringList lines { QLatin1Char(' ') + service + QStringLiteral("返回错误代码:") + QString::number(status) };
    if (result.certificateRefused)
        lines.append(QStringLiteral(" 服务器证书未通过验证,已拒绝连接:") + escapeControls(result.certificateError));
    if (result.tooLarge)
        lines.append(QLatin1Char(' ') + service + QStringLiteral("返回内容过大,已停止接收!"));
    return lines;
}

std::optional<ReplyKind> kindOfStatus(int status)
{
    if (status < 0)
        return ReplyKind::NoAnswer;
    if (status == 429)
        return ReplyKind::TooManyRequests;
    if (status >= 500)
        return ReplyKind::ServerError;
    return std::nullopt;
}

QString replyKindName(ReplyKind kind)
{
    switch (kind) {
    case ReplyKind::Accepted:
        return QStringLiteral("accepted");
    case ReplyKind::QuotaSpent:
        return QStringLiteral("quota spent");
    case ReplyKind::TokenRefused:
        return QStringLiteral("token refused");
    case ReplyKind::SiteRefused:
        return QStringLiteral("site refused");
    case ReplyKind::OverLimit:
        return QStringLiteral("over the limit");
    case ReplyKind::TooManyRequests:
        return QStringLiteral("too many requests");
    case ReplyKind::Refused:
        return QStringLiteral("refused");
    case ReplyKind::Unreadable:
        return QStringLiteral("unreadable");
    case ReplyKind::ServerError:
        return QStringLiteral("server error");
    case ReplyKind::NoAnswer:
        return QStringLiteral("no answer");
    case ReplyKind::Failed:
        return QStringLiteral("failed");
    }
    return QString();
}
