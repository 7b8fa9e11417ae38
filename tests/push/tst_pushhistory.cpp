// The push history store, its thread and what a handled reply leaves behind.
#include "common/apperror.h"
#include "common/httpclient.h"
#include "push/commandline.h"
#include "push/historycsv.h"
#include "push/historydatabase.h"
#include "push/historylocation.h"
#include "push/pushengine.h"
#include "push/pushhistory.h"
#include "push/pushrecorder.h"
#include "push/servicenotes.h"
#include "support/rawsql.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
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

// Another program holding the store's lock: SQLite through Python in a process of its own. It takes the write lock
// in exclusive locking mode, which keeps readers out as well, holds it for the given seconds and lets go.
class LockHolder {
public:
    bool start(const QString &path, double seconds)
    {
        static const char script[] = "import sqlite3, sys, time\n"
                                     "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)\n"
                                     "c.execute('PRAGMA locking_mode=EXCLUSIVE')\n"
                                     "c.execute('BEGIN EXCLUSIVE')\n"
                                     "c.execute('CREATE TABLE IF NOT EXISTS holder (x)')\n"
                                     "print('locked', flush=True)\n"
                                     "time.sleep(float(sys.argv[2]))\n"
                                     "c.execute('COMMIT')\n"
                                     "c.close()\n"
                                     "print('released', flush=True)\n";
        m_process.start(
            QStringLiteral("python3"), { QStringLiteral("-c"), QLatin1String(script), path, QString::number(seconds) });
        // Deadline: the lock is taken within 30 s, or the holder failed.
        return m_process.waitForReadyRead(30000) && m_process.readLine().trimmed() == "locked";
    }
    bool released()
    {
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }
    QProcess &process() { return m_process; }
    ~LockHolder()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

private:
    QProcess m_process;
};

// Text that does not compress (a server may store a compressible value in an index that a URL would not fit).
QString noise(qsizetype length)
{
    QByteArray text;
    QByteArray block("seed");
    while (text.size() < length) {
        block = QCryptographicHash::hash(block, QCryptographicHash::Sha256);
        text += block.toHex();
    }
    return QString::fromLatin1(text.left(length));
}

QStringList numbered(const QString &prefix, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(prefix + QString::number(i));
    return out;
}

// The files of a folder whose name tells a store moved aside.
QStringList movedAside(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList({ QStringLiteral("*损坏*") }, QDir::Files | QDir::System | QDir::Hidden);
}

// The tables as the program made them before they carried a schema version.
const char *const unversionedSchema[] = {
    "CREATE TABLE IF NOT EXISTS sites (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, last_push INTEGER, "
    "last_remain INTEGER, last_error TEXT)",
    "CREATE TABLE IF NOT EXISTS accepted (site_id INTEGER NOT NULL, url TEXT NOT NULL, "
    "first_accepted INTEGER NOT NULL, times INTEGER NOT NULL, PRIMARY KEY (site_id, url)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS requests (id INTEGER PRIMARY KEY, site_id INTEGER NOT NULL, time INTEGER NOT NULL, "
    "interface TEXT NOT NULL, kind TEXT NOT NULL, urls_sent INTEGER NOT NULL, status INTEGER NOT NULL, "
    "success INTEGER, remain INTEGER, message TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS requests_site_time ON requests (site_id, time)",
};

