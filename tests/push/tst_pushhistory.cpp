// The push history store, its thread and what a handled reply leaves behind.
#include "common/apperror.h"
#include "common/httpclient.h"
#include "push/commandline.h"
#include "push/historycsv.h"
#include "push/historydatabase.h"
#include "push/historylocation.h"
#include "push/pushhistory.h"
#include "push/pushrecorder.h"
#include "push/servicenotes.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
HistoryLocation fileIn(const QTemporaryDir &dir)
{
    HistoryLocation location;
    location.filePath = dir.filePath(historyFileName());
    return location;
}

HistoryRecord accepted(const QString &site, const QStringList &urls, const QDateTime &time, qint64 remain = 100)
{
    HistoryRecord record;
    record.site = site;
    record.time = time;
    record.interfaceName = QStringLiteral("http://data.zz.baidu.com/urls?site=") + site;
    record.endpointKind = QStringLiteral("urls");
    record.urlsSent = int(urls.size());
    record.status = 200;
    record.success = urls.size();
    record.remain = remain;
    record.accepted = urls;
    return record;
}

HttpResult reply(int status, const QByteArray &body)
{
    HttpResult result;
    result.status = status;
    result.body = body;
    result.contentType = "application/json";
    return result;
}

const QDateTime Noon = QDateTime(QDate(2026, 12, 1), QTime(12, 0));
} // namespace

class TestPushHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void record_keepsEachUrlOncePerSite_andSurvivesReopening();
    void record_keepsUrlsOfAnyCharacterAsSent();
    void summaries_daysLookupAndClearing();
    void damagedFile_movedAsideAndFreshStoreStarts();
    void store_answersOnItsOwnThreadInOrder();
    void location_parsesServerUrlWithoutShowingPassword_data();
    void location_parsesServerUrlWithoutShowingPassword();
    void recorder_serviceNotesInLogFileAndHistory_data();
    void recorder_serviceNotesInLogFileAndHistory();
    void csv_quotesFieldsAndCarriesBom();
};

void TestPushHistory::record_keepsEachUrlOncePerSite_andSurvivesReopening()
{
    QTemporaryDir dir;
    {
        HistoryDatabase db(QStringLiteral("a"));
        QVERIFY(db.open(fileIn(dir)).isEmpty());
        db.record(accepted(
            QStringLiteral("a.com"), { QStringLiteral("u1"), QStringLiteral("u2"), QStringLiteral("u2") }, Noon));
        db.record(accepted(QStringLiteral("a.com"), { QStringLiteral("u2"), QStringLiteral("u3") }, Noon.addDays(1)));
        db.record(accepted(QStringLiteral("b.com"), { QStringLiteral("u4") }, Noon));
    }
    HistoryDatabase db(QStringLiteral("b"));
    db.open(fileIn(dir));
    const QStringList list { QStringLiteral("u0"), QStringLiteral("u1"), QStringLiteral("u4"), QStringLiteral("u3"),
        QStringLiteral("u2") };
    QCOMPARE(db.acceptedAmong(QStringLiteral("a.com"), list), (QList<int> { 1, 3, 4 }));
    QCOMPARE(db.acceptedAmong(QStringLiteral("b.com"), list), (QList<int> { 2 }));
    QCOMPARE(db.acceptedAmong(QStringLiteral("c.com"), list), QList<int>());
    QCOMPARE(removePositions(list, { 1, 3, 4 }), (QStringList { QStringLiteral("u0"), QStringLiteral("u4") }));

    const QList<AcceptedUrl> urls = db.acceptedUrls(QStringLiteral("a.com"));
    QCOMPARE(urls.size(), 3);
    QCOMPARE(urls.at(1).url, QStringLiteral("u2"));
    QCOMPARE(urls.at(1).times, 2); // once per request, however often a request named it
    QCOMPARE(urls.at(1).firstAccepted, Noon);
    QCOMPARE(urls.at(2).firstAccepted, Noon.addDays(1));
}

