#pragma once

#include "push/historydatabase.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// What the runner knows about one interface, as the status page, its API and the metrics show it. Nothing here
// carries a token: the interface is named as the push history names it.
struct InterfaceStatus {
    QString interfaceName; // the API URL without its token
    QString site; // the key the push history files it under
    QString label; // the site as the history page shows it
    QString engine; // the endpoint kind, e.g. "baidu" or "indexnow"
    qint64 listSize = 0;
    qint64 done = 0; // URLs of the list sent so far
    qint64 acceptedToday = 0;
    qint64 acceptedTotal = 0;
    std::optional<qint64> quotaRemaining; // as the service last reported it
    int lastStatus = 0; // HTTP status of the last reply; 0 before any, -1 when the request failed without one
    QString lastMessage; // the service's message with it
    QString next; // what the run does next with this interface
    QDateTime nextAt;
    QString lastError;
    QDateTime lastErrorAt;
    QDateTime lastSuccessAt;
    // Since the runner started: requests by reply status ("200", "400", ... or "error" without a reply), URLs sent
    // and URLs the service accepted.
    QMap<QString, qint64> requests;
    qint64 urlsSent = 0;
    qint64 urlsAccepted = 0;

    // The names of the interface with this API URL and list (whose first URL names an IndexNow site), its token left
    // out as the history leaves it out.
    static InterfaceStatus forEndpoint(const QString &apiUrl, const QString &firstUrl, const QString &engine);
};

struct RunnerStatus {
    QDateTime started;
    int current = -1; // the interface being pushed, -1 between walks
    QList<InterfaceStatus> interfaces;
};

struct LogLine {
    qint64 number = 0; // counted from 1 since the runner started
    QString text;
};

struct LogTail {
    qint64 last = 0; // the number of the newest line, 0 before any
    QList<LogLine> lines;
};

// A site's figures for count days up to last, from the push history. Called on a server thread.
using DaysSource = std::function<QList<DayFigures>(const QString &site, QDate last, int count)>;

// The runner's state shared with the status server: the runner (on the Qt thread) publishes, the server's threads
// read. Every published state is an immutable snapshot, so a reader holds no lock while it renders one and a slow
// client never holds up the push. The runner publishes once its interface table is loaded (an entry per line made
// with InterfaceStatus::forEndpoint), changes it with update() on each reply or decision, hands every run-log line
// to appendLog(), and gives the push history as the days source, e.g.
// [history](auto site, auto last, auto count) { return history->days(site, last, count).result(); }.
class StatusBoard {
public:
    explicit StatusBoard(int logCapacity = 1000);

    // Replaces the state; every text in it is cleared of tokens first.
    void publish(RunnerStatus status);
    // Changes a copy of the current state and publishes it: one call per event.
    void update(const std::function<void(RunnerStatus &)> &change);
    std::shared_ptr<const RunnerStatus> snapshot() const;

    // One run-log line, cleared of tokens; only the newest logCapacity lines are kept.
    void appendLog(const QString &line);
    // The kept lines after line number since.
    LogTail logSince(qint64 since) const;
    qint64 lastLogLine() const;

    // The source must stay usable until every server reading this board has stopped.
    void setDaysSource(DaysSource source);
    // The site's last count days up to last; empty without a source.
    QList<DayFigures> days(const QString &site, QDate last, int count) const;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const RunnerStatus> m_status;
    QList<LogLine> m_log;
    qint64 m_lastLine = 0;
    int m_logCapacity;
    DaysSource m_days;
};

// The text with the value of every "token=" query item masked: a URL that reaches a log line or a message never
// shows its token.
QString withoutTokens(const QString &text);
