#include "pushhistory.h"

#include "common/apperror.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPromise>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <functional>
#include <utility>

Q_LOGGING_CATEGORY(lcHistory, "morvello.history")

namespace {
// How much waits in memory for a busy store: beyond it a record is not kept (and the log says so).
constexpr qsizetype MaxWaitingRecords = 10000;
constexpr qsizetype MaxWaitingUrls = 200000;
// How long after a busy store is found the waiting work is tried again (each try itself waits up to the busy
// time-out of the connection).
constexpr int RetryMilliseconds = 2000;
// How long the store's closing goes on trying what waits (a last try may begin up to this late).
constexpr int CloseRetryMilliseconds = 5000;
} // namespace

// Lives on the store's thread and owns its connection there.
class HistoryWorker final : public QObject {
public:
    // What became of a piece of work: done, to be tried again (the store is busy, or damaged and to be moved aside
    // at the next opening), or failed and reported.
    enum class Outcome { Done, Again, Failed };

    explicit HistoryWorker(PushHistory *owner)
        : m_owner(owner)
        , m_database(QStringLiteral("morvello-history-%1").arg(nextConnection()))
    {
    }

    void open(const HistoryLocation &location)
    {
        m_location = location;
        opened();
    }

    // Runs one piece of work against the store, opening it first when it is not open.
    template<typename Work>
    Outcome run(Work &&work)
    {
        if (!opened())
            return m_lastAgain ? Outcome::Again : Outcome::Failed;
        try {
            work(m_database);
            m_failing = false;
            m_busyTold = false;
            return Outcome::Done;
        } catch (const HistoryError &e) {
            if (e.kind() == HistoryError::Kind::Busy || e.kind() == HistoryError::Kind::Damaged) {
                busy(e.message());
                // A damaged store is checked (and moved aside) when it is opened again.
                if (e.kind() == HistoryError::Kind::Damaged) {
                    m_database.close();
                    m_database.checkOnNextOpen();
                }
                return Outcome::Again;
            }
            fail(e.message());
        } catch (const AppError &e) {
            fail(e.message());
        }
        if (m_location.kind == HistoryLocation::Kind::PostgreSql)
            m_database.close();
        return Outcome::Failed;
    }

    // Records in the order they came: a record waits while one before it waits.
    void record(const HistoryRecord &record)
    {
        const bool first = m_waiting.empty();
        if (first) {
            const Outcome outcome = run([&](HistoryDatabase &db) { db.record(record); });
            if (outcome == Outcome::Done)
                changed();
            if (outcome != Outcome::Again)
                return;
        }
        if (qsizetype(m_waiting.size()) >= MaxWaitingRecords
            || m_waitingUrls + record.accepted.size() > MaxWaitingUrls) {
            qCWarning(lcHistory) << "history record dropped: too many waiting for a busy store";
            if (!m_overflowTold)
                tell(QStringLiteral(" 推送记录长时间被占用,暂存的记录已满,本次不记录!"));
            m_overflowTold = true;
            return;
        }
        m_waiting.push_back(record);
        m_waitingUrls += record.accepted.size();
        // While a try is due, the record only joins the queue: each try waits for the store, and records arriving
        // meanwhile would pile up behind it.
        if (first)
            scheduleRetry();
        else if (!m_retry || !m_retry->isActive())
            writeWaiting();
    }

    // A question that waits for a busy store instead of taking the fallback: answer(db) gives the answer, or null
    // to give up (the store is closing).
    void ask(std::function<void(HistoryDatabase *)> answer)
    {
        if (tryQuestion(answer))
            return;
        if (!m_questionTold)
            tell(QStringLiteral(" 推送记录正被其他程序占用,等它空闲后再跳过已推送的网址..."));
        m_questionTold = true;
        m_questions.push_back(std::move(answer));
        scheduleRetry();
    }

    // The positions in urls of the URLs a waiting record has accepted for site.
    QList<int> waitingAmong(const QString &site, const QStringList &urls) const
    {
        QSet<QString> accepted;
        for (const HistoryRecord &record : m_waiting) {
            if (record.site == site)
                accepted.unite(QSet<QString>(record.accepted.cbegin(), record.accepted.cend()));
        }
        QList<int> positions;
        if (accepted.isEmpty())
            return positions;
        for (qsizetype i = 0; i < urls.size(); ++i) {
            if (accepted.contains(urls.at(i)))
                positions.append(int(i));
        }
        return positions;
    }

    void tell(const QString &line)
    {
        QMetaObject::invokeMethod(
            m_owner, [owner = m_owner, line]() { Q_EMIT owner->notice(line); }, Qt::QueuedConnection);
    }

