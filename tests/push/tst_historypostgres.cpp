// The shared history on a real PostgreSQL server: programs writing at once lose and double nothing, and a server
// that goes away is reported once while the push goes on.
#include "common/apperror.h"
#include "push/historydatabase.h"
#include "push/historylocation.h"
#include "push/pushhistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <thread>
#include <unistd.h>

namespace {
const QString Bin = QStringLiteral("/usr/lib/postgresql/15/bin/");
const QString Password = QStringLiteral("pa55-w0rd");

// A PostgreSQL server of its own in a temporary folder, on a free loopback port; run as "nobody" when the test
// runs as root, since the server refuses to run as root.
class LocalPostgres {
public:
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        m_data = m_dir.filePath(QStringLiteral("data"));
        const QString pwfile = m_dir.filePath(QStringLiteral("pw"));
        {
            QFile file(pwfile);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.write(Password.toUtf8() + '\n');
        }
        if (geteuid() == 0) {
            const passwd *nobody = getpwnam("nobody");
            if (!nobody)
                return false;
            for (const QString &path : { m_dir.path(), pwfile }) {
                if (chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
                    return false;
            }
            m_runAs = true;
        }
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        m_port = probe.serverPort();
        probe.close();
        if (!run(Bin + QStringLiteral("initdb"),
                { QStringLiteral("-D"), m_data, QStringLiteral("-U"), QStringLiteral("morvello"),
                    QStringLiteral("--pwfile=") + pwfile, QStringLiteral("--auth=scram-sha-256"), QStringLiteral("-E"),
                    QStringLiteral("UTF8"), QStringLiteral("--no-locale") }))
            return false;
        if (!run(Bin + QStringLiteral("pg_ctl"),
                { QStringLiteral("-D"), m_data, QStringLiteral("-w"), QStringLiteral("-l"),
                    m_dir.filePath(QStringLiteral("log")), QStringLiteral("-o"),
                    QStringLiteral("-c listen_addresses=127.0.0.1 -c unix_socket_directories='' -p %1").arg(m_port),
                    QStringLiteral("start") }))
            return false;
        m_running = true;
        return true;
    }

    void stop()
    {
        if (m_running)
            run(Bin + QStringLiteral("pg_ctl"),
                { QStringLiteral("-D"), m_data, QStringLiteral("-w"), QStringLiteral("-m"), QStringLiteral("immediate"),
                    QStringLiteral("stop") });
        m_running = false;
    }

    ~LocalPostgres() { stop(); }

    HistoryLocation location() const
    {
        return parseHistoryLocation(
            QStringLiteral("postgresql://morvello:%1@127.0.0.1:%2/postgres").arg(Password).arg(m_port));
    }

    QString output() const { return m_output; }

private:
    bool run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        if (m_runAs)
            process.start(QStringLiteral("runuser"),
                QStringList { QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"), program }
                    + arguments);
        else
            process.start(program, arguments);
        const bool ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
        m_output += QString::fromLocal8Bit(process.readAll());
        return ok;
    }

    QTemporaryDir m_dir;
    QString m_data;
    quint16 m_port = 0;
    bool m_runAs = false;
    bool m_running = false;
    QString m_output;
};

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
    if (!QFileInfo::exists(Bin + QStringLiteral("initdb")) || !QFileInfo::exists(Bin + QStringLiteral("pg_ctl")))
        QSKIP("the PostgreSQL server programs are not installed");
    QVERIFY2(m_server.start(), qPrintable(m_server.output()));
}

void TestHistoryPostgres::twoPrograms_recordAtOnce_noneLostNoneDoubled()
{
    // Two writers, each with its own connection, start together (creating the tables at once) and record
    // overlapping URLs of one site, 20 at a time: 0-999 and 500-1499.
    const HistoryLocation location = m_server.location();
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
    PushHistory history(m_server.location());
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