// Runs statements on an SQLite file through a connection of its own; an empty text when all went well.
QString runSql(const QString &path, const QStringList &statements)
{
    return runRawSql(
        QStringLiteral("QSQLITE"), [&path](QSqlDatabase &db) { db.setDatabaseName(path); }, statements);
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
    void csv_formulaCellsWrittenAsText_data();
    void csv_formulaCellsWrittenAsText();
    void busyStore_recordsAndSkipWait_nothingLostNothingRenamed();
    void damagedStore_movedAsideWithItsWalAndShm_data();
    void damagedStore_movedAsideWithItsWalAndShm();
    void newerSchema_refusedAndLeftAsItIs();
    void unversionedStore_upgradedInPlaceWithItsData();
    void longUrls_recordedAndSkipped_data();
    void longUrls_recordedAndSkipped();
    void linkOutOfFolder_storeNotOpened_data();
    void linkOutOfFolder_storeNotOpened();
    void linkOutOfFolder_invalidUrlsNotAppended();
    void newStore_readableByOwnerOnly();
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

    const PushEngine &engine = PushEngine::forEndpoint(endpoint);
    const EngineRequest request = engine.prepare(endpoint, sent, PushBatch { 0, int(sent.size()), true });
    QCOMPARE(recorder.record(engine.read(request, reply(status, body), QDateTime::currentDateTime())), lines);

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

void TestPushHistory::csv_formulaCellsWrittenAsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("cell");
    QTest::newRow("equals") << QStringLiteral("=HYPERLINK(\"http://x.example\")")
                            << QByteArray("\"'=HYPERLINK(\"\"http://x.example\"\")\"");
    QTest::newRow("plus") << QStringLiteral("+1+2") << QByteArray("'+1+2");
    QTest::newRow("minus") << QStringLiteral("-2+3") << QByteArray("'-2+3");
    QTest::newRow("at") << QStringLiteral("@SUM(A1)") << QByteArray("'@SUM(A1)");
    QTest::newRow("tab") << QStringLiteral("\t=1") << QByteArray("'\t=1");
    QTest::newRow("carriage return") << QStringLiteral("\r=1") << QByteArray("\"'\r=1\"");
    QTest::newRow("plain") << QStringLiteral("over quota") << QByteArray("over quota");
    QTest::newRow("formula sign inside") << QStringLiteral("a=b") << QByteArray("a=b");
}

// A service message or a URL that starts like a formula is kept as text; the numbers the export writes (a negative
// remaining quota) are not touched.
void TestPushHistory::csv_formulaCellsWrittenAsText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, cell);
    const QByteArray sites = sitesCsv({ { text, 3, Noon, -1, text } });
    const QList<QByteArray> rows = sites.mid(3).split('\n');
    QCOMPARE(rows.at(1), cell + ",3,2026-12-01 12:00:00,-1," + cell + '\r');
    const QByteArray urls = acceptedUrlsCsv({ { QStringLiteral("a.com"), text, Noon, 2 } });
    QVERIFY2(urls.contains(QByteArray("a.com," + cell + ",2026-12-01 12:00:00,2\r\n")), urls.constData());
}

// A third program holds the store's lock longer than the five seconds a statement waits: the records wait and are
// written once it lets go, the skip waits to see them, and the store is not taken for damaged.
void TestPushHistory::busyStore_recordsAndSkipWait_nothingLostNothingRenamed()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(historyFileName());
    {
        HistoryDatabase db(QStringLiteral("seed"));
        db.open(fileIn(dir));
        db.record(accepted(QStringLiteral("a.com"), numbered(QStringLiteral("http://a.com/old"), 10), Noon));
    }
    LockHolder holder;
    QVERIFY2(holder.start(path, 12), holder.process().readAllStandardError().constData());
    QStringList list = numbered(QStringLiteral("http://a.com/old"), 12);
    QList<int> expected { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    {
        PushHistory history(fileIn(dir));
        QSignalSpy notices(&history, &PushHistory::notice);
        for (int i = 0; i < 3; ++i) {
            history.record(accepted(
                QStringLiteral("a.com"), numbered(QStringLiteral("http://a.com/new%1-").arg(i), 5), Noon.addSecs(i)));
        }
        for (int i = 0; i < 3; ++i) {
            list += numbered(QStringLiteral("http://a.com/new%1-").arg(i), 5);
            for (int n = 0; n < 5; ++n)
                expected.append(12 + 5 * i + n);
        }
        // Answered only once the holder has let go (the future waits without a deadline of its own: the holder's
        // twelve seconds, longer than two waits of a statement, are the test's).
        const QList<int> positions = history.acceptedAmong(QStringLiteral("a.com"), list).result();
        QVERIFY2(holder.process().waitForFinished(30000), "the lock holder ends");
        QVERIFY(holder.released());
        QCOMPARE(positions, expected);
        QTRY_VERIFY_WITH_TIMEOUT(!notices.isEmpty(), 10000);
        const QString notice = notices.at(0).at(0).toString();
        QVERIFY2(
            notice.contains(QStringLiteral("占用")) && !notice.contains(QStringLiteral("损坏")), qPrintable(notice));
    }
    QVERIFY(movedAside(dir).isEmpty());
    HistoryDatabase db(QStringLiteral("check"));
    QVERIFY(db.open(fileIn(dir)).isEmpty());
    QCOMPARE(db.acceptedUrls(QStringLiteral("a.com")).size(), 25);
    QCOMPARE(db.days(QStringLiteral("a.com"), Noon.date(), 1).at(0).accepted, 25); // four requests, none twice
}

