// The push run as a model: a reply and the run's state in, the counters, the log and the next step out.
#include "common/apperror.h"
#include "common/clock.h"
#include "common/httpclient.h"
#include "common/listfile.h"
#include "common/programdir.h"
#include "push/pushrun.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(PushStep)

namespace {
QStringList listOf(int count)
{
    QStringList urls;
    for (int i = 0; i < count; ++i)
        urls.append(QStringLiteral("http://a.example.com/u%1").arg(i));
    return urls;
}

HttpResult answer(int status, const QByteArray &body = QByteArray())
{
    HttpResult result;
    result.status = status;
    result.body = body;
    result.contentType = "application/json";
    if (status >= 400 || status < 0)
        result.error = QStringLiteral("failed");
    return result;
}

// What the run logged while it was alive.
struct Watched {
    explicit Watched(PushRun &run)
    {
        QObject::connect(&run, &PushRun::logged, &run, [this](const QString &m) { log.append(m); });
    }
    QStringList log;
};

const QString Failed = QStringLiteral(" 本次提交失败或错误!");
} // namespace

class TestPushRunModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reply_data();
    void reply();
    void replyForAnEarlierList_countsButMovesNothing();
    void badReplyNumber_throwsAfterCounting();
    void endOfList_data();
    void endOfList();
    void endOfList_withoutSelectorSwitchesFromTheFolder();
    void post_exhaustedListRunsEndOfList();
    void start_dayGateAndStopBox();
    void stopAfterRequest_armsNothingMore();
};

void TestPushRunModel::reply_data()
{
    QTest::addColumn<int>("progress");
    QTest::addColumn<QString>("perRequest");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<PushStep>("step");
    QTest::addColumn<QString>("newProgress");
    QTest::addColumn<QString>("newPerRequest");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QStringList>("log");

    // A list of 25 URLs: last index 24.
    const QString ok10 = QStringLiteral(" 本次提交成功10条 剩余配额为500次");
    QTest::newRow("full batch, next one after the interval")
        << 0 << QStringLiteral("10") << 200 << QByteArray(R"({"remain":500,"success":10})") << PushStep::SendNext
        << QStringLiteral("10") << QStringLiteral("10") << QStringLiteral("10") << QStringList { ok10 };
    QTest::newRow("final batch ends the list")
        << 20 << QStringLiteral("10") << 200 << QByteArray(R"({"remain":500,"success":5})") << PushStep::ListDone
        << QStringLiteral("24") << QStringLiteral("10") << QStringLiteral("5")
        << QStringList { QStringLiteral(" 本次提交成功5条 剩余配额为500次") };
    QTest::newRow("quota below the batch size cuts later batches")
        << 0 << QStringLiteral("10") << 200 << QByteArray(R"({"remain":4,"success":10})") << PushStep::SendNext
        << QStringLiteral("10") << QStringLiteral("4") << QStringLiteral("10")
        << QStringList { QStringLiteral(" 本次提交成功10条 剩余配额为4次") };
    QTest::newRow("spent quota ends the list")
        << 0 << QStringLiteral("10") << 200 << QByteArray(R"({"remain":0,"success":10})") << PushStep::SendNext
        << QStringLiteral("24") << QStringLiteral("0") << QStringLiteral("10")
        << QStringList { QStringLiteral(" 本次提交成功10条 剩余配额为0次") };
    QTest::newRow("members in the order written")
        << 0 << QStringLiteral("10") << 200 << QByteArray(R"({"remain":98,"success":2,"reamin_mip":0,"success_mip":0})")
        << PushStep::SendNext << QStringLiteral("10") << QStringLiteral("10") << QStringLiteral("2")
        << QStringList { QStringLiteral(" 本次提交成功2条 剩余配额为98次") };
    QTest::newRow("500 retries the batch")
        << 10 << QStringLiteral("10") << 500 << QByteArray() << PushStep::PauseAndRetry << QStringLiteral("10")
        << QStringLiteral("10") << QStringLiteral("0")
        << QStringList { QStringLiteral(" 百度返回错误代码:500"), Failed };
    QTest::newRow("no answer retries the batch")
        << 10 << QStringLiteral("10") << -1 << QByteArray() << PushStep::PauseAndRetry << QStringLiteral("10")
        << QStringLiteral("10") << QStringLiteral("0")
        << QStringList { QStringLiteral(" 百度返回错误代码:-1"), Failed };
    QTest::newRow("401 ends the list") << 10 << QStringLiteral("10") << 401 << QByteArray() << PushStep::ListDone
                                       << QStringLiteral("24") << QStringLiteral("10") << QStringLiteral("0")
                                       << QStringList { QStringLiteral(" 百度返回错误代码:401"),
                                              QStringLiteral(" 配额不足,切换下一个列表!"), Failed };
    QTest::newRow("answer without success retries")
        << 10 << QStringLiteral("10") << 200 << QByteArray(R"({"error":1})") << PushStep::PauseAndRetry
        << QStringLiteral("10") << QStringLiteral("10") << QStringLiteral("0") << QStringList { Failed };
    QTest::newRow("batch size typed meanwhile: progress follows what went out")
        << 0 << QStringLiteral("3") << 200 << QByteArray(R"({"remain":500,"success":10})") << PushStep::SendNext
        << QStringLiteral("10") << QStringLiteral("3") << QStringLiteral("10") << QStringList { ok10 };
}

