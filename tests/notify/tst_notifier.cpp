// The notifier: once an hour per event and site, at most twenty messages a minute with the rest folded into the
// last, retries with back-off, and the daily summary at its time, all on the test clock against a local receiver.
#include "common/clock.h"
#include "notify/notifier.h"
#include "support/localserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {
// The test clock for one test, moved by hand, with timers shortened; both restored whatever the test's end.
class TestClock {
public:
    explicit TestClock(QDateTime start)
        : m_now(std::make_shared<QDateTime>(std::move(start)))
    {
        Clock::setNow([now = m_now]() { return *now; });
        Clock::setTimerScale(0.01);
    }
    ~TestClock()
    {
        Clock::setNow({});
        Clock::setTimerScale(1.0);
    }
    TestClock(const TestClock &) = delete;
    TestClock &operator=(const TestClock &) = delete;
    void advance(int seconds) { *m_now = m_now->addSecs(seconds); }

private:
    std::shared_ptr<QDateTime> m_now;
};

const QDateTime start(QDate(2026, 12, 13), QTime(8, 59, 30));

Webhook jsonHook(const LocalServer &server, const QString &name = QStringLiteral("监控"))
{
    Webhook hook;
    hook.name = name;
    hook.url = server.url("/hook?token=secret-token");
    const QList<NotifyEvent> all = NotifyEvents::all();
    hook.events = QSet<NotifyEvent>(all.begin(), all.end());
    return hook;
}

QJsonArray eventsOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object().value("events").toArray();
}

bool waitIdle(const Notifier &notifier)
{
    return QTest::qWaitFor([&]() { return notifier.pendingCount() == 0; }, 10000);
}
} // namespace

