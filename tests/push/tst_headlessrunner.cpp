// The headless runner as the real program: morvello --headless started without any display, against a local
// link-submission service.
#include "common/listfile.h"
#include "common/runlog.h"
#include "push/historydatabase.h"
#include "push/historylocation.h"
#include "support/localserver.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <mutex>
#include <set>

namespace {
// A run-log line as the window's log shows it: the timestamp of a second from since to now, then the message with
// its leading space.
bool isLogLine(const QString &line, const QDateTime &since)
{
    for (QDateTime t = since.addMSecs(-since.time().msec()); t <= QDateTime::currentDateTime(); t = t.addSecs(1)) {
        const QString stamp = logTimestamp(t);
        if (line.startsWith(stamp) && line.mid(stamp.size()).startsWith(QLatin1Char(' '))
            && line.size() > stamp.size() + 1)
            return true;
    }
    return false;
}

// A program folder with its interface file and lists.
class Folder {
public:
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    void write(const QString &name, const QStringList &lines) const { writeListFile(file(name), lines); }

private:
    QTemporaryDir m_dir;
};

// The service: every POST is recorded and answered with its URL count.
void countUrls(LocalServer &server, int delayMs = 0, int remain = 500)
{
    server.setHandler([delayMs, remain](const RecordedRequest &request) {
        const std::string &body = request.body;
        const size_t urls = body.empty() ? 0 : size_t(std::count(body.begin(), body.end(), '\n')) + 1;
        ScriptedReply reply = ScriptedReply::json(
            R"({"remain":)" + std::to_string(remain) + R"(,"success":)" + std::to_string(urls) + "}");
        reply.delayMs = delayMs;
        return reply;
    });
}

// The runner's environment: no display of any kind.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        env.remove(QLatin1String(name));
    return env;
}

// The program's own arguments as given, --headless among them or not.
void startProgram(QProcess &process, const QStringList &arguments, const QProcessEnvironment &env = withoutDisplay())
{
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(MORVELLO_PROGRAM), arguments);
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
}

void startRunner(QProcess &process, const QStringList &arguments)
{
    process.setProcessEnvironment(withoutDisplay());
    process.start(QStringLiteral(MORVELLO_PROGRAM), QStringList { QStringLiteral("--headless") } + arguments);
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
}

// The commands of the processes whose parent is pid.
QStringList childProcesses(qint64 pid)
{
    QStringList children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...: the command may hold spaces and parentheses, so read after its last ")".
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (close > 0 && rest.size() > 1 && rest.at(1).toLongLong() == pid)
            children.append(QString::fromUtf8(line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1)));
    }
    return children;
}

QStringList outputLines(QProcess &process)
{
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// One run of the program to its end: its output lines, or a line saying why it failed.
QStringList finishedWalk(const QStringList &arguments)
{
    QProcess runner;
    startRunner(runner, arguments);
    const bool done = runner.waitForFinished(60000) && runner.exitCode() == 0;
    return done ? outputLines(runner)
                : QStringList { QStringLiteral("failed: ") + QString::fromUtf8(runner.readAllStandardError()) };
}

std::multiset<std::string> bodyLines(const std::vector<RecordedRequest> &requests)
{
    std::multiset<std::string> lines;
    for (const RecordedRequest &r : requests) {
        const QStringList urls = QString::fromStdString(r.body).split(QStringLiteral("\r\n"));
        for (const QString &url : urls)
            lines.insert(url.toStdString());
    }
    return lines;
}

QStringList urls(const QString &site, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("http://%1/page-%2.html").arg(site).arg(i));
    return list;
}
} // namespace

class tst_HeadlessRunner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void once_pushesEveryListWithoutDisplay();
    void once_unreadableReply_goesOnWithoutSendingABatchTwice();
    void once_failingService_givenUpWithExitThree_data();
    void once_failingService_givenUpWithExitThree();
    void refresh_rebuildsRuleAndSitemapListsBeforeTheWalk();
    void stopSignal_letsRequestInFlightFinish_data();
    void stopSignal_letsRequestInFlightFinish();
    void refused_exitTwoAndWriteNothing_data();
    void refused_exitTwoAndWriteNothing();
    void secondRunner_onSameFolder_isRefused();
    void commandLine_data();
    void commandLine();
    void stopSignal_duringStartupSitemapFetch_endsAtOnce_data();
    void stopSignal_duringStartupSitemapFetch_endsAtOnce();
    void lockLeftBehind_takenOverOrRefused_data();
    void lockLeftBehind_takenOverOrRefused();
    void refresh_unwritableList_isSkippedAndTheWalkGoesOn();
    void stopSignal_whileTheStoreHangs_endsAnyway();
    void skipPushed_secondWalkSendsNothingNew();
    void skipPushed_indexNowLine_secondWalkSendsNothingNew();
    void busyStore_twoRunnersAndALockHolder_nothingLostNothingRenamed();
    void damagedStore_once_toldOnStandardError();
    void interfaceFileOthersMayRead_namedOnce();
};

void tst_HeadlessRunner::initTestCase()
{
#ifndef MORVELLO_PROGRAM
    QSKIP("the program is not built");
#endif
}

