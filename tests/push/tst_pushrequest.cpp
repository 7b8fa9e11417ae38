#include "common/clock.h"
#include "common/httpclient.h"
#include "common/localecodec.h"
#include "push/pushrequest.h"
#include "support/localserver.h"

#include <QTest>

Q_DECLARE_METATYPE(ScriptedReply)

class TestPushRequest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void request_reachesServiceAsWritten_data();
    void request_reachesServiceAsWritten();
    void request_followsRedirect();
    void untrustedCertificate_isRefusedWithReason();
    void failures_reportStatus_data();
    void failures_reportStatus();
    void reply_upToItsLimit_isTaken_data();
    void reply_upToItsLimit_isTaken();
    void replyText_usesDeclaredCharset();
};

void TestPushRequest::initTestCase()
{
    LocalServer::trustTestAuthority();
}

void TestPushRequest::cleanup()
{
    Clock::setTimerScale(1.0);
}

void TestPushRequest::request_reachesServiceAsWritten_data()
{
    QTest::addColumn<bool>("https");
    QTest::addColumn<QString>("target");
    QTest::newRow("http") << false << QStringLiteral("/urls?site=https://www.example.com&token=Ab12cD&type=mip");
    QTest::newRow("https") << true << QStringLiteral("/urls?site=www.example.com&token=Ab12cD");
    QTest::newRow("escapes kept") << false << QStringLiteral("/update?site=www.example.com%2Fa%20b&token=x");
}

void TestPushRequest::request_reachesServiceAsWritten()
{
    QFETCH(bool, https);
    QFETCH(QString, target);
    LocalServer server(https ? LocalServer::Tls::TrustedByTests : LocalServer::Tls::Off);
    server.enqueue(ScriptedReply::json(R"({"remain":98,"success":2})"));
    const QString batch = QStringLiteral("http://www.example.com/a.html\r\nhttp://www.example.com/路径.html");

    const HttpResult result = HttpClient::fetch(makePushRequest(server.url(target), batch));

    QCOMPARE(result.status, 200);
    QVERIFY(!isPushRequestError(result));
    QCOMPARE(pushReplyText(result), QStringLiteral(R"({"remain":98,"success":2})"));
    QCOMPARE(server.requestCount(), size_t(1));
    const RecordedRequest request = server.requests().front();
    QCOMPARE(request.method, std::string("POST"));
    QCOMPARE(request.version, std::string("HTTP/1.1"));
    QCOMPARE(QString::fromStdString(request.target), target);
    QCOMPARE(request.header("host"), "127.0.0.1:" + std::to_string(server.port()));
    QCOMPARE(request.header("user-agent"), std::string("curl/7.12.1"));
    QCOMPARE(request.header("content-type"), std::string("text/plain"));
    const QByteArray body = toLocaleBytes(batch);
    QCOMPARE(QByteArray::fromStdString(request.body), body);
    QCOMPARE(request.header("content-length"), std::to_string(body.size()));
}

void TestPushRequest::request_followsRedirect()
{
    LocalServer server;
    ScriptedReply redirect;
    redirect.status = 307;
    redirect.headers = { { "Location", "/urls?site=moved&token=t" } };
    server.setHandler([redirect](const RecordedRequest &r) {
        return r.target == "/urls?site=s&token=t" ? redirect : ScriptedReply::json(R"({"remain":1,"success":1})");
    });

    const HttpResult result = HttpClient::fetch(
        makePushRequest(server.url(QStringLiteral("/urls?site=s&token=t")), QStringLiteral("http://a/")));

    QCOMPARE(result.status, 200);
    // The batch reaches the new address once, still as a POST with its body. (Qt's client now and then repeats
    // the first request to the redirecting address; that one only ever gets the redirect.)
    std::vector<RecordedRequest> moved;
    for (const RecordedRequest &r : server.requests()) {
        if (r.target == "/urls?site=moved&token=t")
            moved.push_back(r);
    }
    QCOMPARE(moved.size(), size_t(1));
    QCOMPARE(moved.front().method, std::string("POST"));
    QCOMPARE(moved.front().body, std::string("http://a/"));
}