class TestNotifier final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void report_sameEventAndSite_onceAnHour()
    {
        TestClock clock(start);
        LocalServer server;
        Notifier notifier({ jsonHook(server) });
        notifier.report(NotifyEvent::TokenRefused, "a.com", "401 token is not valid");
        notifier.report(NotifyEvent::TokenRefused, "a.com", "again");
        notifier.report(NotifyEvent::TokenRefused, "b.com", "other site");
        notifier.report(NotifyEvent::QuotaSpent, "a.com", "other event");
        QVERIFY2(server.waitForRequests(3), "three first reports");
        QVERIFY2(waitIdle(notifier), "deliveries to end");
        clock.advance(59 * 60);
        notifier.report(NotifyEvent::TokenRefused, "a.com", "within the hour");
        QCOMPARE(notifier.pendingCount(), 0);
        clock.advance(60);
        notifier.report(NotifyEvent::TokenRefused, "a.com", "an hour on");
        QVERIFY2(server.waitForRequests(4), "the report an hour on");
        QVERIFY2(waitIdle(notifier), "deliveries to end");
        const auto requests = server.requests();
        QCOMPARE(requests.size(), size_t(4));
        QStringList seen;
        for (const RecordedRequest &r : requests) {
            const QJsonObject event = eventsOf(r).first().toObject();
            seen.append(event.value("event").toString() + ' ' + event.value("site").toString() + ' '
                + event.value("text").toString());
        }
        QCOMPARE(seen,
            (QStringList { "tokenRefused a.com 401 token is not valid", "tokenRefused b.com other site",
                "quotaSpent a.com other event", "tokenRefused a.com an hour on (上次通知后又出现2次)" }));
    }

    void report_onlyEventsTheWebhookWants()
    {
        TestClock clock(start);
        LocalServer all;
        LocalServer quotaOnly;
        Webhook picky = jsonHook(quotaOnly, "配额");
        picky.events = { NotifyEvent::QuotaSpent };
        Notifier notifier({ jsonHook(all), picky });
        notifier.report(NotifyEvent::SiteRefused, "a.com", "");
        notifier.report(NotifyEvent::QuotaSpent, "a.com", "");
        QVERIFY2(all.waitForRequests(2) && quotaOnly.waitForRequests(1), "the reports");
        QVERIFY2(waitIdle(notifier), "deliveries to end");
        QCOMPARE(quotaOnly.requestCount(), size_t(1));
        QCOMPARE(eventsOf(quotaOnly.requests().front()).first().toObject().value("event").toString(), "quotaSpent");
    }

    void report_overTwentyAMinute_restFoldedIntoLast()
    {
        TestClock clock(start);
        LocalServer server;
        Notifier notifier({ jsonHook(server) });
        for (int i = 0; i < 25; ++i)
            notifier.report(NotifyEvent::BatchGivenUp, QStringLiteral("s%1.com").arg(i), "");
        QVERIFY2(server.waitForRequests(20), "the minute's twenty messages");
        QVERIFY2(waitIdle(notifier), "deliveries to end");
        auto requests = server.requests();
        QCOMPARE(requests.size(), size_t(Notifier::MaxPerMinute));
        for (size_t i = 0; i + 1 < requests.size(); ++i)
            QCOMPARE(eventsOf(requests[i]).size(), 1);
        const QJsonArray folded = eventsOf(requests.back());
        QCOMPARE(folded.size(), 6);
        QCOMPARE(folded.first().toObject().value("site").toString(), "s19.com");
        QCOMPARE(folded.last().toObject().value("site").toString(), "s24.com");

        // The minute is full: new reports wait for it to pass, then go one by one.
        for (int i = 25; i < 28; ++i)
            notifier.report(NotifyEvent::BatchGivenUp, QStringLiteral("s%1.com").arg(i), "");
        QCOMPARE(notifier.pendingCount(), 3);
        QTest::qWait(100);
        QCOMPARE(server.requestCount(), size_t(Notifier::MaxPerMinute));
        clock.advance(60);
        QVERIFY2(server.waitForRequests(23), "the waiting reports once the minute passed");
        QVERIFY2(waitIdle(notifier), "deliveries to end");
        requests = server.requests();
        QCOMPARE(requests.size(), size_t(23));
        QCOMPARE(eventsOf(requests.back()).size(), 1);
    }

    void delivery_failed_retriedWithBackOff_data()
    {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("500, then success") << QList<int> { 500, 200 } << 2 << true;
        QTest::newRow("server errors and a rate limit, then success") << QList<int> { 503, 429, 502, 200 } << 4 << true;
        QTest::newRow("server errors throughout")
            << QList<int> { 500, 500, 500, 500, 500 } << Notifier::MaxTries << false;
        QTest::newRow("refused: not tried again") << QList<int> { 400 } << 1 << false;
    }

    void delivery_failed_retriedWithBackOff()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(int, requests);
        QFETCH(bool, delivered);
        TestClock clock(start);
        LocalServer server;
        for (int status : statuses)
            server.enqueue(ScriptedReply::json("{}", status));
        Notifier notifier({ jsonHook(server) });
        QSignalSpy logged(&notifier, &Notifier::logLine);
        QSignalSpy finished(&notifier, &Notifier::deliveryFinished);
        notifier.report(NotifyEvent::StoreUnreachable, {}, "connection refused");
        for (int tries = 1; tries < requests; ++tries) {
            QVERIFY2(QTest::qWaitFor([&]() { return finished.size() == tries; }, 10000), "a failed delivery");
            QCOMPARE(server.requestCount(), size_t(tries));
            const int delay = Notifier::retryDelaySeconds(tries);
            QCOMPARE(logged.last().first().toString(),
                QStringLiteral("通知发送失败(监控): HTTP %1, %2秒后重试").arg(statuses.at(tries - 1)).arg(delay));
            // Not before its time: a second short of it, nothing goes.
            clock.advance(delay - 1);
            QTest::qWait(50);
            QCOMPARE(server.requestCount(), size_t(tries));
            clock.advance(1);
        }
        QVERIFY2(QTest::qWaitFor([&]() { return finished.size() == requests; }, 10000), "the last delivery");
        QVERIFY2(waitIdle(notifier), "the message to be delivered or given up");
        QCOMPARE(server.requestCount(), size_t(requests));
        QCOMPARE(finished.last().at(1).toBool(), delivered);
        if (!delivered)
            QVERIFY(logged.last().first().toString().endsWith("已放弃此条通知"));
        for (const QList<QVariant> &line : logged)
            QVERIFY(!line.first().toString().contains("secret-token"));
    }

    void summary_atItsTime_oncePerDay()
    {
        TestClock clock(start); // 08:59:30
        LocalServer daily;
        LocalServer noSummary;
        Webhook withSummary = jsonHook(daily, "汇总");
        withSummary.summaryTime = QTime(9, 0);
        Webhook without = jsonHook(noSummary, "无汇总");
        without.events.remove(NotifyEvent::DailySummary);
        Notifier notifier({ withSummary, without });
        int asked = 0;
        notifier.setSummarySource([&asked]() {
            ++asked;
            return QStringList { "a.com 今日推送 100 条, 剩余配额 0", "b.com 今日推送 20 条, 剩余配额 9980" };
        });
        clock.advance(40); // 09:00:10
        QVERIFY2(daily.waitForRequests(1), "the summary at nine");
        QVERIFY2(waitIdle(notifier), "delivery to end");
        clock.advance(3600);
        QTest::qWait(50);
        clock.advance(24 * 3600); // the next day
        QVERIFY2(daily.waitForRequests(2), "the next day's summary");
        QVERIFY2(waitIdle(notifier), "delivery to end");
        QCOMPARE(daily.requestCount(), size_t(2));
        QCOMPARE(asked, 2);
        QCOMPARE(noSummary.requestCount(), size_t(0));
        const QJsonObject body
            = QJsonDocument::fromJson(QByteArray::fromStdString(daily.requests().front().body)).object();
        QCOMPARE(eventsOf(daily.requests().front()).first().toObject().value("event").toString(), "dailySummary");
        QVERIFY(body.value("text").toString().contains("a.com 今日推送 100 条, 剩余配额 0\nb.com 今日推送 20 条"));
    }

    void start_afterSummaryTime_waitsForTomorrow()
    {
        TestClock clock(QDateTime(QDate(2026, 12, 13), QTime(15, 0)));
        LocalServer daily;
        Webhook hook = jsonHook(daily);
        hook.summaryTime = QTime(9, 0);
        Notifier notifier({ hook });
        notifier.report(NotifyEvent::RunnerEnded, {}, "marker");
        QVERIFY2(daily.waitForRequests(1), "the marker report");
        QVERIFY2(waitIdle(notifier), "delivery to end");
        QTest::qWait(50);
        QCOMPARE(daily.requestCount(), size_t(1));
        QCOMPARE(eventsOf(daily.requests().front()).first().toObject().value("event").toString(), "runnerEnded");
    }
};

QTEST_GUILESS_MAIN(TestNotifier)
#include "tst_notifier.moc"
