// Every kind of failure against a push run and a local service: what follows in attended and unattended mode. The
// walk has two interfaces; the first one's service fails as the row says, the second one's takes everything.
#include "common/clock.h"
#include "common/listfile.h"
#include "common/programdir.h"
#include "push/pushrequest.h"
#include "push/pushrun.h"
#include "support/localserver.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <set>

namespace {
constexpr double Scale = 0.01; // the pause of 1 s waits 10 ms, a time-out 100 ms, a 429's minute 600 ms
constexpr int Deadline = 60000;
const QString GiveUp = QStringLiteral(" 本批网址连续5次提交失败,放弃此接口,切换下一个接口!");
const QString Skipped = QStringLiteral(" 无法读取返回内容,本批网址不再重复提交,继续下一批!");

// A service that answers every request with one reply and notes when each came.
struct Service {
    explicit Service(ScriptedReply reply, LocalServer::Tls tls = LocalServer::Tls::Off)
        : server(tls)
    {
        server.setHandler([this, reply](const RecordedRequest &) {
            const std::lock_guard<std::mutex> lock(mutex);
            arrivals.push_back(std::chrono::steady_clock::now());
            return reply;
        });
    }
    // The shortest time between two requests, in ms; a large number for fewer than two.
    qint64 closestGapMs()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        qint64 closest = std::numeric_limits<qint64>::max();
        for (size_t i = 1; i < arrivals.size(); ++i) {
            closest = std::min<qint64>(
                closest, std::chrono::duration_cast<std::chrono::milliseconds>(arrivals[i] - arrivals[i - 1]).count());
        }
        return closest;
    }
    LocalServer server;
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
};

ScriptedReply failing(const QString &kind)
{
    if (kind == QLatin1String("unreadable"))
        return ScriptedReply::json(R"({"success":1})");
    if (kind == QLatin1String("no status line")) {
        ScriptedReply reply = ScriptedReply::json(R"({"remain":9,"success":1})");
        reply.truncated = true;
        return reply;
    }
    if (kind == QLatin1String("time-out")) {
        ScriptedReply reply = ScriptedReply::json(R"({"remain":9,"success":1})");
        reply.delayMs = int(PushTimeoutMs * Scale) * 4;
        return reply;
    }
    if (kind == QLatin1String("429 wait 0")) {
        ScriptedReply reply = ScriptedReply::json("{}", 429);
        reply.headers.emplace_back("Retry-After", "0");
        return reply;
    }
    return ScriptedReply::json(R"({"error":1,"message":"no"})", kind.toInt());
}
} // namespace

class TestPushRunFailures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        Clock::setTimerScale(1.0);
        setProgramDirForTesting(QString());
    }
    void unattended_data();
    void unattended();
    void attended_data();
    void attended();
};

void TestPushRunFailures::unattended_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("requests"); // to the failing service
    QTest::addColumn<bool>("givenUp");
    QTest::addColumn<QString>("logged");

    // The list of the failing interface holds two URLs, one a batch.
    QTest::newRow("unreadable reply: each batch once") << "unreadable" << 2 << false << Skipped;
    QTest::newRow("4xx that ends the list") << "400" << 1 << false << QStringLiteral(" 配额不足,切换下一个列表!");
    QTest::newRow("4xx retried") << "404" << 5 << true << GiveUp;
    QTest::newRow("5xx") << "500" << 5 << true << GiveUp;
    QTest::newRow("429 with a wait of 0")
        << "429 wait 0" << 5 << true << QStringLiteral(" 请求过于频繁,60秒后重新提交本批网址!");
    QTest::newRow("no status line") << "no status line" << 5 << true << GiveUp;
    QTest::newRow("time-out") << "time-out" << 5 << true << GiveUp;
    QTest::newRow("TLS failure") << "tls" << 0 << true << QStringLiteral(" 服务器证书未通过验证,已拒绝连接:");
}

