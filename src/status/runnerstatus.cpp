#include "runnerstatus.h"

#include "push/historysite.h"
#include "push/pushrecorder.h"

#include <QRegularExpression>

InterfaceStatus InterfaceStatus::forEndpoint(const QString &apiUrl, const QString &firstUrl, const QString &engine)
{
    InterfaceStatus status;
    status.interfaceName = endpointWithoutToken(apiUrl);
    status.site = historySiteOf(apiUrl, firstUrl);
    status.label = historySiteLabel(status.site);
    status.engine = engine;
    return status;
}

QString withoutTokens(const QString &text)
{
    static const QRegularExpression token(
        QStringLiteral("(token=)[^&\\s\"'<>|#]*"), QRegularExpression::CaseInsensitiveOption);
    QString result = text;
    result.replace(token, QStringLiteral("\\1***"));
    return result;
}

StatusBoard::StatusBoard(int logCapacity)
    : m_status(std::make_shared<const RunnerStatus>())
    , m_logCapacity(qMax(1, logCapacity))
{
}

void StatusBoard::publish(RunnerStatus status)
{
    for (InterfaceStatus &entry : status.interfaces) {
        for (QString *text :
            { &entry.interfaceName, &entry.site, &entry.label, &entry.lastMessage, &entry.next, &entry.lastError })
            *text = withoutTokens(*text);
    }
    auto published = std::make_shared<const RunnerStatus>(std::move(status));
    const std::lock_guard lock(m_mutex);
    m_status = std::move(published);
}

void StatusBoard::update(const std::function<void(RunnerStatus &)> &change)
{
    RunnerStatus status = *snapshot();
    change(status);
    publish(std::move(status));
}

std::shared_ptr<const RunnerStatus> StatusBoard::snapshot() const
{
    const std::lock_guard lock(m_mutex);
    return m_status;
}

void StatusBoard::appendLog(const QString &line)
{
    LogLine entry { 0, withoutTokens(line) };
    const std::lock_guard lock(m_mutex);
    entry.number = ++m_lastLine;
    m_log.append(std::move(entry));
    if (m_log.size() > m_logCapacity)
        m_log.remove(0, m_log.size() - m_logCapacity);
}

LogTail StatusBoard::logSince(qint64 since) const
{
    const std::lock_guard lock(m_mutex);
    LogTail tail;
    tail.last = m_lastLine;
    for (const LogLine &line : m_log) {
        if (line.number > since)
            tail.lines.append(line);
    }
    return tail;
}

qint64 StatusBoard::lastLogLine() const
{
    const std::lock_guard lock(m_mutex);
    return m_lastLine;
}

void StatusBoard::setDaysSource(DaysSource source)
{
    const std::lock_guard lock(m_mutex);
    m_days = std::move(source);
}

QList<DayFigures> StatusBoard::days(const QString &site, QDate last, int count) const
{
    DaysSource source;
    {
        const std::lock_guard lock(m_mutex);
        source = m_days;
    }
    if (!source)
        return {};
    return source(site, last, count);
}