// Lines of a list are whatever the operator wrote: quotes, backslashes, control characters and text beyond ASCII
// all go into the store and come back as they were.
void TestPushHistory::record_keepsUrlsOfAnyCharacterAsSent()
{
    const QStringList odd { QStringLiteral("http://a.com/q?x=\"1\""), QStringLiteral("http://a.com/back\\slash\\"),
        QStringLiteral("http://a.com/tab\there\x01\x1f"), QStringLiteral("http://a.com/中文/页面.html"),
        QStringLiteral("http://a.com/emoji\U0001F600end"), QStringLiteral("http://a.com/mixed\"中\\文\"\n"),
        QStringLiteral("ünicode-first"), QStringLiteral("http://a.com/plain") };
    QTemporaryDir dir;
    HistoryDatabase db(QStringLiteral("odd"));
    db.open(fileIn(dir));
    db.record(accepted(QStringLiteral("a.com"), odd, Noon));
    QStringList kept;
    for (const AcceptedUrl &url : db.acceptedUrls(QStringLiteral("a.com")))
        kept.append(url.url);
    kept.sort();
    QStringList expected = odd;
    expected.sort();
    QCOMPARE(kept, expected);
    QCOMPARE(db.acceptedAmong(QStringLiteral("a.com"), QStringList { QStringLiteral("http://a.com/other") } + odd),
        (QList<int> { 1, 2, 3, 4, 5, 6, 7, 8 }));
    for (const QString &url : odd)
        QCOMPARE(db.lookup(url).size(), 1);
}

void TestPushHistory::summaries_daysLookupAndClearing()
{
    QTemporaryDir dir;
    HistoryDatabase db(QStringLiteral("c"));
    db.open(fileIn(dir));
    db.record(accepted(QStringLiteral("a.com"), { QStringLiteral("u1"), QStringLiteral("u2") }, Noon, 50));
    db.record(accepted(QStringLiteral("a.com"), { QStringLiteral("u3") }, Noon.addSecs(60), 49));
    HistoryRecord refused = accepted(QStringLiteral("a.com"), {}, Noon.addDays(2), 0);
    refused.status = 400;
    refused.success.reset();
    refused.remain.reset();
    refused.message = QStringLiteral("over quota");
    refused.error = QStringLiteral("over quota");
    db.record(refused);
    db.record(accepted(QStringLiteral("b.com"), { QStringLiteral("u1") }, Noon, 7));

    const QList<SiteSummary> sites = db.sites();
    QCOMPARE(sites.size(), 2);
    QCOMPARE(sites.at(0).site, QStringLiteral("a.com"));
    QCOMPARE(sites.at(0).accepted, 3);
    QCOMPARE(sites.at(0).lastPush, Noon.addDays(2));
    QCOMPARE(sites.at(0).lastRemain, std::optional<qint64>(49)); // a failure reports no quota
    QCOMPARE(sites.at(0).lastError, QStringLiteral("over quota"));
    QCOMPARE(sites.at(1).lastError, QString());

    const QList<DayFigures> days = db.days(QStringLiteral("a.com"), Noon.date().addDays(2), 30);
    QCOMPARE(days.size(), 30);
    QCOMPARE(days.last().day, Noon.date().addDays(2));
    QCOMPARE(days.at(27).accepted, 3);
    QCOMPARE(days.at(27).remain, std::optional<qint64>(49));
    QCOMPARE(days.at(28).accepted, 0);
    QCOMPARE(days.at(29).accepted, 0);

    const QList<AcceptedUrl> found = db.lookup(QStringLiteral("u1"));
    QCOMPARE(found.size(), 2);
    QCOMPARE(found.at(1).site, QStringLiteral("b.com"));
    QVERIFY(db.lookup(QStringLiteral("u9")).isEmpty());

    db.clearSite(QStringLiteral("a.com"));
    QCOMPARE(db.sites().size(), 1);
    QVERIFY(db.acceptedUrls(QStringLiteral("a.com")).isEmpty());
    QCOMPARE(db.lookup(QStringLiteral("u1")).size(), 1);
    QCOMPARE(db.days(QStringLiteral("a.com"), Noon.date(), 1).at(0).accepted, 0);
}

