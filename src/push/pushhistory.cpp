#include "pushhistory.h"

#include "common/apperror.h"

#include <QAtomicInteger>
#include <QLoggingCategory>
#include <QPromise>
#include <QThread>

Q_LOGGING_CATEGORY(lcHistory, "morvello.history")

// Lives on the store's thread and owns its connection there.
class HistoryWorker final : public QObject {
public:
    explicit HistoryWorker(PushHistory *owner)
        : m_owner(owner)
        , m_database(QStringLiteral("morvello-history-%1").arg(nextConnection()))
    {
    }

    void open(const HistoryLocation &location)
    {
        m_location = location;
        try {
            for (const QString &line : m_database.open(location))
                tell(line);
        } catch (const AppError &e) {
            fail(e.message());
        }
    }

    // Runs one piece of work against the store; a failure is reported once and gives the fallback.
    template<typename Work>
    void run(Work &&work)
    {
        if (!m_database.isOpen() && m_location.kind == HistoryLocation::Kind::PostgreSql) {
            // The server may be back: one new connection per call while it is gone.
            try {
                m_database.open(m_location);
            } catch (const AppError &e) {
                fail(e.message());
                return;
            }
        }
        if (!m_database.isOpen())
            return;
        try {
            work(m_database);
            m_failing = false;
        } catch (const AppError &e) {
            fail(e.message());
            if (m_location.kind == HistoryLocation::Kind::PostgreSql)
                m_database.close();
        }
    }

    void tell(const QString &line)
    {
        QMetaObject::invokeMethod(
            m_owner, [owner = m_owner, line]() { Q_EMIT owner->notice(line); }, Qt::QueuedConnection);
    }

    void closeDatabase() { m_database.close(); }

    void changed()
    {
        QMetaObject::invokeMethod(
            m_owner, [owner = m_owner]() { Q_EMIT owner->changed(); }, Qt::QueuedConnection);
    }

private:
    static int nextConnection()
    {
        static QAtomicInteger<int> next;
        return next.fetchAndAddRelaxed(1);
    }

    void fail(const QString &message)
    {
        qCWarning(lcHistory) << message;
        if (m_failing)
            return;
        m_failing = true;
        tell(QLatin1Char(' ') + message + QStringLiteral(",推送继续,本次不记录!"));
    }

    PushHistory *m_owner;
    HistoryDatabase m_database;
    HistoryLocation m_location;
    bool m_failing = false;
};

PushHistory::PushHistory(const HistoryLocation &location, QObject *parent)
    : QObject(parent)
    , m_location(location)
    , m_thread(new QThread(this))
    , m_worker(new HistoryWorker(this))
{
    m_thread->setObjectName(QStringLiteral("PushHistory"));
    m_worker->moveToThread(m_thread);
    m_thread->start();
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, location]() { worker->open(location); }, Qt::QueuedConnection);
}

PushHistory::~PushHistory()
{
    // The calls already queued still run first; then the connection closes on its own thread.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker]() { worker->closeDatabase(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
}

template<typename Result, typename Work>
QFuture<Result> PushHistory::ask(Work work, Result fallback)
{
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, promise, work = std::move(work), fallback = std::move(fallback)]() mutable {
            Result result = std::move(fallback);
            worker->run([&](HistoryDatabase &db) { result = work(db); });
            promise->addResult(std::move(result));
            promise->finish();
        },
        Qt::QueuedConnection);
    return future;
}

void PushHistory::record(const HistoryRecord &record)
{
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, record]() {
            bool done = false;
            worker->run([&](HistoryDatabase &db) {
                db.record(record);
                done = true;
            });
            if (done)
                worker->changed();
        },
        Qt::QueuedConnection);
}

QFuture<QList<int>> PushHistory::acceptedAmong(const QString &site, const QStringList &urls)
{
    return ask([site, urls](HistoryDatabase &db) { return db.acceptedAmong(site, urls); }, QList<int>());
}

QFuture<QList<SiteSummary>> PushHistory::sites()
{
    return ask([](HistoryDatabase &db) { return db.sites(); }, QList<SiteSummary>());
}

QFuture<QList<DayFigures>> PushHistory::days(const QString &site, QDate last, int count)
{
    return ask([site, last, count](HistoryDatabase &db) { return db.days(site, last, count); }, QList<DayFigures>());
}

QFuture<QList<AcceptedUrl>> PushHistory::lookup(const QString &url)
{
    return ask([url](HistoryDatabase &db) { return db.lookup(url); }, QList<AcceptedUrl>());
}

QFuture<QList<AcceptedUrl>> PushHistory::acceptedUrls(const QString &site)
{
    return ask([site](HistoryDatabase &db) { return db.acceptedUrls(site); }, QList<AcceptedUrl>());
}

QFuture<bool> PushHistory::clearSite(const QString &site)
{
    QFuture<bool> done = ask(
        [site](HistoryDatabase &db) {
            db.clearSite(site);
            return true;
        },
        false);
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker]() { worker->changed(); }, Qt::QueuedConnection);
    return done;
}

QStringList PushHistory::withoutAccepted(const QString &site, const QStringList &urls, int *skipped)
{
    const QList<int> positions = acceptedAmong(site, urls).result();
    if (skipped)
        *skipped = int(positions.size());
    return removePositions(urls, positions);
}

QStringList removePositions(const QStringList &list, const QList<int> &positions)
{
    if (positions.isEmpty())
        return list;
    QStringList out;
    out.reserve(list.size() - positions.size());
    auto next = positions.cbegin();
    for (qsizetype i = 0; i < list.size(); ++i) {
        while (next != positions.cend() && *next < i)
            ++next;
        if (next != positions.cend() && *next == i)
            continue;
        out.append(list.at(i));
    }
    return out;
}
