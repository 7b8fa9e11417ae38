// The push run model with the history beside it, as the headless runner binds it: what a switch skips, what each
// reply records and the service's notes after the run's own log lines.
#include "common/clock.h"
#include "common/programdir.h"
#include "push/historycsv.h"
#include "push/historysitemodel.h"
#include "push/pushhistory.h"
#include "push/pushrecorder.h"
#include "push/pushrun.h"
#include "support/localserver.h"

#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {
void writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray listFile(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += "http://b.example/p" + QByteArray::number(i) + "\r\n";
    return bytes;
}

int lineCount(const std::string &body)
{
    return body.empty() ? 0 : int(QByteArray::fromStdString(body).count("\r\n")) + 1;
}

// One request row of the history as the file holds it.
struct RequestRow {
    QString interfaceName;
    QString kind;
    int urlsSent = 0;
    int status = 0;
    QVariant success;
    QVariant remain;
    QString message;
};

QList<RequestRow> requestRows(const QString &file)
{
    QList<RequestRow> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(file);
        if (!db.open())
            return rows;
        QSqlQuery query(QStringLiteral("SELECT interface, kind, urls_sent, status, success, remain, message "
                                       "FROM requests ORDER BY id"),
            db);
        while (query.next()) {
            rows.append(RequestRow { query.value(0).toString(), query.value(1).toString(), query.value(2).toInt(),
                query.value(3).toInt(), query.value(4), query.value(5), query.value(6).toString() });
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return rows;
}

// The posts an IndexNow engine received, each as the number of URLs in it.
QList<int> indexNowPosts(const LocalServer &server)
{
    QList<int> out;
    for (const RecordedRequest &r : server.requests()) {
        if (r.method == "POST" && r.path.ends_with("/indexnow"))
            out.append(int(QByteArray::fromStdString(r.body).count("https://")));
    }
    return out;
}

const QString IndexNowKey = QStringLiteral("abcd-1234");
} // namespace

class TestPushRunHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void secondRun_sendsNothingNew_andNotesFollowRunLines();
    void indexNowReply_recordedForTheHost_data();
    void indexNowReply_recordedForTheHost();
    void indexNowAndBaidu_keepApartHistories_andSkipOwnAcceptedOnly();
};

void TestPushRunHistory::cleanup()
{
    Clock::setTimerScale(1.0);
    setProgramDirForTesting(QString());
}

void TestPushRunHistory::secondRun_sendsNothingNew_andNotesFollowRunLines()
{
    QTemporaryDir dir;
    setProgramDirForTesting(dir.path());
    Clock::setTimerScale(0.01);
    LocalServer server;
    server.setHandler([](const RecordedRequest &r) {
        const bool hasFive = r.body.find("p5\r\n") != std::string::npos || r.body.ends_with("p5");
        return ScriptedReply::json(hasFive ? R"({"remain":90,"success":5,"not_valid":["http://b.example/p5"]})"
                                           : R"({"remain":90,"success":6})");
    });
    writeFile(dir, QStringLiteral("接口.txt"),
        (server.url(QStringLiteral("/urls?site=b.example&token=T")) + QStringLiteral("|b.txt\r\n")).toUtf8());
    writeFile(dir, QStringLiteral("b.txt"), listFile(6));

    {
        PushHistory history(historyLocation(QString(), ProgramDir()));
        PushRecorder recorder(&history, ProgramDir());
        recorder.setSkipAccepted(true);
        PushRun run;
        run.setRecorder(&recorder);
        QStringList log;
        connect(&run, &PushRun::logged, &run, [&log](const QString &line) { log.append(line); });
        QSignalSpy finished(&run, &PushRun::finished);
        run.loadInterfaceFile();
        run.switchTo(0);
        QCOMPARE(log.last(), skippedMessage(0));
        run.start();
        QVERIFY(finished.wait(10000));
        QCOMPARE(server.requestCount(), size_t(1));
        const qsizetype at = log.indexOf(QStringLiteral(" 本次提交成功5条 剩余配额为90次"));
        QVERIFY2(at >= 0, qPrintable(log.join(QLatin1Char('|'))));
        QCOMPARE(log.at(at + 1), QStringLiteral(" 非本站网址0条,不合法网址1条"));

        // The same list again: only the URL the service refused goes.
        log.clear();
        run.switchTo(0);
        QVERIFY(log.contains(skippedMessage(5)));
        QCOMPARE(run.list(), QStringList { QStringLiteral("http://b.example/p5") });
        QCOMPARE(run.lastIndexText(), QStringLiteral("0"));
    }
    // A new program with the same store: nothing of the accepted five goes out again.
    {
        PushHistory history(historyLocation(QString(), ProgramDir()));
        PushRecorder recorder(&history, ProgramDir());
        recorder.setSkipAccepted(true);
        PushRun run;
        run.setRecorder(&recorder);
        run.loadInterfaceFile();
        run.switchTo(0);
        QCOMPARE(run.list(), QStringList { QStringLiteral("http://b.example/p5") });
        recorder.setSkipAccepted(false);
        run.switchTo(0);
        QCOMPARE(run.list().size(), 6);
    }
    Clock::setTimerScale(1.0);
    setProgramDirForTesting(QString());
}