void tst_HeadlessRunner::once_pushesEveryListWithoutDisplay()
{
    LocalServer server;
    countUrls(server);
    Folder folder;
    const QStringList a = urls(QStringLiteral("a.example.com"), 5);
    const QStringList b = urls(QStringLiteral("b.example.com"), 3);
    const QStringList c = urls(QStringLiteral("c.example.com"), 1);
    folder.write(QStringLiteral("a.txt"), a);
    folder.write(QStringLiteral("b.txt"), b);
    folder.write(QStringLiteral("c.txt"), c);
    folder.write(QStringLiteral("接口.txt"),
        { server.url(QStringLiteral("/urls?site=a.example.com&token=T1")) + QStringLiteral("|a.txt"),
            server.url(QStringLiteral("/urls?site=b.example.com&token=T2")) + QStringLiteral("|b.txt"),
            server.url(QStringLiteral("/urls?site=c.example.com&token=T3")) + QStringLiteral("|c.txt") });

    const QDateTime started = QDateTime::currentDateTime();
    QProcess runner;
    startRunner(runner,
        { QStringLiteral("--once"), QStringLiteral("--dir"), folder.path(), QStringLiteral("--interval"),
            QStringLiteral("0"), QStringLiteral("--per-request"), QStringLiteral("2") });
    QVERIFY(runner.waitForFinished(60000));
    const QByteArray errors = runner.readAllStandardError();
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QVERIFY2(runner.exitCode() == 0, errors.constData());

    // Every URL went out once, in batches of two, each list to its own endpoint.
    const std::vector<RecordedRequest> requests = server.requests();
    QCOMPARE(requests.size(), size_t(3 + 2 + 1));
    std::multiset<std::string> expected;
    for (const QString &url : a + b + c)
        expected.insert(url.toStdString());
    QVERIFY(bodyLines(requests) == expected);
    for (const RecordedRequest &r : requests) {
        const QString target = QString::fromStdString(r.target);
        const QString site = target.section(QStringLiteral("site="), 1).section(QLatin1Char('&'), 0, 0);
        const QStringList sent = QString::fromStdString(r.body).split(QStringLiteral("\r\n"));
        QVERIFY(sent.size() <= 2);
        for (const QString &url : sent)
            QVERIFY2(url.startsWith(QStringLiteral("http://") + site + QLatin1Char('/')), qPrintable(target));
    }

    const QStringList lines = outputLines(runner);
    for (const QString &line : lines)
        QVERIFY2(isLogLine(line, started), qPrintable(line));
    QCOMPARE(lines.filter(QStringLiteral(" 本次提交成功")).size(), 6);
    QVERIFY(lines.last().endsWith(QStringLiteral(" 所有接口已推送一遍,程序退出!")));
    QVERIFY(errors.isEmpty());
    QVERIFY(!QFile::exists(folder.file(QStringLiteral("morvello-headless.lock"))));
}

// A reply of success the runner cannot read is logged with its text; the walk goes on with the next batch, and the
// single walk ends as a whole one.
void tst_HeadlessRunner::once_unreadableReply_goesOnWithoutSendingABatchTwice()
{
    LocalServer unreadable;
    unreadable.setDefault(ScriptedReply::json("{\"success\":1}\r\n2026-12-13 06:00:00 forged"));
    LocalServer server;
    countUrls(server);
    Folder folder;
    const QStringList a = urls(QStringLiteral("a.example.com"), 3);
    folder.write(QStringLiteral("a.txt"), a);
    folder.write(QStringLiteral("b.txt"), urls(QStringLiteral("b.example.com"), 1));
    folder.write(QStringLiteral("接口.txt"),
        { unreadable.url(QStringLiteral("/urls?site=a.example.com&token=T1")) + QStringLiteral("|a.txt"),
            server.url(QStringLiteral("/urls?site=b.example.com&token=T2")) + QStringLiteral("|b.txt") });

    const QDateTime started = QDateTime::currentDateTime();
    QProcess runner;
    startRunner(runner,
        { QStringLiteral("--once"), QStringLiteral("--dir"), folder.path(), QStringLiteral("--interval"),
            QStringLiteral("1"), QStringLiteral("--per-request"), QStringLiteral("1") });
    QVERIFY2(runner.waitForFinished(60000), "the single walk to end");
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(runner.exitCode(), 0);

    std::multiset<std::string> expected;
    for (const QString &url : a)
        expected.insert(url.toStdString());
    QVERIFY(bodyLines(unreadable.requests()) == expected); // each batch once
    QCOMPARE(server.requestCount(), size_t(1));
    const QStringList lines = outputLines(runner);
    const QStringList read = lines.filter(QStringLiteral("推送返回的内容里没有剩余配额和成功条数: "));
    QCOMPARE(read.size(), 3);
    // The service's line break is shown, not obeyed.
    QVERIFY2(read.front().endsWith(QStringLiteral("{\"success\":1}\\r\\n2026-12-13 06:00:00 forged")),
        qPrintable(read.front()));
    for (const QString &line : lines)
        QVERIFY2(isLogLine(line, started), qPrintable(line));
    QCOMPARE(lines.filter(QStringLiteral(" 无法读取返回内容,本批网址不再重复提交,继续下一批!")).size(), 3);
    QVERIFY(lines.last().endsWith(QStringLiteral(" 所有接口已推送一遍,程序退出!")));
}

void tst_HeadlessRunner::once_failingService_givenUpWithExitThree_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::newRow("server error") << 500 << QByteArray();
    QTest::newRow("429 with a wait of 0") << 429 << QByteArray("0");
}

