#include "pushrecorder.h"

#include "common/clock.h"
#include "common/httpclient.h"
#include "common/listfile.h"
#include "common/safepath.h"
#include "push/historydatabase.h"
#include "push/historysite.h"
#include "push/indexnow.h"
#include "push/pushhistory.h"
#include "push/pushrequest.h"
#include "push/quotareply.h"
#include "push/servicenotes.h"

#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcHistory)

namespace {
std::optional<qint64> number(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Appends the URLs to the file name in folder; the lines come from the service's reply, so a name that leads out
// of the folder through a link is not written. Returns a log line when the file was refused.
QString appendInvalidUrls(const QString &folder, const QString &name, const QStringList &urls)
{
    const QString reason = checkListPath(folder, name);
    if (!reason.isEmpty())
        return QStringLiteral(" 不能写入\"%1\":%2").arg(name, reason);
    const QString path = folder + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        qCWarning(lcHistory) << "cannot append to" << path << file.errorString();
        return {};
    }
    file.write(encodeListText(urls));
    return {};
}
} // namespace

QString siteOfEndpoint(const QString &apiUrl)
{
    return QUrlQuery(QUrl(apiUrl)).queryItemValue(QStringLiteral("site"), QUrl::FullyDecoded);
}

QString endpointWithoutToken(const QString &apiUrl)
{
    QUrl url(apiUrl);
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("token"));
    url.setQuery(query);
    return url.toString(QUrl::RemoveUserInfo);
}

QString endpointKindName(const QString &apiUrl)
{
    const QUrl url(apiUrl);
    const QString type = QUrlQuery(url).queryItemValue(QStringLiteral("type"));
    if (!type.isEmpty())
        return type;
    return url.path().section(QLatin1Char('/'), -1);
}

QString skippedMessage(int count)
{
    return QStringLiteral(" 已跳过已推送的网址") + QString::number(count) + QStringLiteral("条");
}

QString indexNowEndpointKind()
{
    return QStringLiteral("IndexNow");
}

QString invalidUrlFileName()
{
    return QStringLiteral("无效网址.txt");
}

PushRecorder::PushRecorder(PushHistory *history, QString programDir)
    : m_history(history)
    , m_programDir(std::move(programDir))
{
}

QStringList PushRecorder::replyHandled(const QString &apiUrl, const QStringList &sent, const HttpResult &result)
{
    QStringList lines;
    const QString text = pushReplyText(result);
    const ServiceNotes notes = readServiceNotes(text);
    const bool failed = isPushRequestError(result);
    const int status = pushReplyStatus(result);

    HistoryRecord record;
    record.site = siteOfEndpoint(apiUrl);
    record.time = Clock::now();
    record.interfaceName = endpointWithoutToken(apiUrl);
    record.endpointKind = endpointKindName(apiUrl);
    record.status = status;
    record.message = notes.message;
    QStringList urls = sent;
    urls.removeAll(QString());
    record.urlsSent = int(urls.size());

    if (failed) {
        if (status >= 400 && !notes.message.isEmpty())
            lines.append(QStringLiteral(" 百度返回信息:") + notes.message);
        record.error = !notes.message.isEmpty() ? notes.message
            : status >= 0                       ? QString(QStringLiteral("错误代码") + QString::number(status))
                                                : result.error;
        if (record.error.isEmpty())
            record.error = QStringLiteral("没有收到回复");
    } else if (isSuccessReply(text)) {
        if (!notes.notSameSite.isEmpty() || !notes.notValid.isEmpty()) {
            lines.append(QStringLiteral(" 非本站网址") + QString::number(notes.notSameSite.size())
                + QStringLiteral("条,不合法网址") + QString::number(notes.notValid.size()) + QStringLiteral("条"));
            if (const QString refused
                = appendInvalidUrls(m_programDir, invalidUrlFileName(), notes.notSameSite + notes.notValid);
                !refused.isEmpty())
                lines.append(refused);
        }
        try {
            const QuotaReply quota = readQuotaReply(text);
            record.success = number(quota.success);
            record.remain = number(quota.remain);
        } catch (const std::exception &) {
            // The run has reported the reply it could not read.
        }
        // The service names only what it refused: the rest of the batch went in. When its count falls short of
        // that, which URLs it took is unknown, and none is taken for accepted. Each URL counts once; sorted, the
        // list goes to the store in the order it writes in.
        QStringList candidates = urls;
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        if (!notes.notSameSite.isEmpty() || !notes.notValid.isEmpty()) {
            QSet<QString> refused(notes.notSameSite.cbegin(), notes.notSameSite.cend());
            refused.unite(QSet<QString>(notes.notValid.cbegin(), notes.notValid.cend()));
            candidates.removeIf([&refused](const QString &url) { return refused.contains(url); });
        }
        if (record.success && *record.success >= candidates.size())
            record.accepted = candidates;
    } else {
        record.error = notes.message.isEmpty() ? QStringLiteral("推送失败") : notes.message;
    }
    if (m_history && !record.site.isEmpty())
        m_history->record(record);
    return lines;
}

void PushRecorder::indexNowReplyHandled(
    const QString &apiUrl, const QString &host, const QStringList &sent, const HttpResult &result)
{
    HistoryRecord record;
    record.site = indexNowHistorySite(host);
    if (!m_history || record.site.isEmpty())
        return;
    record.time = Clock::now();
    const IndexNowReply reply = readIndexNowReply(result, record.time);
    record.interfaceName = endpointWithoutToken(apiUrl);
    record.endpointKind = indexNowEndpointKind();
    record.urlsSent = int(sent.size());
    record.status = reply.status;
    switch (reply.kind) {
    case IndexNowReply::Kind::Accepted:
        record.success = record.urlsSent;
        record.accepted = sent;
        if (reply.keyPending)
            record.message = QStringLiteral("密钥验证中");
        break;
    case IndexNowReply::Kind::Refused:
        record.message = reply.meaning.trimmed();
        break;
    case IndexNowReply::Kind::TooMany:
        record.message = QStringLiteral("请求过于频繁");
        break;
    case IndexNowReply::Kind::Failed:
        record.message = reply.status >= 0 ? QString(QStringLiteral("错误代码") + QString::number(reply.status))
            : !result.error.isEmpty()      ? result.error
                                           : QStringLiteral("没有收到回复");
        break;
    }
    if (reply.kind != IndexNowReply::Kind::Accepted)
        record.error = record.message;
    m_history->record(record);
}

std::optional<int> PushRecorder::leaveOutAccepted(const QString &site, QStringList &list)
{
    if (!m_skipAccepted || !m_history)
        return std::nullopt;
    if (site.isEmpty())
        return 0;
    QFuture<QList<int>> accepted = m_history->acceptedAmong(site, list);
    if (!accepted.isFinished()) {
        QFutureWatcher<QList<int>> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcher<QList<int>>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(accepted);
        if (!accepted.isFinished())
            loop.exec();
    }
    const QList<int> positions = accepted.result();
    list = removePositions(list, positions);
    return int(positions.size());
}