void TestPushRunHistory::indexNowReply_recordedForTheHost_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");

    QTest::newRow("200") << 200 << true << QString();
    QTest::newRow("202 key pending") << 202 << true << QStringLiteral("密钥验证中");
    QTest::newRow("400") << 400 << false << QStringLiteral("请求格式错误");
    QTest::newRow("403 key not valid") << 403 << false << QStringLiteral("密钥无效");
    QTest::newRow("422 not this host") << 422 << false << QStringLiteral("网址不属于该站点");
    QTest::newRow("429 too many") << 429 << false << QStringLiteral("请求过于频繁");
    QTest::newRow("500") << 500 << false << QStringLiteral("错误代码500");
}

// One batch to an engine: the request row says what went and what came back, and only 200 and 202 make the URLs
// accepted, under the host of the batch's URLs.
void TestPushRunHistory::indexNowReply_recordedForTheHost()
{
    QFETCH(int, status);
    QFETCH(bool, accepted);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    setProgramDirForTesting(dir.path() + QLatin1Char('/'));
    LocalServer engine;
    engine.setHandler([status](const RecordedRequest &r) {
        if (r.method == "GET")
            return ScriptedReply::text(IndexNowKey.toStdString());
        ScriptedReply reply = ScriptedReply::text("", status);
        if (status == 429)
            reply.headers.emplace_back("Retry-After", "60");
        return reply;
    });
    const QString endpoint = engine.url(QStringLiteral("/indexnow?key=")) + IndexNowKey
        + QStringLiteral("&keyLocation=") + engine.url(QStringLiteral("/k.txt"));
    const QString site = QStringLiteral("indexnow:www.a.com");
    const QStringList sent { QStringLiteral("https://WWW.a.com/1"), QStringLiteral("https://www.a.com/2") };

    {
        PushHistory history(historyLocation(QString(), ProgramDir()));
        PushRecorder recorder(&history, ProgramDir());
        PushRun run;
        run.setRecorder(&recorder);
        run.setPerRequest(10);
        run.setList(sent + QStringList { QStringLiteral("https://other.example/3") }, endpoint);
        QCOMPARE(run.post(), PushStep::RequestSent);
        QVERIFY(QTest::qWaitFor([&run]() { return !run.requestInFlight(); }, 10000));
        run.stopAfterRequest();

        const QList<SiteSummary> sites = history.sites().result();
        QCOMPARE(sites.size(), 1);
        QCOMPARE(sites.front().site, site);
        QCOMPARE(sites.front().accepted, accepted ? 2 : 0);
        QCOMPARE(sites.front().lastError.isEmpty(), accepted);
        QCOMPARE(history.acceptedAmong(site, sent).result(), accepted ? QList<int>({ 0, 1 }) : QList<int>());
        QCOMPARE(history.days(site, Clock::today(), 1).result().front().accepted, accepted ? 2 : 0);
    }
    const QList<RequestRow> rows = requestRows(dir.filePath(historyFileName()));
    QCOMPARE(rows.size(), 1);
    const RequestRow &row = rows.front();
    QCOMPARE(row.kind, QStringLiteral("IndexNow"));
    QVERIFY(row.interfaceName.contains(QStringLiteral("/indexnow?key=")));
    QCOMPARE(row.urlsSent, 2); // the other host's URL stayed out of the body
    QCOMPARE(row.status, status);
    QCOMPARE(row.success.isNull(), !accepted);
    if (accepted)
        QCOMPARE(row.success.toInt(), 2);
    QVERIFY(row.remain.isNull());
    if (message.isEmpty())
        QVERIFY(row.message.isEmpty());
    else
        QVERIFY2(row.message.contains(message), qPrintable(row.message));
}

