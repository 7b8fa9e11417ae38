// The shared history on a real PostgreSQL server: programs writing at once lose and double nothing, and a server
// that goes away is reported once while the push goes on.
#include "common/apperror.h"
#include "push/historydatabase.h"
#include "push/historylocation.h"
#include "push/pushhistory.h"
#include "support/localpostgres.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>

namespace {
const QString Password = LocalPostgresSettings().password;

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
