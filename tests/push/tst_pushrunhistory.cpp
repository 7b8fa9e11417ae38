// The push run model with the history beside it, as the headless runner binds it: what a switch skips, what each
// reply records and the service's notes after the run's own log lines.
#include "common/clock.h"
#include "common/programdir.h"
#include "push/pushhistory.h"
#include "push/pushrecorder.h"
#include "push/pushrun.h"
#include "support/localserver.h"

#include <QFile>
#include <QSignalSpy>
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
} // namespace

class TestPushRunHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondRun_sendsNothingNew_andNotesFollowRunLines();
};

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
        PushHistory history(historyLocationFromArguments({}, ProgramDir()));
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
        PushHistory history(historyLocationFromArguments({}, ProgramDir()));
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

QTEST_GUILESS_MAIN(TestPushRunHistory)
#include "tst_pushrunhistory.moc"
