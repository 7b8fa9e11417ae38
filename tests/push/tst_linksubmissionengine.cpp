// The link-submission engine: a reply in, its outcome out (the counts, the log lines, the class and what follows).
#include "common/httpclient.h"
#include "push/linksubmissionengine.h"

#include <QTest>
#include <QTimeZone>

Q_DECLARE_METATYPE(ReplyKind)
Q_DECLARE_METATYPE(FollowUp)

namespace {
const QString Endpoint = QStringLiteral("http://127.0.0.1:9/urls?site=www.a.com&token=Tk9x");
const QStringList List { QStringLiteral("http://www.a.com/1"), QString(), QStringLiteral("http://www.a.com/2") };
const QDateTime Now(QDate(2026, 12, 13), QTime(6, 0), QTimeZone::utc());

HttpResult answer(int status, const QByteArray &body, const QByteArray &retryAfter)
{
    HttpResult result;
    result.status = status;
    result.body = body;
    result.contentType = "application/json";
    result.retryAfter = retryAfter;
    if (status >= 400 || status < 0)
        result.error = QStringLiteral("Connection refused");
    return result;
}
} // namespace

class TestLinkSubmissionEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void read_data();
    void read();
    void prepare_carriesTheBatchAsText();
};

void TestLinkSubmissionEngine::read_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<ReplyKind>("kind");
    QTest::addColumn<FollowUp>("next");
    QTest::addColumn<QString>("accepted"); // as written
    QTest::addColumn<QString>("remain");
    QTest::addColumn<QStringList>("log"); // failure, end-of-list and success lines, then why it is unreadable
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<QString>("error");

    const QStringList none;
    const QString code = QStringLiteral(" 百度返回错误代码:");
    const QString quota = QStringLiteral(" 配额不足,切换下一个列表!");
    QTest::newRow("accepted") << 200 << QByteArray(R"({"remain":98,"success":2})") << QByteArray()
                              << ReplyKind::Accepted << FollowUp::NextBatch << "2"
                              << "98" << QStringList { QStringLiteral(" 本次提交成功2条 剩余配额为98次") } << none << -1
                              << QString();
    QTest::newRow("quota spent") << 200 << QByteArray(R"({"remain":0,"success":2})") << QByteArray()
                                 << ReplyKind::QuotaSpent << FollowUp::NextBatch << "2"
                                 << "0" << QStringList { QStringLiteral(" 本次提交成功2条 剩余配额为0次") } << none
                                 << -1 << QString();
    QTest::newRow("success member first, read by name")
        << 200 << QByteArray(R"({"success":2,"remain":98})") << QByteArray() << ReplyKind::Accepted
        << FollowUp::NextBatch << "2"
        << "98" << QStringList { QStringLiteral(" 本次提交成功2条 剩余配额为98次") } << none << -1 << QString();
    QTest::newRow("reamin_ keys after the first two")
        << 200 << QByteArray(R"({"remain":98,"success":2,"reamin_mip":0,"success_mip":0})") << QByteArray()
        << ReplyKind::Accepted << FollowUp::NextBatch << "2"
        << "98" << QStringList { QStringLiteral(" 本次提交成功2条 剩余配额为98次") } << none << -1 << QString();
    QTest::newRow("foreign and invalid URLs noted")
        << 200 << QByteArray(R"({"remain":98,"success":1,"not_same_site":["http://b.com/x\r\n1"]})") << QByteArray()
        << ReplyKind::Accepted << FollowUp::NextBatch << "1"
        << "98" << QStringList { QStringLiteral(" 本次提交成功1条 剩余配额为98次") }
        << QStringList { QStringLiteral(" 非本站网址1条,不合法网址0条") } << -1 << QString();
    QTest::newRow("success alone: unreadable, skipped")
        << 200 << QByteArray(R"({"success":1})") << QByteArray() << ReplyKind::Unreadable << FollowUp::SkipBatch << ""
        << "" << QStringList { QStringLiteral("推送返回的内容里没有剩余配额和成功条数: {\"success\":1}") } << none << -1
        << QString();
    QTest::newRow("count no number: unreadable, skipped")
        << 200 << QByteArray(R"({"remain":"many","success":3})") << QByteArray() << ReplyKind::Unreadable
        << FollowUp::SkipBatch << "3"
        << "many"
        << QStringList { QStringLiteral(" 本次提交成功3条 剩余配额为many次"),
               QStringLiteral("'many' is not a valid integer value") }
        << none << -1 << QString();
    QTest::newRow("unreadable text escaped")
        << 200 << QByteArray("{\"success\":1}\r\n2026-12-13 06:00:00 forged") << QByteArray() << ReplyKind::Unreadable
        << FollowUp::SkipBatch << ""
        << ""
        << QStringList { QStringLiteral(
               "推送返回的内容里没有剩余配额和成功条数: {\"success\":1}\\r\\n2026-12-13 06:00:00 forged") }
        << none << -1 << QString();
    QTest::newRow("no success in the reply")
        << 200 << QByteArray(R"({"error":1})") << QByteArray() << ReplyKind::Failed << FollowUp::Retry << ""
        << "" << none << none << -1 << QStringLiteral("推送失败");
    QTest::newRow("400 over quota") << 400 << QByteArray(R"({"error":400,"message":"over quota"})") << QByteArray()
                                    << ReplyKind::QuotaSpent << FollowUp::EndList << ""
                                    << "" << QStringList { code + "400", quota }
                                    << QStringList { QStringLiteral(" 百度返回信息:over quota") } << -1
                                    << QStringLiteral("over quota");
    QTest::newRow("401 token") << 401 << QByteArray(R"({"error":401,"message":"token is not valid"})") << QByteArray()
                               << ReplyKind::TokenRefused << FollowUp::EndList << ""
                               << "" << QStringList { code + "401", quota }
                               << QStringList { QStringLiteral(" 百度返回信息:token is not valid") } << -1
                               << QStringLiteral("token is not valid");
    QTest::newRow("400 site") << 400 << QByteArray(R"({"error":400,"message":"site init fail"})") << QByteArray()
                              << ReplyKind::SiteRefused << FollowUp::EndList << ""
                              << "" << QStringList { code + "400", quota }
                              << QStringList { QStringLiteral(" 百度返回信息:site init fail") } << -1
                              << QStringLiteral("site init fail");
    QTest::newRow("400 over the limit") << 400
                                        << QByteArray(R"({"error":400,"message":"only 2000 urls are allowed once"})")
                                        << QByteArray() << ReplyKind::OverLimit << FollowUp::EndList << ""
                                        << "" << QStringList { code + "400", quota }
                                        << QStringList { QStringLiteral(
                                               " 百度返回信息:only 2000 urls are allowed once") }
                                        << -1 << QStringLiteral("only 2000 urls are allowed once");
    QTest::newRow("message escaped") << 404 << QByteArray("{\"message\":\"gone\\r\\n2026-12-13 forged\"}")
                                     << QByteArray() << ReplyKind::Refused << FollowUp::Retry << ""
                                     << "" << QStringList { code + "404" }
                                     << QStringList { QStringLiteral(" 百度返回信息:gone\\r\\n2026-12-13 forged") }
                                     << -1 << QStringLiteral("gone\\r\\n2026-12-13 forged");
    QTest::newRow("500") << 500 << QByteArray("<html>oops</html>") << QByteArray() << ReplyKind::ServerError
                         << FollowUp::Retry << ""
                         << "" << QStringList { code + "500" } << none << -1 << QStringLiteral("错误代码500");
    QTest::newRow("no status line") << -1 << QByteArray() << QByteArray() << ReplyKind::NoAnswer << FollowUp::Retry
                                    << ""
                                    << "" << QStringList { code + "-1" } << none << -1
                                    << QStringLiteral("Connection refused");
    const auto tooMany = [&code](int seconds) {
        return QStringList { code + "429", QStringLiteral(" 请求过于频繁,%1秒后重新提交本批网址!").arg(seconds) };
    };
    QTest::newRow("429 wait 0") << 429 << QByteArray() << QByteArray("0") << ReplyKind::TooManyRequests
                                << FollowUp::WaitAndResend << ""
                                << "" << tooMany(60) << none << 60000 << QStringLiteral("错误代码429");
    QTest::newRow("429 date gone by") << 429 << QByteArray() << QByteArray("Sun, 13 Dec 2026 05:00:00 GMT")
                                      << ReplyKind::TooManyRequests << FollowUp::WaitAndResend << ""
                                      << "" << tooMany(60) << none << 60000 << QStringLiteral("错误代码429");
    QTest::newRow("429 date ahead") << 429 << QByteArray() << QByteArray("Sun, 13 Dec 2026 06:05:00 GMT")
                                    << ReplyKind::TooManyRequests << FollowUp::WaitAndResend << ""
                                    << "" << tooMany(300) << none << 300000 << QStringLiteral("错误代码429");
    QTest::newRow("429 huge") << 429 << QByteArray() << QByteArray("99999999") << ReplyKind::TooManyRequests
                              << FollowUp::WaitAndResend << ""
                              << "" << tooMany(3600) << none << 3600000 << QStringLiteral("错误代码429");
    QTest::newRow("429 none") << 429 << QByteArray() << QByteArray() << ReplyKind::TooManyRequests
                              << FollowUp::WaitAndResend << ""
                              << "" << tooMany(600) << none << 600000 << QStringLiteral("错误代码429");
}