// A batch that keeps failing is given up after five tries and the walk goes on; the single walk then ends with 3.
// The test setting shortens every pause, but never the second between two requests to one endpoint.
void tst_HeadlessRunner::once_failingService_givenUpWithExitThree()
{
    QFETCH(int, status);
    QFETCH(QByteArray, retryAfter);
    LocalServer failing;
    std::mutex mutex;
    std::vector<qint64> arrivals;
    ScriptedReply reply = ScriptedReply::json(R"({"error":1})", status);
    if (!retryAfter.isEmpty())
        reply.headers.emplace_back("Retry-After", retryAfter.toStdString());
    failing.setHandler([&](const RecordedRequest &) {
        const std::lock_guard<std::mutex> lock(mutex);
        arrivals.push_back(QDateTime::currentMSecsSinceEpoch());
        return reply;
    });
    LocalServer server;
    countUrls(server);
    Folder folder;
    folder.write(QStringLiteral("a.txt"), urls(QStringLiteral("a.example.com"), 2));
    folder.write(QStringLiteral("b.txt"), urls(QStringLiteral("b.example.com"), 1));
    folder.write(QStringLiteral("接口.txt"),
        { failing.url(QStringLiteral("/urls?site=a.example.com&token=T1")) + QStringLiteral("|a.txt"),
            server.url(QStringLiteral("/urls?site=b.example.com&token=T2")) + QStringLiteral("|b.txt") });

    QProcess runner;
    QProcessEnvironment env = withoutDisplay();
    env.insert(QStringLiteral("MORVELLO_TEST_TIMER_SCALE"), QStringLiteral("0.01"));
    runner.setProcessEnvironment(env);
    runner.start(QStringLiteral(MORVELLO_PROGRAM),
        { QStringLiteral("--headless"), QStringLiteral("--once"), QStringLiteral("--dir"), folder.path(),
            QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--per-request"), QStringLiteral("1") });
    QVERIFY2(runner.waitForFinished(60000), "the single walk to end");
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(runner.exitCode(), 3);

    // Five tries of the first batch, then the next interface; never two requests within a second.
    const std::vector<RecordedRequest> tries = failing.requests();
    QCOMPARE(tries.size(), size_t(5));
    for (const RecordedRequest &r : tries)
        QCOMPARE(r.body, tries.front().body);
    for (size_t i = 1; i < arrivals.size(); ++i)
        QVERIFY2(arrivals[i] - arrivals[i - 1] >= 900, qPrintable(QString::number(arrivals[i] - arrivals[i - 1])));
    QCOMPARE(server.requestCount(), size_t(1));
    const QStringList lines = outputLines(runner);
    QCOMPARE(lines.filter(QStringLiteral(" 本批网址连续5次提交失败,放弃此接口,切换下一个接口!")).size(), 1);
    QVERIFY(lines.last().endsWith(QStringLiteral(" 所有接口已推送一遍,程序退出!")));
}

void tst_HeadlessRunner::refresh_rebuildsRuleAndSitemapListsBeforeTheWalk()
{
    LocalServer server;
    countUrls(server, 0, 1000000);
    LocalServer sitemaps;
    sitemaps.setHandler([](const RecordedRequest &) {
        return ScriptedReply::text(R"(<?xml version="1.0" encoding="UTF-8"?>
<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">
<url><loc>http://s.example.com/a.html</loc></url><url><loc>http://s.example.com/b.html</loc></url></urlset>)");
    });
    Folder folder;
    folder.write(QStringLiteral("rule.txt"), { QStringLiteral("http://old.example.com/stale.html") });
    folder.write(QStringLiteral("grab.txt"), { QStringLiteral("http://grab.example.com/kept.html") });
    folder.write(QStringLiteral("接口.txt"),
        { server.url(
              QStringLiteral("/urls?site=r.example.com&token=T1|rule.txt|http://r.example.com/{随机字符6}.html")),
            server.url(QStringLiteral("/urls?site=g.example.com&token=T2|grab.txt||http://g.example.com/"))
                + QStringLiteral("index.html"),
            server.url(QStringLiteral("/urls?site=s.example.com&token=T3|map.txt||"))
                + sitemaps.url(QStringLiteral("/sitemap.xml")),
            server.url(
                QStringLiteral("/urls?site=e.example.com&token=T4|../escape.txt|http://e.example.com/{随机字符6}")) });

    QProcess runner;
    startRunner(runner,
        { QStringLiteral("--once"), QStringLiteral("--refresh"), QStringLiteral("--dir"), folder.path(),
            QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--per-request"),
            QStringLiteral("60000") });
    QVERIFY(runner.waitForFinished(120000));
    QVERIFY2(runner.exitCode() == 0, runner.readAllStandardError().constData());

    // The rule line's list was generated afresh (the window's default count, 100,000 plus one) and pushed; the
    // grab line needs the browser: its list stayed as it was and went out as it was.
    const QStringList rule = readListFile(folder.file(QStringLiteral("rule.txt")));
    QCOMPARE(rule.size(), 100001);
    static const QRegularExpression generated(QStringLiteral("^http://r\\.example\\.com/[A-Za-z0-9]{6}\\.html$"));
    QVERIFY(generated.match(rule.first()).hasMatch());
    QVERIFY(generated.match(rule.last()).hasMatch());
    QCOMPARE(readListFile(folder.file(QStringLiteral("grab.txt"))),
        QStringList { QStringLiteral("http://grab.example.com/kept.html") });
    const std::multiset<std::string> pushed = bodyLines(server.requests());
    // The sitemap line's list is read from the sitemap without a browser; a list outside the folder is not written.
    QCOMPARE(readListFile(folder.file(QStringLiteral("map.txt"))),
        QStringList({ QStringLiteral("http://s.example.com/a.html"), QStringLiteral("http://s.example.com/b.html") }));
    QVERIFY(!QFile::exists(folder.file(QStringLiteral("../escape.txt"))));
    QCOMPARE(pushed.size(), size_t(100001 + 1 + 2));
    QCOMPARE(pushed.count("http://old.example.com/stale.html"), size_t(0));
    QCOMPARE(pushed.count("http://grab.example.com/kept.html"), size_t(1));
    const QStringList lines = outputLines(runner);
    QCOMPARE(lines.filter(QStringLiteral("http://g.example.com/index.html")).size(), 1);
    QVERIFY(!lines.filter(QStringLiteral("../escape.txt")).isEmpty());
}

void tst_HeadlessRunner::stopSignal_letsRequestInFlightFinish_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void tst_HeadlessRunner::stopSignal_letsRequestInFlightFinish()
{
    QFETCH(int, signalNumber);
    LocalServer server;
    countUrls(server, 1500);
    Folder folder;
    folder.write(QStringLiteral("a.txt"), urls(QStringLiteral("a.example.com"), 30));
    folder.write(QStringLiteral("接口.txt"), { server.url(QStringLiteral("/urls?site=a.example.com&token=T1|a.txt")) });

    const QDateTime started = QDateTime::currentDateTime();
    QProcess runner;
    startRunner(runner,
        { QStringLiteral("--loop"), QStringLiteral("--dir"), folder.path(), QStringLiteral("--interval"),
            QStringLiteral("0"), QStringLiteral("--per-request"), QStringLiteral("10") });
    QVERIFY(server.waitForRequests(1, 20000));
    ::kill(pid_t(runner.processId()), signalNumber);
    QVERIFY(runner.waitForFinished(20000));
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(runner.exitCode(), 0);

    // The batch in flight was answered, counted once, and nothing further went out.
    QCOMPARE(server.requestCount(), size_t(1));
    const QStringList lines = outputLines(runner);
    QCOMPARE(lines.filter(QStringLiteral(" 本次提交成功10条 剩余配额为500次")).size(), 1);
    QVERIFY(lines.last().endsWith(QStringLiteral(" 推送已停止,程序退出!")));
    QVERIFY(isLogLine(lines.last(), started));
}

void tst_HeadlessRunner::refused_exitTwoAndWriteNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("interfaceFile");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option") << QStringList { QStringLiteral("--fast") } << true << QStringLiteral("--fast");
    QTest::newRow("interval no number") << QStringList { QStringLiteral("--interval"), QStringLiteral("3s") } << true
                                        << QStringLiteral("--interval");
    QTest::newRow("negative interval") << QStringList { QStringLiteral("--interval=-1") } << true
                                       << QStringLiteral("--interval");
    QTest::newRow("per request zero") << QStringList { QStringLiteral("--per-request"), QStringLiteral("0") } << true
                                      << QStringLiteral("--per-request");
    QTest::newRow("value missing") << QStringList { QStringLiteral("--per-request") } << true
                                   << QStringLiteral("--per-request");
    QTest::newRow("loop and once") << QStringList { QStringLiteral("--loop"), QStringLiteral("--once") } << true
                                   << QStringLiteral("--once");
    QTest::newRow("no interface file") << QStringList { QStringLiteral("--once") } << false
                                       << QStringLiteral("接口.txt");
    QTest::newRow("history without database")
        << QStringList { QStringLiteral("--history"), QStringLiteral("postgresql://push:s3cret@db.example:5432") }
        << true << QStringLiteral("postgresql://push@db.example:5432");
}

void tst_HeadlessRunner::refused_exitTwoAndWriteNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, interfaceFile);
    QFETCH(QString, message);
    LocalServer server;
    countUrls(server);
    Folder folder;
    if (interfaceFile) {
        folder.write(QStringLiteral("a.txt"), urls(QStringLiteral("a.example.com"), 3));
        folder.write(
            QStringLiteral("接口.txt"), { server.url(QStringLiteral("/urls?site=a.example.com&token=T1|a.txt")) });
    }
    const QStringList before = QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    QProcess runner;
    startRunner(runner, QStringList { QStringLiteral("--dir"), folder.path() } + arguments);
    QVERIFY(runner.waitForFinished(20000));
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(runner.exitCode(), 2);
    const QString errors = QString::fromUtf8(runner.readAllStandardError());
    QVERIFY2(errors.contains(message), qPrintable(errors));
    QVERIFY(runner.readAllStandardOutput().isEmpty());
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    QCOMPARE(server.requestCount(), size_t(0));
}