void TestPushRunFailures::unattended()
{
    QFETCH(QString, kind);
    QFETCH(int, requests);
    QFETCH(bool, givenUp);
    QFETCH(QString, logged);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    setProgramDirForTesting(dir.path() + QLatin1Char('/'));
    Clock::setTimerScale(Scale);
    const bool tls = kind == QLatin1String("tls");
    Service bad(failing(tls ? QStringLiteral("200") : kind), tls ? LocalServer::Tls::Untrusted : LocalServer::Tls::Off);
    Service good(ScriptedReply::json(R"({"remain":9,"success":1})"));
    writeListFile(dir.filePath(QStringLiteral("a.txt")),
        { QStringLiteral("http://a.example.com/1"), QStringLiteral("http://a.example.com/2") });
    writeListFile(dir.filePath(QStringLiteral("b.txt")), { QStringLiteral("http://b.example.com/1") });
    writeListFile(dir.filePath(QStringLiteral("接口.txt")),
        { bad.server.url(QStringLiteral("/urls?site=a.example.com&token=T")) + QStringLiteral("|a.txt"),
            good.server.url(QStringLiteral("/urls?site=b.example.com&token=T")) + QStringLiteral("|b.txt") });

    PushRun run;
    QStringList log;
    QStringList failures;
    connect(&run, &PushRun::logged, &run, [&log](const QString &m) { log.append(m); });
    connect(&run, &PushRun::failed, &run, [&failures](const QString &m) { failures.append(m); });
    QSignalSpy walked(&run, &PushRun::walkCompleted);
    run.setUnattended(true);
    run.loadInterfaceFile();
    run.interfaces().setCurrentIndex(0);
    run.switchTo(0);
    run.setPerRequest(1);
    run.setIntervalSeconds(1);
    QCOMPARE(run.start(), PushStep::SendNext);

    // Nobody answers anything: the walk reaches its end by itself.
    QVERIFY2(QTest::qWaitFor([&walked]() { return walked.size() > 0; }, Deadline), "the walk to end");
    QCOMPARE(int(bad.server.requestCount()), requests);
    QCOMPARE(good.server.requestCount(), size_t(1));
    QCOMPARE(run.givenUpCount(), givenUp ? 1 : 0);
    QCOMPARE(log.contains(GiveUp), givenUp);
    QVERIFY2(!log.filter(logged).isEmpty(), qPrintable(log.join(u'\n')));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    // No batch went twice unless it failed, and the service never heard twice within a second.
    if (!givenUp) {
        std::set<std::string> bodies;
        for (const RecordedRequest &r : bad.server.requests())
            QVERIFY(bodies.insert(r.body).second);
    }
    QVERIFY2(bad.closestGapMs() >= 900, qPrintable(QString::number(bad.closestGapMs())));
}

void TestPushRunFailures::attended_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("5xx retried without limit") << "500";
    QTest::newRow("unreadable reply: the error report, the run stops") << "unreadable";
}

void TestPushRunFailures::attended()
{
    QFETCH(QString, kind);
    Clock::setTimerScale(Scale);
    Service bad(failing(kind));
    PushRun run;
    QStringList log;
    QStringList failures;
    connect(&run, &PushRun::logged, &run, [&log](const QString &m) { log.append(m); });
    connect(&run, &PushRun::failed, &run, [&failures](const QString &m) { failures.append(m); });
    run.setList({ QStringLiteral("http://a.example.com/1"), QStringLiteral("http://a.example.com/2") },
        bad.server.url(QStringLiteral("/urls?site=a.example.com&token=T")));
    run.setPerRequest(1);
    run.setIntervalSeconds(1);
    run.start();

    if (kind == QLatin1String("unreadable")) {
        QVERIFY2(QTest::qWaitFor([&failures]() { return !failures.isEmpty(); }, Deadline), "the error report");
        QCOMPARE(failures, QStringList { QStringLiteral("推送返回的内容里没有剩余配额和成功条数: {\"success\":1}") });
        QTRY_VERIFY_WITH_TIMEOUT(run.idle(), Deadline);
        QCOMPARE(bad.server.requestCount(), size_t(1));
        QCOMPARE(run.progressText(), QStringLiteral("0"));
        return;
    }
    // The same batch goes again and again, a second apart at the least, and is never given up.
    QVERIFY2(bad.server.waitForRequests(PushGiveUpTries + 2, Deadline), "more tries than unattended mode makes");
    QVERIFY(!run.idle());
    QCOMPARE(run.givenUpCount(), 0);
    QVERIFY(!log.contains(GiveUp));
    QCOMPARE(run.progressText(), QStringLiteral("0"));
    QVERIFY(failures.isEmpty());
    QVERIFY2(bad.closestGapMs() >= 900, qPrintable(QString::number(bad.closestGapMs())));
}

QTEST_GUILESS_MAIN(TestPushRunFailures)
#include "tst_pushrun_failures.moc"