void TestLinkSubmissionEngine::read()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, retryAfter);
    LinkSubmissionEngine engine;
    const EngineRequest sent = engine.prepare(Endpoint, List, PushBatch { 0, 3, true });

    const PushOutcome outcome = engine.read(sent, answer(status, body, retryAfter), Now);

    QTEST(outcome.kind, "kind");
    QTEST(outcome.next, "next");
    QTEST(outcome.acceptedText, "accepted");
    QTEST(outcome.remainText, "remain");
    QStringList log = outcome.failureLines + outcome.endListLines;
    if (!outcome.successLine.isEmpty())
        log.append(outcome.successLine);
    if (!outcome.unreadable.isEmpty())
        log.append(outcome.unreadable);
    QTEST(log, "log");
    QTEST(outcome.notes, "notes");
    QTEST(outcome.waitMs, "waitMs");
    QTEST(outcome.error, "error");
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.urlsSent, 2);
    QCOMPARE(outcome.site, QStringLiteral("www.a.com"));
    // Nothing a service sends reaches the log or a file with a line break of its own.
    for (const QString &line : log + outcome.notes + outcome.refusedUrls)
        QVERIFY2(!line.contains(u'\n') && !line.contains(u'\r'), qPrintable(line));
    // Only a whole count of what went in names the URLs taken.
    QCOMPARE(outcome.acceptedUrls.isEmpty(), !(outcome.accepted && *outcome.accepted >= 2));
}

void TestLinkSubmissionEngine::prepare_carriesTheBatchAsText()
{
    LinkSubmissionEngine engine;
    const EngineRequest sent = engine.prepare(Endpoint, List, PushBatch { 0, 3, true });
    QCOMPARE(sent.request.url, Endpoint);
    QCOMPARE(sent.request.body, QByteArray("http://www.a.com/1\r\n\r\nhttp://www.a.com/2"));
    QCOMPARE(sent.urls, (QStringList { List.at(0), List.at(2) }));
    QVERIFY(!sent.nothingToSend);
    QCOMPARE(&PushEngine::forEndpoint(Endpoint) == &PushEngine::forEndpoint(QStringLiteral("https://x/indexnow?key=k")),
        false);
}

QTEST_GUILESS_MAIN(TestLinkSubmissionEngine)
#include "tst_linksubmissionengine.moc"
