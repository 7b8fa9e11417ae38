// The shared history on a real PostgreSQL server: programs writing at once lose and double nothing, and a server
// that goes away is reported once while the push goes on.
#include "common/apperror.h"
#include "push/historydatabase.h"
#include "push/historylocation.h"
#include "push/pushhistory.h"
#include "support/localpostgres.h"
#include "support/rawsql.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>

namespace {
const QString Password = LocalPostgresSettings().password;

// The server's address for one of its databases.
HistoryLocation locationOf(const LocalPostgres &server, const QString &database = QStringLiteral("postgres"))
{
    QString url = server.url();
    url.chop(qsizetype(sizeof("postgres") - 1));
    return parseHistoryLocation(url + database);
}

// Runs statements on the server through a connection of its own; an empty text when all went well.
QString runSql(const HistoryLocation &location, const QStringList &statements)
{
    const auto configure = [&location](QSqlDatabase &db) {
        db.setHostName(location.host);
        db.setPort(location.port);
        db.setUserName(location.user);
        db.setPassword(location.password);
        db.setDatabaseName(location.database);
    };
    return runRawSql(QStringLiteral("QPSQL"), configure, statements);
}

// The tables as the program made them before they carried a schema version.
const char *const unversionedSchema[] = {
    "CREATE TABLE IF NOT EXISTS sites (id BIGSERIAL PRIMARY KEY, name TEXT NOT NULL UNIQUE, last_push BIGINT, "
    "last_remain BIGINT, last_error TEXT)",
    "CREATE TABLE IF NOT EXISTS accepted (site_id BIGINT NOT NULL, url TEXT NOT NULL, "
    "first_accepted BIGINT NOT NULL, times BIGINT NOT NULL, PRIMARY KEY (site_id, url))",
    "CREATE TABLE IF NOT EXISTS requests (id BIGSERIAL PRIMARY KEY, site_id BIGINT NOT NULL, time BIGINT NOT NULL, "
    "interface TEXT NOT NULL, kind TEXT NOT NULL, urls_sent INTEGER NOT NULL, status INTEGER NOT NULL, "
    "success BIGINT, remain BIGINT, message TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS requests_site_time ON requests (site_id, time)",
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

QStringList urls(int first, int count)
{
    QStringList out;
    for (int i = first; i < first + count; ++i)
        out.append(QStringLiteral("http://shared.example/%1").arg(i));
    return out;
}
} // namespace

class TestHistoryPostgres : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void twoPrograms_recordAtOnce_noneLostNoneDoubled();
    void longUrls_recordedAndSkippedInOneBatch_data();
    void longUrls_recordedAndSkippedInOneBatch();
    void unversionedStore_upgradedInPlace_newerRefused();
    void serverGone_reportedOnceWithoutPassword();

private:
    LocalPostgres m_server;
};

void TestHistoryPostgres::initTestCase()
{
    if (!LocalPostgres::available())
        QSKIP("the PostgreSQL server programs are not installed");
    QVERIFY2(m_server.start(), qPrintable(m_server.output()));
}

void TestHistoryPostgres::twoPrograms_recordAtOnce_noneLostNoneDoubled()
{
    // Two writers, each with its own connection, start together (creating the tables at once) and record
    // overlapping URLs of one site, 20 at a time: 0-999 and 500-1499.
    const HistoryLocation location = parseHistoryLocation(m_server.url());
    std::atomic<int> ready { 0 };
    QStringList errors;
    std::mutex errorLock;
    const auto writer = [&](int id, int first) {
        try {
            HistoryDatabase db(QStringLiteral("writer%1").arg(id));
            ready.fetch_add(1);
            while (ready.load() < 2)
                std::this_thread::yield();
            db.open(location);
            for (int batch = 0; batch < 50; ++batch) {
                HistoryRecord record;
                record.site = QStringLiteral("shared.example");
                record.time = QDateTime::currentDateTime();
                record.interfaceName = QStringLiteral("http://data.zz.baidu.com/urls?site=shared.example");
                record.endpointKind = QStringLiteral("urls");
                record.urlsSent = 20;
                record.status = 200;
                record.success = 20;
                record.remain = 1000 - batch;
                record.accepted = urls(first + batch * 20, 20);
                db.record(record);
            }
        } catch (const AppError &e) {
            const std::lock_guard lock(errorLock);
            errors.append(e.message());
        }
    };
    std::thread a(writer, 1, 0);
    std::thread b(writer, 2, 500);
    a.join();
    b.join();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));

    HistoryDatabase db(QStringLiteral("reader"));
    db.open(location);
    const QList<AcceptedUrl> kept = db.acceptedUrls(QStringLiteral("shared.example"));
    QCOMPARE(kept.size(), 1500);
    for (const AcceptedUrl &url : kept) {
        const int n = url.url.section(QLatin1Char('/'), -1).toInt();
        QCOMPARE(url.times, (n >= 500 && n < 1000) ? 2 : 1);
    }
    const QList<DayFigures> today = db.days(QStringLiteral("shared.example"), QDate::currentDate(), 1);
    QCOMPARE(today.at(0).accepted, 2000); // every request recorded once
    const QList<SiteSummary> sites = db.sites();
    QCOMPARE(sites.size(), 1);
    QCOMPARE(sites.at(0).accepted, 1500);
    QCOMPARE(db.acceptedAmong(QStringLiteral("shared.example"), urls(1490, 20)).size(), 10);
}