void TestPushRunModel::reply()
{
    QFETCH(int, progress);
    QFETCH(QString, perRequest);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    PushRun run;
    run.setList(listOf(25), QStringLiteral("http://127.0.0.1:9/urls?site=a"));
    run.setProgressText(QString::number(progress));
    const PushBatch sent = choosePushBatch(progress, 24, 10);
    run.setPerRequestText(perRequest); // what the operator typed while the batch was out
    Watched watched(run);

    const PushStep step = run.handleReply(sent, run.listSerial(), answer(status, body));

    QTEST(step, "step");
    QTEST(run.progressText(), "newProgress");
    QTEST(run.perRequestText(), "newPerRequest");
    QTEST(run.acceptedText(), "accepted");
    QTEST(watched.log, "log");
    QCOMPARE(run.sendTimer()->isActive(), step == PushStep::SendNext);
    QCOMPARE(run.pauseTimer()->isActive(), step == PushStep::PauseAndRetry || step == PushStep::ListDone);
    QVERIFY(!run.requestInFlight());
}

void TestPushRunModel::replyForAnEarlierList_countsButMovesNothing()
{
    PushRun run;
    run.setList(listOf(25), QString());
    const quint64 earlier = run.listSerial();
    const PushBatch sent = choosePushBatch(0, 24, 10);
    run.setList(listOf(7), QString()); // the operator switched while the batch was out
    Watched watched(run);

    QCOMPARE(run.handleReply(sent, earlier, answer(200, R"({"remain":0,"success":10})")), PushStep::SendNext);
    QCOMPARE(run.acceptedText(), QStringLiteral("10"));
    QCOMPARE(run.progressText(), QStringLiteral("0"));
    QCOMPARE(run.perRequestText(), QStringLiteral("10"));
    QVERIFY(!run.listDone());

    QCOMPARE(run.handleReply(sent, earlier, answer(400)), PushStep::PauseAndRetry);
    QCOMPARE(watched.log.mid(1), (QStringList { QStringLiteral(" 百度返回错误代码:400"), Failed }));
    QCOMPARE(run.progressText(), QStringLiteral("0"));
    QVERIFY(!run.listDone());
}

void TestPushRunModel::badReplyNumber_throwsAfterCounting()
{
    PushRun run;
    run.setList(listOf(25), QString());
    run.setAcceptedText(QStringLiteral("7"));
    QVERIFY_THROWS_EXCEPTION(AppError,
        run.handleReply(choosePushBatch(0, 24, 10), run.listSerial(), answer(200, R"({"remain":"many","success":3})")));
    QCOMPARE(run.acceptedText(), QStringLiteral("10"));
    QVERIFY(run.idle());
}

void TestPushRunModel::endOfList_data()
{
    QTest::addColumn<bool>("unattended");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<int>("current");
    QTest::addColumn<PushStep>("step");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("daysOn");

    QTest::newRow("attended: finished") << false << false << 1 << PushStep::Finished << -1 << 0;
    QTest::newRow("unattended: next interface") << true << false << 1 << PushStep::NextInterface << 2 << 0;
    QTest::newRow("unattended loop: start over") << true << true << 2 << PushStep::StartOver << 0 << 0;
    QTest::newRow("unattended: wait for the next day") << true << false << 2 << PushStep::WaitForNextDay << 0 << 1;
}

void TestPushRunModel::endOfList()
{
    QFETCH(bool, unattended);
    QFETCH(bool, loop);
    QFETCH(int, current);
    QFETCH(PushStep, step);
    QFETCH(int, daysOn);
    PushRun run;
    // Three interfaces, the table loaded the way the window loads it.
    run.interfaces().load(
        { QStringLiteral("a|a.txt"), QStringLiteral("b|b.txt"), QStringLiteral("c|c.txt") }, [](int) {}, [](int) {});
    run.interfaces().setCurrentIndex(current);
    run.setUnattended(unattended);
    run.setLoop(loop);
    int selected = -1;
    run.setInterfaceSelector([&selected](int slot) { selected = slot; });
    QSignalSpy walked(&run, &PushRun::walkCompleted);
    const QDate today = Clock::today();

    QCOMPARE(run.endOfList(), step);
    QTEST(selected, "selected");
    QCOMPARE(run.resumeDate(), today.addDays(daysOn));
    QCOMPARE(walked.size(), int(selected == 0));
    QCOMPARE(run.pauseTimer()->isActive(), step == PushStep::NextInterface || step == PushStep::StartOver);
    QCOMPARE(run.dayTimer()->isActive(), step == PushStep::WaitForNextDay);
}