void tst_HeadlessRunner::secondRunner_onSameFolder_isRefused()
{
    LocalServer server;
    countUrls(server, 1000);
    Folder folder;
    folder.write(QStringLiteral("a.txt"), urls(QStringLiteral("a.example.com"), 100));
    folder.write(QStringLiteral("接口.txt"), { server.url(QStringLiteral("/urls?site=a.example.com&token=T1|a.txt")) });
    const QStringList arguments { QStringLiteral("--loop"), QStringLiteral("--dir"), folder.path(),
        QStringLiteral("--interval"), QStringLiteral("0") };

    QProcess first;
    startRunner(first, arguments);
    QVERIFY(server.waitForRequests(1, 20000));

    // The runner has neither a GUI platform nor the browser: no platform plug-in, no widget or browser library is
    // loaded, and it has started no process of its own (the browser would run in one).
    QFile maps(QStringLiteral("/proc/%1/maps").arg(first.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    for (const char *library : { "/platforms/", "libQt6Widgets", "libQt6WebEngine", "libQt6Gui" })
        QVERIFY2(!mapped.contains(library), library);
    QCOMPARE(childProcesses(first.processId()), QStringList());

    QProcess second;
    startRunner(second, arguments);
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 2);
    QVERIFY(QString::fromUtf8(second.readAllStandardError()).contains(QStringLiteral("另一个无界面推送程序")));
    QCOMPARE(first.state(), QProcess::Running);

    first.terminate();
    QVERIFY(first.waitForFinished(20000));
    QCOMPARE(first.exitCode(), 0);
    // Once the first has ended, the folder is free again.
    QProcess third;
    startRunner(third,
        { QStringLiteral("--once"), QStringLiteral("--dir"), folder.path(), QStringLiteral("--interval"),
            QStringLiteral("0"), QStringLiteral("--per-request"), QStringLiteral("100") });
    QVERIFY(third.waitForFinished(30000));
    QCOMPARE(third.exitCode(), 0);
}

// Both programs read one command line: good options run, a bad one is refused with status 2, --help and --version
// answer on standard output without a display.
void tst_HeadlessRunner::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments"); // "DIR" stands for the program folder
    QTest::addColumn<bool>("display"); // an (offscreen) display for the window
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // standard output holds this
    QTest::addColumn<QString>("errors"); // standard error holds this
    QTest::addColumn<QString>("absent"); // and neither holds this
    const QString version = QStringLiteral("Morvello " MORVELLO_PROJECT_VERSION);
    const QString dir = QStringLiteral("DIR");
    QTest::newRow("runner, every option")
        << QStringList { QStringLiteral("--headless"), QStringLiteral("--once"), QStringLiteral("--dir"), dir,
               QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--per-request"), QStringLiteral("2"),
               QStringLiteral("--refresh"), QStringLiteral("--skip-pushed"), QStringLiteral("--history"),
               QStringLiteral("DIR/h.db") }
        << false << 0 << QStringLiteral(" 所有接口已推送一遍,程序退出!") << QString() << QStringLiteral("morvello:");
    QTest::newRow("runner, values after =")
        << QStringList { QStringLiteral("--once"), QStringLiteral("--dir=DIR"), QStringLiteral("--interval=0"),
               QStringLiteral("--headless") }
        << false << 0 << QStringLiteral(" 所有接口已推送一遍,程序退出!") << QString() << QStringLiteral("morvello:");
    QTest::newRow("runner, bad option") << QStringList { QStringLiteral("--headless"), QStringLiteral("--dir"), dir,
        QStringLiteral("--fast") } << false
                                        << 2 << QString() << QStringLiteral("未知的选项: --fast")
                                        << QStringLiteral(" 本次提交成功");
    QTest::newRow("runner, stray argument")
        << QStringList { QStringLiteral("--headless"), QStringLiteral("--dir"), dir, QStringLiteral("once") } << false
        << 2 << QString() << QStringLiteral("多余的参数: once") << QStringLiteral(" 本次提交成功");
    QTest::newRow("runner, value for a switch")
        << QStringList { QStringLiteral("--headless"), QStringLiteral("--dir"), dir, QStringLiteral("--once=1") }
        << false << 2 << QString() << QStringLiteral("--once") << QStringLiteral(" 本次提交成功");
    QTest::newRow("runner, help") << QStringList { QStringLiteral("--headless"), QStringLiteral("--help") } << false
                                  << 0 << QStringLiteral("--per-request") << QString() << QStringLiteral("morvello:");
    QTest::newRow("runner, help among bad options")
        << QStringList { QStringLiteral("--headless"), QStringLiteral("--fast"), QStringLiteral("-h") } << false << 0
        << QStringLiteral("--skip-pushed") << QString() << QStringLiteral("morvello:");
    QTest::newRow("runner, version") << QStringList { QStringLiteral("--headless"), QStringLiteral("--version") }
                                     << false << 0 << version << QString() << QStringLiteral("--dir");
    QTest::newRow("window, help without display")
        << QStringList { QStringLiteral("--help") } << false << 0 << QStringLiteral("--history") << QString()
        << QStringLiteral("--per-request");
    QTest::newRow("window, version without display")
        << QStringList { QStringLiteral("-v") } << false << 0 << version << QString() << QStringLiteral("display");
    QTest::newRow("window, bad option") << QStringList { QStringLiteral("--dir"), dir, QStringLiteral("--fast") }
                                        << true << 2 << QString() << QStringLiteral("未知的选项: --fast")
                                        << QStringLiteral("display");
    QTest::newRow("window, runner's option")
        << QStringList { QStringLiteral("--dir"), dir, QStringLiteral("--once") } << true << 2 << QString()
        << QStringLiteral("未知的选项: --once") << QStringLiteral("display");
    QTest::newRow("window, bad history") << QStringList { QStringLiteral("--dir"), dir, QStringLiteral("--history"),
        QStringLiteral("postgresql://push:s3cret@db.example:5432") }
                                         << true << 2 << QString()
                                         << QStringLiteral("postgresql://push@db.example:5432")
                                         << QStringLiteral("s3cret");
}