void TestPushHistory::damagedFile_movedAsideAndFreshStoreStarts()
{
    QTemporaryDir dir;
    const QByteArray garbage = QByteArray("this is no database at all, only text in its place\n").repeated(200);
    {
        QFile file(dir.filePath(historyFileName()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    PushHistory history(fileIn(dir));
    QSignalSpy notices(&history, &PushHistory::notice);
    history.record(accepted(QStringLiteral("a.com"), { QStringLiteral("u1") }, Noon));
    QCOMPARE(history.acceptedAmong(QStringLiteral("a.com"), { QStringLiteral("u1") }).result(), QList<int> { 0 });
    QTRY_COMPARE(notices.size(), 1);
    const QString notice = notices.at(0).at(0).toString();
    QVERIFY2(
        notice.contains(QStringLiteral("已损坏")) && notice.contains(QStringLiteral("已新建")), qPrintable(notice));

    const QStringList aside = QDir(dir.path()).entryList({ QStringLiteral("推送记录-损坏-*.db") });
    QCOMPARE(aside.size(), 1);
    QVERIFY(notice.contains(aside.first()));
    QFile kept(dir.filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), garbage);
}

void TestPushHistory::store_answersOnItsOwnThreadInOrder()
{
    QTemporaryDir dir;
    PushHistory history(fileIn(dir));
    QSignalSpy changed(&history, &PushHistory::changed);
    QStringList urls;
    for (int i = 0; i < 500; ++i)
        urls.append(QStringLiteral("http://a.com/%1").arg(i));
    history.record(accepted(QStringLiteral("a.com"), urls.mid(0, 300), Noon));
    // Queued after the record, the question sees it.
    int skipped = -1;
    const QStringList left = history.withoutAccepted(QStringLiteral("a.com"), urls, &skipped);
    QCOMPARE(skipped, 300);
    QCOMPARE(left, urls.mid(300));
    QTRY_COMPARE(changed.size(), 1);
    QVERIFY(history.clearSite(QStringLiteral("a.com")).result());
    QCOMPARE(history.withoutAccepted(QStringLiteral("a.com"), urls).size(), 500);
}

void TestPushHistory::location_parsesServerUrlWithoutShowingPassword_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("error"); // part of the error, empty for none
    const QString program = QStringLiteral("morvello");
    QTest::newRow("default file") << QStringList { program } << false << QString() << 0 << QString() << QString();
    QTest::newRow("server") << QStringList { program, QStringLiteral("--history"),
        QStringLiteral("postgresql://push:s%40cret@db.example:6543/morvello") }
                            << true << "db.example" << 6543 << "morvello" << QString();
    QTest::newRow("equals form, default port")
        << QStringList { program, QStringLiteral("--history=postgres://push:s3cret@10.0.0.5/hist") } << true
        << "10.0.0.5" << 5432 << "hist" << QString();
    QTest::newRow("no database") << QStringList { program, QStringLiteral("--history"),
        QStringLiteral("postgresql://push:s3cret@db.example:6543") }
                                 << true << QString() << 0 << QString() << "postgresql://push@db.example:6543";
    QTest::newRow("no value") << QStringList { program, QStringLiteral("--history") } << false << QString() << 0
                              << QString() << "--history";
}

void TestPushHistory::location_parsesServerUrlWithoutShowingPassword()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, server);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, database);
    QFETCH(QString, error);
    // Both programs read --history alike; the window's command line is the one that knows no more options.
    const CommandLine line = readCommandLine(CommandLineProgram::Window, arguments);
    if (line.action == CommandLine::Action::Refuse) {
        QVERIFY2(!error.isEmpty(), qPrintable(line.text));
        QVERIFY2(line.text.contains(error), qPrintable(line.text));
        QVERIFY(!line.text.contains(QStringLiteral("s3cret")));
        return;
    }
    QCOMPARE(line.action, CommandLine::Action::Run);
    try {
        const HistoryLocation location = historyLocation(line.options.history, QStringLiteral("/p/"));
        QVERIFY2(error.isEmpty(), "no error");
        QCOMPARE(location.kind == HistoryLocation::Kind::PostgreSql, server);
        if (!server) {
            QCOMPARE(location.filePath, QStringLiteral("/p/推送记录.db"));
            return;
        }
        QCOMPARE(location.host, host);
        QCOMPARE(location.port, port);
        QCOMPARE(location.database, database);
        QCOMPARE(location.user, QStringLiteral("push"));
        QVERIFY(location.password == QStringLiteral("s@cret") || location.password == QStringLiteral("s3cret"));
        QVERIFY(!location.displayName().contains(location.password));
        QVERIFY(location.displayName().contains(host));
    } catch (const AppError &e) {
        QVERIFY2(!error.isEmpty(), qPrintable(e.message()));
        QVERIFY2(e.message().contains(error), qPrintable(e.message()));
        QVERIFY(!e.message().contains(QStringLiteral("s3cret")));
    }
}

