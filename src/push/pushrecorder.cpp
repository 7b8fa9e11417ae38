#include "pushrecorder.h"

#include "common/listfile.h"
#include "common/safepath.h"
#include "push/historydatabase.h"
#include "push/pushhistory.h"
#include "push/pushoutcome.h"

#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcHistory)

namespace {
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

QStringList PushRecorder::record(const PushOutcome &outcome)
{
    QStringList lines = outcome.notes;
    if (!outcome.refusedUrls.isEmpty()) {
        if (const QString refused = appendInvalidUrls(m_programDir, invalidUrlFileName(), outcome.refusedUrls);
            !refused.isEmpty())
            lines.append(refused);
    }
    if (m_history && !outcome.site.isEmpty() && !outcome.nothingSent) {
        HistoryRecord record;
        record.site = outcome.site;
        record.time = outcome.time;
        record.interfaceName = endpointWithoutToken(outcome.apiUrl);
        record.endpointKind = outcome.endpointKind;
        record.urlsSent = outcome.urlsSent;
        record.status = outcome.status;
        record.success = outcome.accepted;
        record.remain = outcome.remain;
        record.accepted = outcome.acceptedUrls;
        record.message = outcome.message;
        record.error = outcome.error;
        m_history->record(record);
    }
    return lines;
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