void tst_HeadlessRunner::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, errors);
    QFETCH(QString, absent);
    LocalServer server;
    countUrls(server);
    Folder folder;
    folder.write(QStringLiteral("a.txt"), urls(QStringLiteral("a.example.com"), 3));
    folder.write(QStringLiteral("接口.txt"), { server.url(QStringLiteral("/urls?site=a.example.com&token=T1|a.txt")) });
    arguments.replaceInStrings(QStringLiteral("DIR"), folder.path());
    QProcessEnvironment env = withoutDisplay();
    if (display)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess program;
    startProgram(program, arguments, env);
    QVERIFY2(program.waitForFinished(60000), "the program did not end within a minute");
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == exitCode, qPrintable(out + err));
    QVERIFY2(out.contains(output), qPrintable(out));
    QVERIFY2(err.contains(errors), qPrintable(err));
    QVERIFY2(!out.contains(absent) && !err.contains(absent), qPrintable(out + err));
    if (exitCode != 0)
        QCOMPARE(server.requestCount(), size_t(0));
}

// SIGTERM or SIGINT while the start-up refresh waits for a sitemap that trickles in: the fetch is given up, the list
// stays as it was, nothing is pushed and the runner ends with status 0 and its lock gone, long before the sitemap
// would have come.
void tst_HeadlessRunner::stopSignal_duringStartupSitemapFetch_endsAtOnce_data()
{
    stopSignal_letsRequestInFlightFinish_data();
}