// A Baidu line and two IndexNow engines for the same host and list: the engines share what either was sent, Baidu
// keeps its own, and with skipping on a second push to an engine sends nothing.
void TestPushRunHistory::indexNowAndBaidu_keepApartHistories_andSkipOwnAcceptedOnly()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    setProgramDirForTesting(dir.path() + QLatin1Char('/'));
    Clock::setTimerScale(0.001);
    LocalServer server;
    server.setHandler([](const RecordedRequest &r) {
        if (r.method == "GET")
            return ScriptedReply::text(IndexNowKey.toStdString());
        if (r.path.ends_with("/indexnow"))
            return ScriptedReply::text("", 200);
        return ScriptedReply::json(
            QStringLiteral(R"({"remain":100,"success":%1})").arg(lineCount(r.body)).toStdString());
    });
    const QString keyQuery = QStringLiteral("?key=") + IndexNowKey + QStringLiteral("&keyLocation=")
        + server.url(QStringLiteral("/k.txt"));
    writeFile(dir, QStringLiteral("接口.txt"),
        (server.url(QStringLiteral("/bing/indexnow")) + keyQuery + QStringLiteral("|a.txt\r\n")
            + server.url(QStringLiteral("/urls?site=www.a.com&token=T")) + QStringLiteral("|a.txt\r\n")
            + server.url(QStringLiteral("/yandex/IndexNow")) + keyQuery + QStringLiteral("|a.txt\r\n"))
            .toUtf8());
    writeFile(dir, QStringLiteral("a.txt"), "https://www.a.com/1\r\nhttps://www.a.com/2\r\nhttps://www.a.com/3\r\n");

    PushHistory history(historyLocation(QString(), ProgramDir()));
    PushRecorder recorder(&history, ProgramDir());
    recorder.setSkipAccepted(true);
    PushRun run;
    run.setRecorder(&recorder);
    run.setIntervalSeconds(1);
    QStringList log;
    connect(&run, &PushRun::logged, &run, [&log](const QString &line) { log.append(line); });
    QSignalSpy finished(&run, &PushRun::finished);
    run.loadInterfaceFile();
    const auto pushTo = [&](int slot) {
        log.clear();
        run.interfaces().setCurrentIndex(slot);
        run.switchTo(slot);
        const qsizetype before = finished.size();
        run.start();
        return QTest::qWaitFor([&]() { return finished.size() > before; }, 10000);
    };
    const auto skipped = [&log]() {
        const QStringList lines = log.filter(QStringLiteral(" 已跳过已推送的网址"));
        return lines.size() == 1 ? lines.front() : QString();
    };

    // The first engine takes the list; Baidu has not had it, so nothing of it is skipped there.
    QVERIFY(pushTo(0));
    QCOMPARE(skipped(), skippedMessage(0));
    QCOMPARE(indexNowPosts(server), QList<int>({ 3 }));
    QVERIFY(pushTo(1));
    QCOMPARE(skipped(), skippedMessage(0));
    QCOMPARE(run.acceptedText(), QStringLiteral("6"));

    // Each side now skips what it was sent itself, and the second engine what the first one took.
    for (int slot : { 0, 2, 1 }) {
        QVERIFY(pushTo(slot));
        QCOMPARE(skipped(), skippedMessage(3));
        QVERIFY(run.list().isEmpty());
    }
    QCOMPARE(indexNowPosts(server), QList<int>({ 3 }));
    QCOMPARE(run.acceptedText(), QStringLiteral("6"));

    const QList<SiteSummary> sites = history.sites().result();
    QCOMPARE(sites.size(), 2);
    QCOMPARE(sites.at(0).site, QStringLiteral("indexnow:www.a.com"));
    QCOMPARE(sites.at(1).site, QStringLiteral("www.a.com"));
    QCOMPARE(sites.at(0).accepted, 3);
    QCOMPARE(sites.at(1).accepted, 3);

    // The page's table and its export name the engines' entry by its host.
    HistorySiteModel model;
    model.setSites(sites);
    QCOMPARE(model.index(0, HistorySiteModel::Site).data().toString(), QStringLiteral("www.a.com (IndexNow)"));
    QCOMPARE(model.index(1, HistorySiteModel::Site).data().toString(), QStringLiteral("www.a.com"));
    QVERIFY(sitesCsv(sites).contains("\r\nwww.a.com (IndexNow),3,"));
}

QTEST_GUILESS_MAIN(TestPushRunHistory)
#include "tst_pushrunhistory.moc"
