#pragma once

#include "push/historydatabase.h"
#include "push/historylocation.h"

#include <QFuture>
#include <QObject>

#include <memory>

class QThread;
class HistoryWorker;

// The push history as the front ends use it: the store runs on a thread of its own, so neither the window nor a
// run ever waits on the disk or the server. Every call is queued to that thread in order; the queries answer
// through a future. A store that cannot be opened or that fails leaves the calls without effect (queries give
// empty answers); the failure is reported once through notice() until the store works again. A store that another
// program keeps busy beyond the wait is no failure: records wait in memory (within a bound) and are written, in
// order, once it is free, and the question of acceptedAmong() waits for it too.
class PushHistory final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PushHistory)

public:
    explicit PushHistory(const HistoryLocation &location, QObject *parent = nullptr);
    ~PushHistory() override;

    const HistoryLocation &location() const { return m_location; }

    void record(const HistoryRecord &record);
    QFuture<QList<int>> acceptedAmong(const QString &site, const QStringList &urls);
    QFuture<QList<SiteSummary>> sites();
    QFuture<QList<DayFigures>> days(const QString &site, QDate last, int count);
    QFuture<QList<AcceptedUrl>> lookup(const QString &url);
    QFuture<QList<AcceptedUrl>> acceptedUrls(const QString &site);
    QFuture<bool> clearSite(const QString &site);

    // The list without the URLs already accepted for the site; skipped gets their number. Waits for the store.
    QStringList withoutAccepted(const QString &site, const QStringList &urls, int *skipped = nullptr);

    // Tries once more what waits for a busy store, closes the store and delivers the notices it has left, before
    // the caller ends. Calls after it open the store again.
    void finish();

Q_SIGNALS:
    // A line for the run log: the store was moved aside, could not be opened, is busy, or failed.
    void notice(const QString &message);
    // A line the operator must see even without watching the log: a damaged store was moved aside, or records
    // could not be written before the end. Also given as a notice.
    void alert(const QString &message);
    // A record or a clearing has changed what the store holds.
    void changed();

private:
    template<typename Result, typename Work>
    QFuture<Result> ask(Work work, Result fallback);

    HistoryLocation m_location;
    QThread *m_thread = nullptr;
    HistoryWorker *m_worker = nullptr;
};

// Leaves out of list the entries at the given positions (sorted ascending).
QStringList removePositions(const QStringList &list, const QList<int> &positions);