void tst_HeadlessRunner::stopSignal_duringStartupSitemapFetch_endsAtOnce()
{
    QFETCH(int, signalNumber);
    LocalServer server;
    countUrls(server);
    LocalServer sitemaps;
    sitemaps.setHandler([](const RecordedRequest &) {
        ScriptedReply reply = ScriptedReply::text(R"(<?xml version="1.0" encoding="UTF-8"?>
<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">
<url><loc>http://s.example.com/a.html</loc></url><url><loc>http://s.example.com/b.html</loc></url></urlset>)");
        reply.trickleMs = 300; // about a minute for the whole
        return reply;
    });
    Folder folder;
    folder.write(QStringLiteral("map.txt"), { QStringLiteral("http://s.example.com/old.html") });
    folder.write(QStringLiteral("接口.txt"),
        { server.url(QStringLiteral("/urls?site=s.example.com&token=T1|map.txt||"))
            + sitemaps.url(QStringLiteral("/sitemap.xml")) });

    QProcess runner;
    startRunner(runner,
        { QStringLiteral("--refresh"), QStringLiteral("--dir"), folder.path(), QStringLiteral("--interval"),
            QStringLiteral("0") });
    QVERIFY2(sitemaps.waitForRequests(1, 20000), "the runner did not ask for the sitemap");
    QTest::qWait(500); // the first bytes are on their way
    ::kill(pid_t(runner.processId()), signalNumber);
    QVERIFY2(runner.waitForFinished(20000), "the runner did not end within 20 s of the signal");
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(runner.exitCode(), 0);
    QVERIFY(!QFile::exists(folder.file(QStringLiteral("morvello-headless.lock"))));
    QCOMPARE(readListFile(folder.file(QStringLiteral("map.txt"))),
        QStringList { QStringLiteral("http://s.example.com/old.html") });
    QCOMPARE(server.requestCount(), size_t(0));
    const QStringList lines = outputLines(runner);
    QVERIFY2(!lines.isEmpty() && lines.last().endsWith(QStringLiteral(" 推送已停止,程序退出!")),
        qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(runner.readAllStandardError().isEmpty());
}

// A lock file left behind: empty (a crash or a power cut before it was written) or naming a process that has ended
// on this host, it is taken over with a log line; naming another host, it cannot be judged from here and is refused
// with that host and process named.
void tst_HeadlessRunner::lockLeftBehind_takenOverOrRefused_data()
{
    QTest::addColumn<QString>("lock"); // "PID" stands for a process that has ended, "HOST" for this host's name
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // on standard output for 0, on standard error for 2
    QTest::newRow("empty") << QString() << 0 << QStringLiteral(" 锁文件为空或无法读取,已接管此目录: ");
    QTest::newRow("garbled") << QStringLiteral("not a lock\n") << 0 << QStringLiteral("已接管此目录");
    QTest::newRow("ended process") << QStringLiteral("PID\nmorvello-headless\nHOST\n") << 0
                                   << QStringLiteral(" 上次的无界面推送程序(进程PID)已不在运行,已接管此目录: ");
    QTest::newRow("another host") << QStringLiteral("4242\nmorvello-headless\nbuild-7.example\n") << 2
                                  << QStringLiteral("另一台主机 build-7.example 上的无界面推送程序(进程4242)");
}

void tst_HeadlessRunner::lockLeftBehind_takenOverOrRefused()
{
    QFETCH(QString, lock);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QProcess ended;
    ended.start(QStringLiteral("true"), QStringList());
    QVERIFY(ended.waitForStarted());
    const QString pid = QString::number(ended.processId());
    QVERIFY(ended.waitForFinished());
    lock.replace(QStringLiteral("PID"), pid).replace(QStringLiteral("HOST"), QSysInfo::machineHostName());
    said.replace(QStringLiteral("PID"), pid);

    LocalServer server;
    countUrls(server);
    Folder folder;
    folder.write(QStringLiteral("a.txt"), urls(QStringLiteral("a.example.com"), 3));
    folder.write(QStringLiteral("接口.txt"), { server.url(QStringLiteral("/urls?site=a.example.com&token=T1|a.txt")) });
    const QString lockPath = folder.file(QStringLiteral("morvello-headless.lock"));
    QFile file(lockPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(lock.toUtf8());
    file.close();

    QProcess runner;
    startRunner(runner,
        { QStringLiteral("--once"), QStringLiteral("--dir"), folder.path(), QStringLiteral("--interval"),
            QStringLiteral("0") });
    QVERIFY2(runner.waitForFinished(60000), "the runner did not end within a minute");
    const QStringList lines = outputLines(runner);
    const QString errors = QString::fromUtf8(runner.readAllStandardError());
    QVERIFY2(runner.exitCode() == exitCode, qPrintable(errors + lines.join(QLatin1Char('\n'))));
    if (exitCode == 0) {
        QVERIFY2(!lines.isEmpty() && lines.first().contains(said), qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(lines.first().endsWith(QDir::toNativeSeparators(QDir::cleanPath(folder.path()))));
        QCOMPARE(server.requestCount(), size_t(1));
        QVERIFY(!QFile::exists(lockPath));
    } else {
        QVERIFY2(errors.contains(said), qPrintable(errors));
        QVERIFY(lines.isEmpty());
        QCOMPARE(server.requestCount(), size_t(0));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), lock); // the other host's lock stays
    }
}

// A list that cannot be written (here a folder stands where the file would be) is logged and left out; the refresh
// goes on with the next line, and the walk after it.
void tst_HeadlessRunner::refresh_unwritableList_isSkippedAndTheWalkGoesOn()
{
    LocalServer server;
    countUrls(server, 0, 1000000);
    Folder folder;
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("blocked.txt")));
    folder.write(QStringLiteral("rule.txt"), { QStringLiteral("http://old.example.com/stale.html") });
    folder.write(QStringLiteral("接口.txt"),
        { server.url(QStringLiteral("/urls?site=b.example.com&token=T1|blocked.txt|http://b.example.com/{随机字符6}")),
            server.url(
                QStringLiteral("/urls?site=r.example.com&token=T2|rule.txt|http://r.example.com/{随机字符6}.html")) });

    QProcess runner;
    startRunner(runner,
        { QStringLiteral("--once"), QStringLiteral("--refresh"), QStringLiteral("--dir"), folder.path(),
            QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--per-request"),
            QStringLiteral("60000") });
    QVERIFY2(runner.waitForFinished(120000), "the runner did not end within two minutes");
    const QStringList lines = outputLines(runner);
    QVERIFY2(runner.exitCode() == 0,
        qPrintable(QString::fromUtf8(runner.readAllStandardError()) + lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.filter(QStringLiteral(" 推送文本写入失败,已跳过: ")).size(), 1);
    QVERIFY(lines.filter(QStringLiteral(" 推送文本写入失败,已跳过: ")).first().contains(QStringLiteral("blocked.txt")));
    QVERIFY(QFileInfo(folder.file(QStringLiteral("blocked.txt"))).isDir());
    // The next rule line's list was made and pushed.
    QCOMPARE(readListFile(folder.file(QStringLiteral("rule.txt"))).size(), 100001);
    const std::multiset<std::string> pushed = bodyLines(server.requests());
    QCOMPARE(pushed.size(), size_t(100001));
    QCOMPARE(pushed.count("http://old.example.com/stale.html"), size_t(0));
    QVERIFY(lines.last().endsWith(QStringLiteral(" 所有接口已推送一遍,程序退出!")));
}

// A store that never answers (a server that takes the connection and says nothing) holds up the first switch,
// which waits to learn what was pushed before: a stop still ends the runner in a few seconds, with status 0, a last
// log line and its lock gone.
void tst_HeadlessRunner::stopSignal_whileTheStoreHangs_endsAnyway()
{
    QTcpServer silent; // connections wait unanswered
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    LocalServer server;
    countUrls(server);
    Folder folder;
    folder.write(QStringLiteral("a.txt"), urls(QStringLiteral("a.example.com"), 3));
    folder.write(QStringLiteral("接口.txt"), { server.url(QStringLiteral("/urls?site=a.example.com&token=T1|a.txt")) });

    QProcess runner;
    startRunner(runner,
        { QStringLiteral("--once"), QStringLiteral("--skip-pushed"), QStringLiteral("--dir"), folder.path(),
            QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--history"),
            QStringLiteral("postgresql://push:pw@127.0.0.1:%1/morvello").arg(silent.serverPort()) });
    QVERIFY2(silent.waitForNewConnection(20000), "the runner did not connect to the store");
    ::kill(pid_t(runner.processId()), SIGTERM);
    QVERIFY2(runner.waitForFinished(30000), "the runner did not end within 30 s of the signal");
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(runner.exitCode(), 0);
    QVERIFY(!QFile::exists(folder.file(QStringLiteral("morvello-headless.lock"))));
    QCOMPARE(server.requestCount(), size_t(0));
    const QStringList lines = outputLines(runner);
    QVERIFY2(!lines.isEmpty() && lines.last().endsWith(QStringLiteral(" 停止等待超时,程序强制退出!")),
        qPrintable(lines.join(QLatin1Char('\n'))));
}

void tst_HeadlessRunner::skipPushed_secondWalkSendsNothingNew()
{
    LocalServer server;
    countUrls(server);
    Folder folder;
    folder.write(QStringLiteral("a.txt"), urls(QStringLiteral("a.example.com"), 4));
    folder.write(QStringLiteral("接口.txt"), { server.url(QStringLiteral("/urls?site=a.example.com&token=T1|a.txt")) });
    const QStringList arguments { QStringLiteral("--once"), QStringLiteral("--skip-pushed"), QStringLiteral("--dir"),
        folder.path(), QStringLiteral("--interval"), QStringLiteral("0") };
    const auto walk = [&arguments]() { return finishedWalk(arguments); };

    const QStringList first = walk();
    QVERIFY2(
        !first.filter(QStringLiteral(" 已跳过已推送的网址0条")).isEmpty(), qPrintable(first.join(QLatin1Char('\n'))));
    QCOMPARE(server.requestCount(), size_t(1));
    QVERIFY(QFile::exists(folder.file(QStringLiteral("推送记录.db"))));

    // The list grew by two: only those go.
    folder.write(QStringLiteral("a.txt"), urls(QStringLiteral("a.example.com"), 6));
    server.clearRequests();
    const QStringList second = walk();
    QVERIFY2(
        !second.filter(QStringLiteral(" 已跳过已推送的网址4条")).isEmpty(), qPrintable(second.join(QLatin1Char('\n'))));
    QCOMPARE(server.requestCount(), size_t(1));
    QCOMPARE(QString::fromStdString(server.requests().at(0).body).split(QStringLiteral("\r\n")),
        urls(QStringLiteral("a.example.com"), 6).mid(4));
}

// An IndexNow engine's accepted URLs are skipped the same way, under the host of the list.
void tst_HeadlessRunner::skipPushed_indexNowLine_secondWalkSendsNothingNew()
{
    const std::string key = "abcd-1234";
    LocalServer server;
    server.setHandler([key](const RecordedRequest &request) {
        return request.method == "GET" ? ScriptedReply::text(key) : ScriptedReply::text("", 200);
    });
    const auto posts = [&server]() {
        QList<QJsonArray> out;
        for (const RecordedRequest &r : server.requests()) {
            if (r.method == "POST")
                out.append(QJsonDocument::fromJson(QByteArray::fromStdString(r.body))
                               .object()
                               .value(QStringLiteral("urlList"))
                               .toArray());
        }
        return out;
    };
    Folder folder;
    folder.write(QStringLiteral("a.txt"), urls(QStringLiteral("a.example.com"), 4));
    folder.write(QStringLiteral("接口.txt"),
        { server.url(QStringLiteral("/indexnow?key=abcd-1234&keyLocation=")) + server.url(QStringLiteral("/k.txt"))
            + QStringLiteral("|a.txt") });
    const QStringList arguments { QStringLiteral("--once"), QStringLiteral("--skip-pushed"), QStringLiteral("--dir"),
        folder.path(), QStringLiteral("--interval"), QStringLiteral("0") };
    const auto walk = [&arguments]() { return finishedWalk(arguments); };

    const QStringList first = walk();
    QVERIFY2(!first.filter(QStringLiteral(" 本次提交成功4条")).isEmpty(), qPrintable(first.join(QLatin1Char('\n'))));
    QCOMPARE(posts().size(), 1);

    folder.write(QStringLiteral("a.txt"), urls(QStringLiteral("a.example.com"), 6));
    server.clearRequests();
    const QStringList second = walk();
    QVERIFY2(
        !second.filter(QStringLiteral(" 已跳过已推送的网址4条")).isEmpty(), qPrintable(second.join(QLatin1Char('\n'))));
    QCOMPARE(posts().size(), 1);
    QCOMPARE(posts().front().toVariantList().size(), 2);
    QCOMPARE(posts().front().at(0).toString(), urls(QStringLiteral("a.example.com"), 6).at(4));
}

// Two runners record into one store while a third program holds its lock longer than a statement waits: each
// runner's skip waits for the store instead of pushing again what was accepted, every record arrives, and the
// store is not taken for damaged.
void tst_HeadlessRunner::busyStore_twoRunnersAndALockHolder_nothingLostNothingRenamed()
{
    LocalServer server;
    countUrls(server);
    QTemporaryDir shared;
    const QString store = shared.filePath(QStringLiteral("推送记录.db"));
    Folder a;
    Folder b;
    const QString siteA = QStringLiteral("a.example.com");
    const QString siteB = QStringLiteral("b.example.com");
    a.write(QStringLiteral("接口.txt"), { server.url(QStringLiteral("/urls?site=a.example.com&token=T1|a.txt")) });
    b.write(QStringLiteral("接口.txt"), { server.url(QStringLiteral("/urls?site=b.example.com&token=T2|b.txt")) });
    const auto arguments = [&store](const Folder &folder) {
        return QStringList { QStringLiteral("--once"), QStringLiteral("--skip-pushed"), QStringLiteral("--dir"),
            folder.path(), QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--per-request"),
            QStringLiteral("2"), QStringLiteral("--history"), store };
    };
    // The first walks: four URLs of each site accepted.
    a.write(QStringLiteral("a.txt"), urls(siteA, 4));
    b.write(QStringLiteral("b.txt"), urls(siteB, 4));
    for (const Folder *folder : { &a, &b }) {
        const QStringList lines = finishedWalk(arguments(*folder));
        QVERIFY2(!lines.filter(QStringLiteral(" 已跳过已推送的网址0条")).isEmpty(), qPrintable(lines.join(u'\n')));
    }
    QCOMPARE(server.requestCount(), size_t(4));

    a.write(QStringLiteral("a.txt"), urls(siteA, 10));
    b.write(QStringLiteral("b.txt"), urls(siteB, 10));
    server.clearRequests();
    QProcess holder;
    holder.start(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import sqlite3, sys, time\n"
                           "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)\n"
                           "c.execute('PRAGMA locking_mode=EXCLUSIVE')\n"
                           "c.execute('BEGIN EXCLUSIVE')\n"
                           "c.execute('CREATE TABLE IF NOT EXISTS holder (x)')\n"
                           "print('locked', flush=True)\n"
                           "time.sleep(7)\n"
                           "c.execute('COMMIT')\n"
                           "c.close()\n"),
            store });
    // Deadline: the holder has the lock within 30 s.
    QVERIFY2(holder.waitForReadyRead(30000) && holder.readLine().trimmed() == "locked",
        holder.readAllStandardError().constData());
    QProcess runnerA;
    QProcess runnerB;
    startRunner(runnerA, arguments(a));
    startRunner(runnerB, arguments(b));
    for (QProcess *runner : { &runnerA, &runnerB }) {
        QVERIFY2(runner->waitForFinished(60000), "a runner ends within a minute");
        const QString errors = QString::fromUtf8(runner->readAllStandardError());
        QCOMPARE(runner->exitCode(), 0);
        QVERIFY2(!errors.contains(QStringLiteral("损坏")), qPrintable(errors));
    }
    QVERIFY2(holder.waitForFinished(30000), "the lock holder ends");
    QCOMPARE(holder.exitCode(), 0);

    std::multiset<std::string> expected;
    for (const QString &url : urls(siteA, 10).mid(4) + urls(siteB, 10).mid(4))
        expected.insert(url.toStdString());
    QVERIFY(bodyLines(server.requests()) == expected);
    QVERIFY(QDir(shared.path()).entryList({ QStringLiteral("*损坏*") }).isEmpty());
    HistoryDatabase db(QStringLiteral("check"));
    HistoryLocation location;
    location.filePath = store;
    QVERIFY(db.open(location).isEmpty());
    for (const QString &site : { siteA, siteB }) {
        QCOMPARE(db.acceptedUrls(site).size(), 10);
        QCOMPARE(db.days(site, QDate::currentDate(), 1).at(0).accepted, 10); // eight requests, none lost or twice
    }
}