void TestPushHistory::damagedStore_movedAsideWithItsWalAndShm_data()
{
    QTest::addColumn<bool>("validHeader"); // an SQLite file with a damaged page, or no database at all
    QTest::newRow("not a database") << false;
    QTest::newRow("damaged page") << true;
}

// Only a store SQLite finds damaged is moved aside, and its "-wal" and "-shm" files go with it, under the same new
// name; the log keeps its bytes.
void TestPushHistory::damagedStore_movedAsideWithItsWalAndShm()
{
    QFETCH(bool, validHeader);
    QTemporaryDir dir;
    const QString path = dir.filePath(historyFileName());
    if (validHeader) {
        {
            HistoryDatabase db(QStringLiteral("seed"));
            db.open(fileIn(dir));
            for (int i = 0; i < 20; ++i)
                db.record(
                    accepted(QStringLiteral("a.com"), numbered(QStringLiteral("http://a.com/%1-").arg(i), 100), Noon));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.size() > 6 * 4096);
        // The pages after the schema's: the table's pages are no b-tree pages any more.
        QVERIFY(file.seek(2 * 4096));
        file.write(QByteArray(3 * 4096, '\xab'));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("no database here\n").repeated(300));
    }
    QByteArray original;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        original = file.readAll();
    }
    const QByteArray wal = QByteArray("a log that is no log\n").repeated(50);
    const QByteArray shm = QByteArray(32768, '\x01');
    for (const auto &[suffix, bytes] : { std::pair { "-wal", wal }, std::pair { "-shm", shm } }) {
        QFile file(path + QLatin1String(suffix));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A file that is no database is found at opening; a damaged page when a record reaches it, and the check at
    // the next opening confirms it. Either way the record waits and goes into the fresh store.
    PushHistory history(fileIn(dir));
    QSignalSpy notices(&history, &PushHistory::notice);
    QSignalSpy alerts(&history, &PushHistory::alert);
    history.record(accepted(QStringLiteral("a.com"), { QStringLiteral("u1") }, Noon));
    QTRY_VERIFY_WITH_TIMEOUT(!alerts.isEmpty(), 20000);
    const QString line = alerts.at(0).at(0).toString();
    QVERIFY2(line.contains(QStringLiteral("已损坏")) && line.contains(QStringLiteral("已新建")), qPrintable(line));
    QCOMPARE(history.acceptedAmong(QStringLiteral("a.com"), { QStringLiteral("u1") }).result(), QList<int> { 0 });
    QVERIFY(std::any_of(
        notices.cbegin(), notices.cend(), [&line](const QList<QVariant> &n) { return n.at(0).toString() == line; }));
    const QStringList aside = QDir(dir.path()).entryList({ QStringLiteral("推送记录-损坏-*.db") });
    QCOMPARE(aside.size(), 1);
    QVERIFY2(line.contains(aside.first()), qPrintable(line));
    const auto bytesOf = [&dir](const QString &name) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
    };
    // A log whose header is no log's holds no transaction: SQLite, using the store before it was found damaged,
    // may have begun it anew. Either way it goes along.
    if (validHeader) {
        QVERIFY(QFileInfo::exists(dir.filePath(aside.first() + QStringLiteral("-wal"))));
    } else {
        QCOMPARE(bytesOf(aside.first()), original);
        QCOMPARE(bytesOf(aside.first() + QStringLiteral("-wal")), wal);
    }
    // The "-shm" file is SQLite's index of the log, which it rebuilds on opening: it goes along, its bytes SQLite's.
    QVERIFY(QFileInfo::exists(dir.filePath(aside.first() + QStringLiteral("-shm"))));
}