    // The last try for what waits, then the connection closes; waiting questions get their fallback.
    void closeDatabase()
    {
        if (m_retry)
            m_retry->stop();
        // Another try while the first ends within the bound (each waits up to the connection's busy time-out).
        QElapsedTimer closing;
        closing.start();
        writeWaiting();
        while (!m_waiting.empty() && closing.elapsed() < CloseRetryMilliseconds) {
            QThread::msleep(200);
            writeWaiting();
        }
        if (!m_waiting.empty()) {
            const QString line
                = QStringLiteral(" 推送记录仍被其他程序占用,有%1条推送记录未能写入!").arg(m_waiting.size());
            qCWarning(lcHistory) << m_waiting.size() << "history records not written: the store stayed busy";
            tell(line);
            alert(line);
            m_waiting.clear();
            m_waitingUrls = 0;
        }
        for (const auto &answer : std::exchange(m_questions, {}))
            answer(nullptr);
        m_database.close();
    }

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

    // Opens the store when it is not open: a server may be back, a busy file free again.
    bool opened()
    {
        if (m_database.isOpen())
            return true;
        m_lastAgain = false;
        try {
            for (const QString &line : m_database.open(m_location)) {
                tell(line);
                alert(line);
            }
            return true;
        } catch (const HistoryError &e) {
            if (e.kind() == HistoryError::Kind::Busy) {
                m_lastAgain = true;
                busy(e.message());
            } else {
                fail(e.message());
            }
        } catch (const AppError &e) {
            fail(e.message());
        }
        return false;
    }

    bool tryQuestion(const std::function<void(HistoryDatabase *)> &answer)
    {
        bool done = false;
        const Outcome outcome = run([&](HistoryDatabase &db) {
            answer(&db);
            done = true;
        });
        if (outcome == Outcome::Again)
            return false;
        if (!done)
            answer(nullptr);
        return true;
    }

    void writeWaiting()
    {
        while (!m_waiting.empty()) {
            const Outcome outcome = run([&](HistoryDatabase &db) { db.record(m_waiting.front()); });
            if (outcome == Outcome::Again) {
                scheduleRetry();
                return;
            }
            m_waitingUrls -= m_waiting.front().accepted.size();
            m_waiting.pop_front();
            if (outcome == Outcome::Done)
                changed();
        }
        m_overflowTold = false;
    }

    void retry()
    {
        writeWaiting();
        std::deque<std::function<void(HistoryDatabase *)>> still;
        for (auto &answer : std::exchange(m_questions, {})) {
            if (!tryQuestion(answer))
                still.push_back(std::move(answer));
        }
        m_questions = std::move(still);
        if (m_questions.empty())
            m_questionTold = false;
        if (!m_waiting.empty() || !m_questions.empty())
            scheduleRetry();
    }

    void scheduleRetry()
    {
        if (!m_retry) {
            m_retry = new QTimer(this);
            m_retry->setSingleShot(true);
            m_retry->setInterval(RetryMilliseconds);
            connect(m_retry, &QTimer::timeout, this, [this]() { retry(); });
        }
        if (!m_retry->isActive())
            m_retry->start();
    }

    void alert(const QString &line)
    {
        QMetaObject::invokeMethod(
            m_owner, [owner = m_owner, line]() { Q_EMIT owner->alert(line); }, Qt::QueuedConnection);
    }

    void busy(const QString &message)
    {
        qCWarning(lcHistory) << message;
        if (m_busyTold)
            return;
        m_busyTold = true;
        tell(QLatin1Char(' ') + message + QStringLiteral(",推送记录正被其他程序占用,记录暂存,空闲后写入!"));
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
    bool m_busyTold = false;
    bool m_questionTold = false;
    bool m_overflowTold = false;
    bool m_lastAgain = false;
    std::deque<HistoryRecord> m_waiting; // records for a busy store, oldest first
    qsizetype m_waitingUrls = 0;
    std::deque<std::function<void(HistoryDatabase *)>> m_questions; // questions waiting for a busy store
    QTimer *m_retry = nullptr;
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

void PushHistory::finish()
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker]() { worker->closeDatabase(); }, Qt::BlockingQueuedConnection);
    // What the store had to say on the way is said now, before the caller ends.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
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
        m_worker, [worker = m_worker, record]() { worker->record(record); }, Qt::QueuedConnection);
}

QFuture<QList<int>> PushHistory::acceptedAmong(const QString &site, const QStringList &urls)
{
    // A busy store is waited for: a skip that went without it would push again what may have been accepted.
    auto promise = std::make_shared<QPromise<QList<int>>>();
    QFuture<QList<int>> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, promise, site, urls]() {
            worker->ask([worker, promise, site, urls](HistoryDatabase *db) {
                QList<int> positions = db ? db->acceptedAmong(site, urls) : QList<int>();
                // What waits to be written counts as well.
                const QList<int> waiting = worker->waitingAmong(site, urls);
                if (!waiting.isEmpty()) {
                    positions += waiting;
                    std::sort(positions.begin(), positions.end());
                    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
                }
                promise->addResult(std::move(positions));
                promise->finish();
            });
        },
        Qt::QueuedConnection);
    return future;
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