void TestPushRequest::untrustedCertificate_isRefusedWithReason()
{
    LocalServer server(LocalServer::Tls::Untrusted);
    server.setDefault(ScriptedReply::json(R"({"remain":1,"success":1})"));

    const HttpResult result
        = HttpClient::fetch(makePushRequest(server.url(QStringLiteral("/urls?site=s&token=t")), QStringLiteral("x")));

    QVERIFY(isPushRequestError(result));
    QCOMPARE(pushReplyStatus(result), -1);
    QVERIFY(result.certificateRefused);
    QVERIFY(!result.certificateError.isEmpty());
    QCOMPARE(server.requestCount(), size_t(0)); // nothing went out over the refused connection
}

void TestPushRequest::failures_reportStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<ScriptedReply>("stream");
    QTest::addColumn<int>("reported");
    const ScriptedReply none;
    QTest::newRow("401") << 401 << 0 << false << none << 401;
    QTest::newRow("500") << 500 << 0 << false << none << 500;
    QTest::newRow("no answer within the time-out") << 200 << 600 << false << none << -1;
    QTest::newRow("reply broken off") << 200 << 0 << true << none << -1;
    // The replies over the limit are then held open: a client that read on would end in its time-out instead.
    ScriptedReply declared;
    declared.declaredLength = size_t(3) << 30;
    declared.holdMs = 1000;
    QTest::newRow("reply announcing 3 GB") << 200 << 0 << false << declared << -1;
    ScriptedReply chunked;
    chunked.padding = PushReplyMaxBytes;
    chunked.chunked = true;
    chunked.holdMs = 1000;
    QTest::newRow("reply over 1 MB in chunks") << 200 << 0 << false << chunked << -1;
    // A byte every 20 ms never trips the 200 ms time-out, but the whole push may take only 1.2 s.
    ScriptedReply trickle;
    trickle.padding = 200;
    trickle.trickleMs = 20;
    QTest::newRow("reply trickling past the deadline") << 200 << 0 << false << trickle << -1;
}

void TestPushRequest::failures_reportStatus()
{
    QFETCH(int, status);
    QFETCH(int, delayMs);
    QFETCH(bool, truncated);
    QFETCH(ScriptedReply, stream);
    // The 10 s time-out and the 60 s deadline shrink with the timer scale: 200 ms and 1.2 s here.
    Clock::setTimerScale(0.02);
    LocalServer server;
    ScriptedReply reply = ScriptedReply::json(R"({"remain":1,"success":1})", status);
    reply.delayMs = delayMs;
    reply.truncated = truncated;
    reply.padding = stream.padding;
    reply.chunked = stream.chunked;
    reply.trickleMs = stream.trickleMs;
    reply.declaredLength = stream.declaredLength;
    reply.holdMs = stream.holdMs;
    server.setDefault(reply);

    const HttpResult result
        = HttpClient::fetch(makePushRequest(server.url(QStringLiteral("/urls?site=s&token=t")), QStringLiteral("x")));

    QVERIFY(isPushRequestError(result));
    QTEST(pushReplyStatus(result), "reported");
    QCOMPARE(result.tooLarge, stream.holdMs > 0);
    QCOMPARE(result.deadlinePassed, stream.trickleMs > 0);
}

void TestPushRequest::reply_upToItsLimit_isTaken_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::newRow("by its length") << false;
    QTest::newRow("in chunks") << true;
}

void TestPushRequest::reply_upToItsLimit_isTaken()
{
    QFETCH(bool, chunked);
    LocalServer server;
    const std::string json = R"({"remain":1,"success":1})";
    ScriptedReply reply = ScriptedReply::json(json);
    reply.padding = size_t(PushReplyMaxBytes) - json.size();
    reply.chunked = chunked;
    server.setDefault(reply);

    const HttpResult result
        = HttpClient::fetch(makePushRequest(server.url(QStringLiteral("/urls?site=s&token=t")), QStringLiteral("x")));

    QVERIFY2(!isPushRequestError(result), qPrintable(result.error));
    QCOMPARE(result.body.size(), PushReplyMaxBytes);
}

void TestPushRequest::replyText_usesDeclaredCharset()
{
    HttpResult result;
    result.status = 200;
    result.body = QByteArray("{\"msg\":\"caf\xE9\"}");
    result.contentType = "text/plain; charset=ISO-8859-1";
    QCOMPARE(pushReplyText(result), QStringLiteral("{\"msg\":\"café\"}"));
    result.body = QStringLiteral("{\"msg\":\"café\"}").toUtf8();
    result.contentType = "application/json";
    QCOMPARE(pushReplyText(result), QStringLiteral("{\"msg\":\"café\"}"));
}

QTEST_GUILESS_MAIN(TestPushRequest)
#include "tst_pushrequest.moc"