// A store whose tables a newer program has changed is not written and not moved aside; the message says why.
void TestPushHistory::newerSchema_refusedAndLeftAsItIs()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(historyFileName());
    {
        HistoryDatabase db(QStringLiteral("seed"));
        db.open(fileIn(dir));
    }
    const int newer = HistoryDatabase::latestSchemaVersion() + 1;
    QCOMPARE(runSql(path, { QStringLiteral("UPDATE schema_version SET version = %1").arg(newer) }), QString());
    try {
        HistoryDatabase db(QStringLiteral("older program"));
        db.open(fileIn(dir));
        QFAIL("a newer store was opened");
    } catch (const HistoryError &e) {
        QCOMPARE(e.kind(), HistoryError::Kind::TooNew);
        QVERIFY2(
            e.message().contains(QStringLiteral("第%1版").arg(newer)) && e.message().contains(QStringLiteral("更新")),
            qPrintable(e.message()));
    }
    {
        PushHistory history(fileIn(dir));
        QSignalSpy notices(&history, &PushHistory::notice);
        history.record(accepted(QStringLiteral("a.com"), { QStringLiteral("u1") }, Noon));
        QVERIFY(history.acceptedAmong(QStringLiteral("a.com"), { QStringLiteral("u1") }).result().isEmpty());
        QTRY_COMPARE(notices.size(), 1);
        QVERIFY2(
            notices.at(0).at(0).toString().contains(QStringLiteral("新")), qPrintable(notices.at(0).at(0).toString()));
    }
    QVERIFY(movedAside(dir).isEmpty());
    QCOMPARE(runSql(path, { QStringLiteral("SELECT 1 FROM schema_version WHERE version = %1").arg(newer) }), QString());
}

// A store the program made before the tables had a version: upgraded in place, every URL kept with its counts, and
// URLs of any length fit afterwards.
void TestPushHistory::unversionedStore_upgradedInPlaceWithItsData()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(historyFileName());
    QStringList statements;
    for (const char *sql : unversionedSchema)
        statements.append(QLatin1String(sql));
    const qint64 noon = Noon.toSecsSinceEpoch();
    statements << QStringLiteral("PRAGMA journal_mode=WAL")
               << QStringLiteral("INSERT INTO sites (id, name, last_push, last_remain) VALUES (1, 'a.com', %1, 40), "
                                 "(2, 'b.com', %1, 7)")
                      .arg(noon)
               << QStringLiteral("INSERT INTO accepted VALUES (1, 'http://a.com/1', %1, 3), (1, 'http://a.com/2', %1, "
                                 "1), (2, 'http://a.com/1', %2, 1), (1, 'http://a.com/中文', %1, 2)")
                      .arg(noon)
                      .arg(noon + 60)
               << QStringLiteral("INSERT INTO requests (site_id, time, interface, kind, urls_sent, status, success, "
                                 "remain, message) VALUES (1, %1, 'i', 'urls', 3, 200, 3, 40, '')")
                      .arg(noon);
    QCOMPARE(runSql(path, statements), QString());

    HistoryDatabase db(QStringLiteral("upgrade"));
    QVERIFY(db.open(fileIn(dir)).isEmpty());
    const QList<AcceptedUrl> urls = db.acceptedUrls(QStringLiteral("a.com"));
    QCOMPARE(urls.size(), 3);
    QCOMPARE(urls.at(0).url, QStringLiteral("http://a.com/1"));
    QCOMPARE(urls.at(0).times, 3);
    QCOMPARE(urls.at(0).firstAccepted, Noon);
    QCOMPARE(urls.at(2).url, QStringLiteral("http://a.com/中文"));
    QCOMPARE(db.lookup(QStringLiteral("http://a.com/1")).size(), 2);
    const QStringList list { QStringLiteral("http://a.com/0"), QStringLiteral("http://a.com/中文"),
        QStringLiteral("http://a.com/1") };
    QCOMPARE(db.acceptedAmong(QStringLiteral("a.com"), list), (QList<int> { 1, 2 }));
    QCOMPARE(db.sites().at(0).lastRemain, std::optional<qint64>(40));
    QCOMPARE(db.days(QStringLiteral("a.com"), Noon.date(), 1).at(0).accepted, 3);
    // Recorded again, a kept URL counts on.
    db.record(accepted(QStringLiteral("a.com"), { QStringLiteral("http://a.com/2") }, Noon.addDays(1)));
    QCOMPARE(db.acceptedUrls(QStringLiteral("a.com")).at(1).times, 2);
    db.close();
    QCOMPARE(runSql(path,
                 { QStringLiteral("SELECT 1 FROM schema_version WHERE version = %1")
                         .arg(HistoryDatabase::latestSchemaVersion()) }),
        QString());
    QVERIFY(movedAside(dir).isEmpty());
}