void TestHistoryPostgres::longUrls_recordedAndSkippedInOneBatch_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("3 KB") << 3 * 1024;
    QTest::newRow("64 KB") << 64 * 1024;
}

// A URL longer than an index entry may be (about 2.7 KB) goes in with the rest of its batch, and is skipped.
void TestHistoryPostgres::longUrls_recordedAndSkippedInOneBatch()
{
    QFETCH(int, length);
    const QString database = QStringLiteral("long%1").arg(length);
    QCOMPARE(runSql(locationOf(m_server), { QStringLiteral("CREATE DATABASE ") + database }), QString());
    HistoryDatabase db(QStringLiteral("long"));
    db.open(locationOf(m_server, database));
    const QString prefix = QStringLiteral("http://shared.example/?q=");
    const QString longUrl = prefix + noise(length - prefix.size());
    QString other = longUrl;
    other.back() = other.back() == u'0' ? u'1' : u'0';
    HistoryRecord record;
    record.site = QStringLiteral("shared.example");
    record.time = QDateTime::currentDateTime();
    record.status = 200;
    record.accepted = urls(0, 3) + QStringList { longUrl };
    record.success = record.accepted.size();
    db.record(record);
    QCOMPARE(db.acceptedAmong(QStringLiteral("shared.example"), QStringList { other, longUrl } + urls(2, 2)),
        (QList<int> { 1, 2 }));
    QCOMPARE(db.lookup(longUrl).size(), 1);
    QCOMPARE(db.acceptedUrls(QStringLiteral("shared.example")).size(), 4);
}

// Tables made before they carried a version are upgraded in place with their rows; a store a newer program has
// changed is refused with a message that says so.
void TestHistoryPostgres::unversionedStore_upgradedInPlace_newerRefused()
{
    QCOMPARE(runSql(locationOf(m_server), { QStringLiteral("CREATE DATABASE upgrade") }), QString());
    const HistoryLocation location = locationOf(m_server, QStringLiteral("upgrade"));
    QStringList statements;
    for (const char *sql : unversionedSchema)
        statements.append(QLatin1String(sql));
    statements << QStringLiteral("INSERT INTO sites (name, last_push, last_remain) VALUES ('a.com', 100, 40), "
                                 "('b.com', 100, 7)")
               << QStringLiteral("INSERT INTO accepted VALUES (1, 'http://a.com/1', 100, 3), (1, 'http://a.com/中文', "
                                 "100, 1), (2, 'http://a.com/1', 160, 1)");
    QCOMPARE(runSql(location, statements), QString());

    {
        HistoryDatabase db(QStringLiteral("upgrade"));
        db.open(location);
        const QList<AcceptedUrl> kept = db.acceptedUrls(QStringLiteral("a.com"));
        QCOMPARE(kept.size(), 2);
        QCOMPARE(kept.at(0).times, 3);
        QCOMPARE(kept.at(1).url, QStringLiteral("http://a.com/中文"));
        QCOMPARE(db.lookup(QStringLiteral("http://a.com/1")).size(), 2);
        QCOMPARE(db.acceptedAmong(QStringLiteral("a.com"),
                     { QStringLiteral("http://a.com/0"), QStringLiteral("http://a.com/中文") }),
            QList<int> { 1 });
    }
    QCOMPARE(runSql(location,
                 { QStringLiteral("UPDATE schema_version SET version = %1")
                         .arg(HistoryDatabase::latestSchemaVersion() + 1) }),
        QString());
    try {
        HistoryDatabase db(QStringLiteral("older program"));
        db.open(location);
        QFAIL("a newer store was opened");
    } catch (const HistoryError &e) {
        QCOMPARE(e.kind(), HistoryError::Kind::TooNew);
        QVERIFY2(e.message().contains(QStringLiteral("更新")), qPrintable(e.message()));
    }
}

void TestHistoryPostgres::serverGone_reportedOnceWithoutPassword()
{
    PushHistory history(parseHistoryLocation(m_server.url()));
    QSignalSpy notices(&history, &PushHistory::notice);
    HistoryRecord record;
    record.site = QStringLiteral("gone.example");
    record.time = QDateTime::currentDateTime();
    record.status = 200;
    record.accepted = urls(0, 3);
    history.record(record);
    QCOMPARE(history.acceptedAmong(QStringLiteral("gone.example"), urls(0, 5)).result().size(), 3);
    QCOMPARE(notices.size(), 0);

    m_server.stop();
    for (int i = 0; i < 3; ++i)
        history.record(record);
    QVERIFY(history.acceptedAmong(QStringLiteral("gone.example"), urls(0, 5)).result().isEmpty());
    QTRY_COMPARE(notices.size(), 1);
    QTest::qWait(100);
    QCOMPARE(notices.size(), 1);
    const QString notice = notices.at(0).at(0).toString();
    QVERIFY2(notice.contains(QStringLiteral("推送继续")), qPrintable(notice));
    QVERIFY2(!notice.contains(Password), qPrintable(notice));
}

QTEST_GUILESS_MAIN(TestHistoryPostgres)
#include "tst_historypostgres.moc"