// A damaged store is moved aside and a fresh one starts; a runner says so on standard error too, also with --once.
void tst_HeadlessRunner::damagedStore_once_toldOnStandardError()
{
    LocalServer server;
    countUrls(server);
    Folder folder;
    folder.write(QStringLiteral("a.txt"), urls(QStringLiteral("a.example.com"), 3));
    folder.write(QStringLiteral("接口.txt"), { server.url(QStringLiteral("/urls?site=a.example.com&token=T1|a.txt")) });
    {
        QFile file(folder.file(QStringLiteral("推送记录.db")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("no database\n").repeated(400));
    }
    QProcess runner;
    startRunner(runner,
        { QStringLiteral("--once"), QStringLiteral("--dir"), folder.path(), QStringLiteral("--interval"),
            QStringLiteral("0") });
    QVERIFY2(runner.waitForFinished(60000), "the runner ends within a minute");
    QCOMPARE(runner.exitCode(), 0);
    const QString errors = QString::fromUtf8(runner.readAllStandardError());
    const QStringList aside = QDir(folder.path()).entryList({ QStringLiteral("推送记录-损坏-*.db") });
    QCOMPARE(aside.size(), 1);
    QVERIFY2(errors.contains(QStringLiteral("已损坏")) && errors.contains(aside.first()), qPrintable(errors));
    const QStringList lines = outputLines(runner);
    QVERIFY2(!lines.filter(QStringLiteral("已损坏")).isEmpty(), qPrintable(lines.join(u'\n')));
    HistoryDatabase db(QStringLiteral("fresh"));
    HistoryLocation location;
    location.filePath = folder.file(QStringLiteral("推送记录.db"));
    db.open(location);
    QCOMPARE(db.acceptedUrls(QStringLiteral("a.example.com")).size(), 3);
}

// The interface file holds the push tokens: one that other users may read is named once in the log, with the fix.
void tst_HeadlessRunner::interfaceFileOthersMayRead_namedOnce()
{
    LocalServer server;
    countUrls(server);
    Folder folder;
    folder.write(QStringLiteral("a.txt"), urls(QStringLiteral("a.example.com"), 3));
    folder.write(QStringLiteral("接口.txt"), { server.url(QStringLiteral("/urls?site=a.example.com&token=T1|a.txt")) });
    const QString interfaceFile = folder.file(QStringLiteral("接口.txt"));
    const QStringList arguments { QStringLiteral("--once"), QStringLiteral("--dir"), folder.path(),
        QStringLiteral("--interval"), QStringLiteral("0") };
    QVERIFY(QFile::setPermissions(interfaceFile,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const QStringList exposed = finishedWalk(arguments);
    QCOMPARE(exposed.filter(QStringLiteral("chmod 600")).size(), 1);
    QVERIFY2(exposed.filter(QStringLiteral("chmod 600")).at(0).contains(QStringLiteral("接口.txt")),
        qPrintable(exposed.join(u'\n')));

    QVERIFY(QFile::setPermissions(interfaceFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QStringList private_ = finishedWalk(arguments);
    QVERIFY2(!private_.isEmpty() && !private_.first().startsWith(QStringLiteral("failed")),
        qPrintable(private_.join(u'\n')));
    QVERIFY2(private_.filter(QStringLiteral("chmod")).isEmpty(), qPrintable(private_.join(u'\n')));
}

QTEST_GUILESS_MAIN(tst_HeadlessRunner)
#include "tst_headlessrunner.moc"