void TestPushHistory::longUrls_recordedAndSkipped_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("3 KB") << 3 * 1024;
    QTest::newRow("64 KB") << 64 * 1024;
}

void TestPushHistory::longUrls_recordedAndSkipped()
{
    QFETCH(int, length);
    QTemporaryDir dir;
    HistoryDatabase db(QStringLiteral("long"));
    db.open(fileIn(dir));
    const QString prefix = QStringLiteral("http://a.com/?q=");
    const QString longUrl = prefix + noise(length - prefix.size());
    QString other = longUrl;
    other.back() = other.back() == u'0' ? u'1' : u'0';
    db.record(accepted(QStringLiteral("a.com"), { longUrl, QStringLiteral("http://a.com/short") }, Noon));
    QCOMPARE(db.acceptedAmong(QStringLiteral("a.com"), { other, longUrl, QStringLiteral("http://a.com/short") }),
        (QList<int> { 1, 2 }));
    QCOMPARE(db.lookup(longUrl).size(), 1);
    QCOMPARE(db.acceptedUrls(QStringLiteral("a.com")).at(0).url.size(), length);
}

void TestPushHistory::linkOutOfFolder_storeNotOpened_data()
{
    QTest::addColumn<QString>("linked"); // the name in the folder that is a link out of it
    QTest::newRow("store") << historyFileName();
    QTest::newRow("its log") << historyFileName() + QStringLiteral("-wal");
}

// The store, and the files SQLite keeps beside it, are never opened through a link that leads out of the folder.
void TestPushHistory::linkOutOfFolder_storeNotOpened()
{
    QFETCH(QString, linked);
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("elsewhere"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("someone else's file\n");
    }
    QVERIFY(QFile::link(target, dir.filePath(linked)));
    try {
        HistoryDatabase db(QStringLiteral("linked"));
        db.open(fileIn(dir));
        QFAIL("the store was opened through the link");
    } catch (const HistoryError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("符号链接")), qPrintable(e.message()));
    }
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("someone else's file\n"));
    QCOMPARE(QDir(outside.path()).entryList(QDir::Files).size(), 1);
    QVERIFY(movedAside(dir).isEmpty());
}

// "无效网址.txt" takes lines from the service's reply: a link of that name out of the folder is not written.
void TestPushHistory::linkOutOfFolder_invalidUrlsNotAppended()
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("profile"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept\n");
    }
    QVERIFY(QFile::link(target, dir.filePath(invalidUrlFileName())));
    PushRecorder recorder(nullptr, dir.path() + QLatin1Char('/'));
    const QString endpoint = QStringLiteral("http://127.0.0.1:1/urls?site=a.com&token=T");
    const QStringList sent { QStringLiteral("http://a.com/1"), QStringLiteral("http://b.com/2") };
    const PushEngine &engine = PushEngine::forEndpoint(endpoint);
    const EngineRequest request = engine.prepare(endpoint, sent, PushBatch { 0, int(sent.size()), true });
    const QStringList lines = recorder.record(engine.read(request,
        reply(200, R"({"remain":9,"success":1,"not_same_site":["http://b.com/2"]})"), QDateTime::currentDateTime()));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(1).contains(invalidUrlFileName()) && lines.at(1).contains(QStringLiteral("符号链接")),
        qPrintable(lines.at(1)));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("kept\n"));
}

// A new store, and the files SQLite makes beside it, are readable by their owner only; one that exists keeps its
// mode.
void TestPushHistory::newStore_readableByOwnerOnly()
{
#ifdef Q_OS_WIN
    QSKIP("file modes are POSIX's");
#endif
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QTemporaryDir dir;
    HistoryDatabase db(QStringLiteral("private"));
    db.open(fileIn(dir));
    db.record(accepted(QStringLiteral("a.com"), { QStringLiteral("u1") }, Noon));
    for (const QString &suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") }) {
        const QString path = dir.filePath(historyFileName() + suffix);
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
    }
    db.close();

    QTemporaryDir shared;
    const QString path = shared.filePath(historyFileName());
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    db.open(fileIn(shared));
    QCOMPARE(QFile::permissions(path) & others, QFileDevice::ReadGroup);
}

QTEST_GUILESS_MAIN(TestPushHistory)
#include "tst_pushhistory.moc"