void TestPushHistory::recorder_serviceNotesInLogFileAndHistory_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("invalidFile");
    QTest::addColumn<QStringList>("accepted");
    QTest::addColumn<QString>("lastError");
    const QStringList sent { QStringLiteral("http://a.com/1"), QStringLiteral("http://b.com/2"),
        QStringLiteral("http://a.com/3"), QStringLiteral("htp:/a.com/4") };
    QTest::newRow("all taken") << 200 << QByteArray(R"({"remain":96,"success":4})") << QStringList() << QStringList()
                               << sent << QString();
    QTest::newRow("foreign and invalid")
        << 200
        << QByteArray(R"({"remain":98,"success":2,"not_same_site":["http://b.com/2"],"not_valid":["htp:/a.com/4"]})")
        << QStringList { QStringLiteral(" 非本站网址1条,不合法网址1条") }
        << QStringList { QStringLiteral("http://b.com/2"), QStringLiteral("htp:/a.com/4") }
        << QStringList { QStringLiteral("http://a.com/1"), QStringLiteral("http://a.com/3") } << QString();
    QTest::newRow("fewer taken than sent: none counted")
        << 200 << QByteArray(R"({"remain":98,"success":2})") << QStringList() << QStringList() << QStringList()
        << QString();
    QTest::newRow("over quota") << 400 << QByteArray(R"({"error":400,"message":"over quota"})")
                                << QStringList { QStringLiteral(" 百度返回信息:over quota") } << QStringList()
                                << QStringList() << "over quota";
    QTest::newRow("token") << 401 << QByteArray(R"({"error":401,"message":"token is not valid"})")
                           << QStringList { QStringLiteral(" 百度返回信息:token is not valid") } << QStringList()
                           << QStringList() << "token is not valid";
    QTest::newRow("site init") << 400 << QByteArray(R"({"error":400,"message":"site init fail"})")
                               << QStringList { QStringLiteral(" 百度返回信息:site init fail") } << QStringList()
                               << QStringList() << "site init fail";
    QTest::newRow("server error without message")
        << 500 << QByteArray("<html>oops</html>") << QStringList() << QStringList() << QStringList() << "错误代码500";
}

void TestPushHistory::recorder_serviceNotesInLogFileAndHistory()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, invalidFile);
    QFETCH(QStringList, accepted);
    QFETCH(QString, lastError);
    QTemporaryDir dir;
    const QString programDir = dir.path() + QLatin1Char('/');
    PushHistory history(fileIn(dir));
    PushRecorder recorder(&history, programDir);
    const QString endpoint = QStringLiteral("http://127.0.0.1:1/urls?site=a.com&token=Tk9x");
    const QStringList sent { QStringLiteral("http://a.com/1"), QStringLiteral("http://b.com/2"),
        QStringLiteral("http://a.com/3"), QStringLiteral("htp:/a.com/4") };

    QCOMPARE(recorder.replyHandled(endpoint, sent, reply(status, body)), lines);

    QFile file(programDir + invalidUrlFileName());
    if (invalidFile.isEmpty()) {
        QVERIFY(!file.exists());
    } else {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), invalidFile.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    }
    const QList<AcceptedUrl> urls = history.acceptedUrls(QStringLiteral("a.com")).result();
    QStringList kept;
    for (const AcceptedUrl &url : urls)
        kept.append(url.url);
    std::sort(accepted.begin(), accepted.end());
    std::sort(kept.begin(), kept.end());
    QCOMPARE(kept, accepted);
    const QList<SiteSummary> sites = history.sites().result();
    QCOMPARE(sites.size(), 1);
    QCOMPARE(sites.at(0).lastError, lastError);
    QCOMPARE(sites.at(0).lastPush.isValid(), true);
}

void TestPushHistory::csv_quotesFieldsAndCarriesBom()
{
    SiteSummary site { QStringLiteral("a.com"), 3, Noon, 7, QStringLiteral("say \"no\", twice") };
    const QByteArray csv = sitesCsv({ site });
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    const QList<QByteArray> rows = csv.mid(3).split('\n');
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(1), QByteArray("a.com,3,2026-12-01 12:00:00,7,\"say \"\"no\"\", twice\"\r"));
    const QByteArray urls
        = acceptedUrlsCsv({ { QStringLiteral("a.com"), QStringLiteral("http://a.com/?x=1,2"), Noon, 2 } });
    QVERIFY(urls.contains("a.com,\"http://a.com/?x=1,2\",2026-12-01 12:00:00,2\r\n"));
}

QTEST_GUILESS_MAIN(TestPushHistory)
#include "tst_pushhistory.moc"
