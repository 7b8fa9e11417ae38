// IndexNow in the push run model, as a front end without widgets (the headless runner) drives it: no selector, no
// message box, a local server playing the engine and the site.
#include "common/clock.h"
#include "common/programdir.h"
#include "push/pushrun.h"
#include "support/localserver.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <vector>

class TestIndexNowRunModel final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        Clock::setTimerScale(1.0);
        setProgramDirForTesting(QString());
    }

    void headlessWalk_refusedLineReported_batchResentAfter429()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        setProgramDirForTesting(dir.path() + QLatin1Char('/'));
        Clock::setTimerScale(0.001);

        // The engine answers the POSTs in turn; the site serves the key file.
        LocalServer engine;
        std::vector<ScriptedReply> answers { ScriptedReply::text("", 200), ScriptedReply::text("", 429),
            ScriptedReply::text("", 202) };
        answers[1].headers.emplace_back("Retry-After", "3");
        size_t next = 0;
        engine.setHandler([&answers, &next](const RecordedRequest &request) {
            if (request.method == "GET")
                return ScriptedReply::text("abcd-1234");
            return next < answers.size() ? answers[next++] : ScriptedReply::text("", 500);
        });
        const QString keyFile = engine.url(QStringLiteral("/k.txt"));
        const QString good = engine.url(QStringLiteral("/indexnow?key=abcd-1234&keyLocation=")) + keyFile;
        const QString bad = engine.url(QStringLiteral("/indexnow?key=abc"));
        const auto write = [&dir](const QString &name, const QByteArray &bytes) {
            QFile file(dir.filePath(name));
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        QVERIFY(write(QStringLiteral("接口.txt"),
            (bad + QStringLiteral("|a.txt\r\n") + good + QStringLiteral("|a.txt\r\n")).toUtf8()));
        QVERIFY(write(QStringLiteral("a.txt"), "https://www.a.com/1\r\nhttps://www.a.com/2\r\n"));

        PushRun run;
        QStringList log;
        QStringList failures;
        connect(&run, &PushRun::logged, &run, [&log](const QString &m) { log.append(m); });
        connect(&run, &PushRun::failed, &run, [&failures](const QString &m) { failures.append(m); });
        QSignalSpy finished(&run, &PushRun::finished);

        run.loadInterfaceFile();
        QCOMPARE(failures.size(), 1);
        QVERIFY(failures.front().contains(bad));
        run.interfaces().setCurrentIndex(1);
        run.switchTo(1);
        QCOMPARE(run.perRequestText(), QStringLiteral("10000"));
        run.setPerRequest(1);
        run.setIntervalSeconds(1);
        QVERIFY(
            QTest::qWaitFor([&log]() { return !log.filter(QStringLiteral(" IndexNow密钥文件")).isEmpty(); }, 10000));
        QCOMPARE(run.start(), PushStep::SendNext);
        QVERIFY(finished.wait(10000));

        QStringList posts;
        for (const RecordedRequest &r : engine.requests()) {
            if (r.method == "POST")
                posts.append(QString::fromStdString(r.body));
        }
        QCOMPARE(posts.size(), 3);
        QVERIFY(posts.at(0).contains(QStringLiteral("https://www.a.com/1")));
        QCOMPARE(posts.at(1), posts.at(2)); // the batch refused with 429 went again unchanged
        QVERIFY(posts.at(2).contains(QStringLiteral("https://www.a.com/2")));
        QCOMPARE(run.acceptedText(), QStringLiteral("2"));
        QVERIFY(log.contains(QStringLiteral(" 系统检测到当前接口为IndexNow接口!")));
        QVERIFY(log.contains(QStringLiteral(" IndexNow密钥文件验证通过: ") + keyFile));
        QVERIFY(log.contains(QStringLiteral(" 请求过于频繁,60秒后重新提交本批网址!")));
        QVERIFY(log.contains(QStringLiteral(" 本次提交成功1条 密钥验证中")));
        QVERIFY(failures.size() == 1);
    }

    // Whatever batch size is typed, one POST carries at most the protocol's 10,000 URLs, and the next batch starts
    // right after them.
    void batch_neverMoreThanTheProtocolAllows()
    {
        LocalServer engine;
        engine.setDefault(ScriptedReply::text("", 200));
        QStringList list;
        for (int i = 0; i < 25000; ++i)
            list.append(QStringLiteral("https://www.a.com/%1").arg(i));
        PushRun run;
        run.setList(list, engine.url(QStringLiteral("/indexnow?key=abcd-1234")));
        run.setPerRequest(30000);
        QCOMPARE(run.post(), PushStep::RequestSent);
        QVERIFY2(QTest::qWaitFor([&run]() { return !run.requestInFlight(); }, 10000), "the reply");
        const std::vector<RecordedRequest> posts = engine.requests();
        QCOMPARE(posts.size(), size_t(1));
        const QJsonArray sent = QJsonDocument::fromJson(QByteArray::fromStdString(posts.front().body))
                                    .object()
                                    .value(QStringLiteral("urlList"))
                                    .toArray();
        QCOMPARE(sent.size(), qsizetype(10000));
        QCOMPARE(sent.last().toString(), QStringLiteral("https://www.a.com/9999"));
        QCOMPARE(run.progressText(), QStringLiteral("10000"));
        QCOMPARE(run.acceptedText(), QStringLiteral("10000"));
        run.stopAfterRequest();
    }
};

QTEST_GUILESS_MAIN(TestIndexNowRunModel)
#include "tst_indexnowrun_model.moc"