void TestPushRunModel::endOfList_withoutSelectorSwitchesFromTheFolder()
{
    // A front end without a drop-down: the run reads the interface file again and switches by itself.
    QTemporaryDir dir;
    setProgramDirForTesting(dir.path());
    writeListFile(dir.filePath(QStringLiteral("接口.txt")),
        { QStringLiteral("http://h/urls?site=a&token=t|a.txt"), QStringLiteral("x|y #todo"),
            QStringLiteral("http://h/urls?site=c&token=t&type=mip|c.txt") });
    writeListFile(dir.filePath(QStringLiteral("a.txt")), listOf(3));
    writeListFile(dir.filePath(QStringLiteral("c.txt")), listOf(5));
    PushRun run;
    Watched watched(run);
    run.setUnattended(true);
    run.loadInterfaceFile();
    run.switchTo(0);
    QCOMPARE(run.perRequestText(), QStringLiteral("2000"));
    run.setProgressText(QStringLiteral("2"));

    // Slot 1 is a placeholder line: nothing switches, and the walk goes on past it.
    QCOMPARE(run.endOfList(), PushStep::NextInterface);
    QCOMPARE(run.interfaces().currentIndex(), 1);
    QCOMPARE(run.progressText(), QStringLiteral("2"));
    QCOMPARE(run.endOfList(), PushStep::NextInterface);
    QCOMPARE(run.interfaces().currentIndex(), 2);
    QCOMPARE(run.endpoint(), QStringLiteral("http://h/urls?site=c&token=t&type=mip"));
    QCOMPARE(run.list().size(), 5);
    QCOMPARE(run.lastIndexText(), QStringLiteral("4"));
    QCOMPARE(run.progressText(), QStringLiteral("0"));
    QCOMPARE(run.perRequestText(), QStringLiteral("10"));
    QCOMPARE(watched.log.mid(watched.log.size() - 2),
        (QStringList { QStringLiteral(" 当前选择的接口序号为:2"), QStringLiteral(" 系统检测到当前接口为MIP接口!") }));
    // A list that cannot be read is reported, and the counters stay.
    QFile::remove(dir.filePath(QStringLiteral("a.txt")));
    QSignalSpy failed(&run, &PushRun::failed);
    QCOMPARE(run.endOfList(), PushStep::WaitForNextDay);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(run.endpoint(), QStringLiteral("http://h/urls?site=c&token=t&type=mip"));
    setProgramDirForTesting(QString());
}

void TestPushRunModel::post_exhaustedListRunsEndOfList()
{
    PushRun run;
    Watched watched(run);
    QSignalSpy finished(&run, &PushRun::finished);
    run.setList(listOf(25), QString());
    run.setProgressText(QStringLiteral("24"));
    run.handleReply(choosePushBatch(20, 24, 10), run.listSerial(), answer(200, R"({"remain":9,"success":5})"));
    run.pauseTimer()->stop();

    QCOMPARE(run.post(), PushStep::Finished);
    QCOMPARE(watched.log.last(), QStringLiteral(" 本次推送完成!"));
    QCOMPARE(finished.size(), 1);
    // An empty list has nothing to send either.
    run.setList({}, QString());
    QCOMPARE(run.lastIndexText(), QStringLiteral("-1"));
    QCOMPARE(run.post(), PushStep::Finished);
}

void TestPushRunModel::start_dayGateAndStopBox()
{
    QDateTime now(QDate(2026, 3, 1), QTime(12, 0));
    Clock::setNow([&now]() { return now; });
    PushRun run;
    Watched watched(run);
    run.setIntervalText(QStringLiteral("2"));

    QCOMPARE(run.start(), PushStep::SendNext);
    QCOMPARE(run.sendTimer()->interval(), Clock::scaled(2000));
    run.sendTimer()->stop();
    run.setStopBox(true);
    QCOMPARE(run.start(), PushStep::None);
    QCOMPARE(watched.log, QStringList { QStringLiteral(" 您已经停止推送,想要恢复请取消停止推送!") });
    run.setStopBox(false);
    now = now.addDays(1);
    QCOMPARE(run.start(), PushStep::None); // another day: silently nothing
    QCOMPARE(watched.log.size(), 1);
    run.stopBoxClicked();
    QCOMPARE(run.start(), PushStep::SendNext);
    run.sendTimer()->stop();
    run.setIntervalText(QStringLiteral("-1"));
    QVERIFY_THROWS_EXCEPTION(AppError, run.start());
    QVERIFY(!run.sendTimer()->isActive());
    Clock::setNow({});
}

void TestPushRunModel::stopAfterRequest_armsNothingMore()
{
    PushRun run;
    run.setList(listOf(25), QString());
    QSignalSpy stopped(&run, &PushRun::stoppedAfterRequest);
    run.start();
    QVERIFY(run.sendTimer()->isActive());

    run.stopAfterRequest();

    QVERIFY(run.idle());
    QVERIFY(stopped.wait(1000));
    QCOMPARE(run.start(), PushStep::None);
    QCOMPARE(run.post(), PushStep::None);
    // A reply still counts, and arms nothing.
    run.handleReply(choosePushBatch(0, 24, 10), run.listSerial(), answer(200, R"({"remain":500,"success":10})"));
    QCOMPARE(run.acceptedText(), QStringLiteral("10"));
    QVERIFY(run.idle());
}

QTEST_GUILESS_MAIN(TestPushRunModel)
#include "tst_pushrun_model.moc"
