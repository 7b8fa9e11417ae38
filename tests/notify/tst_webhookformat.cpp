// The robots' message shapes and signatures, checked against known answers and against a local stand-in that reads
// each request as the robot would and recomputes its signature with OpenSSL.
#include "common/clock.h"
#include "notify/notifytest.h"
#include "notify/webhookformat.h"
#include "support/localserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace {
// Sets the program's clock for one test and restores the real one, whatever the test's end.
struct FakeNow {
    explicit FakeNow(QDateTime at)
    {
        Clock::setNow([at]() { return at; });
    }
    ~FakeNow() { Clock::setNow({}); }
    FakeNow(const FakeNow &) = delete;
    FakeNow &operator=(const FakeNow &) = delete;
};

QByteArray opensslHmacBase64(const QByteArray &key, const QByteArray &message)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char *>(message.constData()),
        size_t(message.size()), digest, &length);
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toBase64();
}

// What a robot says about one request: errcode 0 when it would take it, otherwise the reason.
std::string robotVerdict(WebhookFormat format, const QByteArray &secret, qint64 expectedMs, const RecordedRequest &r)
{
    const QUrlQuery query(QUrl(QString::fromStdString("http://h" + r.target)));
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
    if (r.method != "POST" || r.header("content-type").find("application/json") != 0)
        return "not a JSON POST";
    if (query.queryItemValue("access_token") != "tok" && query.queryItemValue("key") != "tok"
        && r.path != "/open-apis/bot/v2/hook/tok")
        return "token lost";
    QString text;
    switch (format) {
    case WebhookFormat::DingTalk:
    case WebhookFormat::WeCom:
        if (body.value("msgtype").toString() != "text")
            return "msgtype";
        text = body.value("text").toObject().value("content").toString();
        break;
    case WebhookFormat::Feishu:
        if (body.value("msg_type").toString() != "text")
            return "msg_type";
        text = body.value("content").toObject().value("text").toString();
        break;
    case WebhookFormat::Json:
        text = body.value("text").toString();
        if (body.value("source").toString() != "Morvello" || body.value("events").toArray().size() != 1
            || body.value("events").toArray().first().toObject().value("event").toString() != "test")
            return "plain shape";
        break;
    }
    if (!text.startsWith(QStringLiteral("【Morvello】通知测试")))
        return "text";
    if (format == WebhookFormat::DingTalk && !secret.isEmpty()) {
        const QString timestamp = query.queryItemValue("timestamp");
        if (timestamp != QString::number(expectedMs))
            return "timestamp";
        // Decoded as a form is, "+" as a space: the robot needs "+" sent as "%2B".
        const QByteArray sign = QByteArray::fromPercentEncoding(
            query.queryItemValue("sign", QUrl::FullyEncoded).toLatin1().replace('+', "%20"));
        if (sign != opensslHmacBase64(secret, timestamp.toLatin1() + '\n' + secret))
            return "sign not match";
    }
    if (format == WebhookFormat::Feishu && !secret.isEmpty()) {
        const QString timestamp = body.value("timestamp").toString();
        if (timestamp != QString::number(expectedMs / 1000))
            return "timestamp";
        if (body.value("sign").toString().toLatin1() != opensslHmacBase64(timestamp.toLatin1() + '\n' + secret, {}))
            return "sign not match";
    }
    if ((format != WebhookFormat::DingTalk && format != WebhookFormat::Feishu) || secret.isEmpty()) {
        if (query.hasQueryItem("sign") || body.contains("sign"))
            return "signed without a secret";
    }
    return {};
}

ScriptedReply robotReply(WebhookFormat format, const std::string &verdict)
{
    if (format == WebhookFormat::Feishu)
        return ScriptedReply::json(verdict.empty() ? R"({"code":0,"msg":"success","data":{}})"
                                                   : R"({"code":19021,"msg":")" + verdict + R"("})");
    if (format == WebhookFormat::Json)
        return verdict.empty() ? ScriptedReply::json("{}") : ScriptedReply::json("{}", 400);
    return ScriptedReply::json(
        verdict.empty() ? R"({"errcode":0,"errmsg":"ok"})" : R"({"errcode":310000,"errmsg":")" + verdict + R"("})");
}
} // namespace

class TestWebhookFormat final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Computed with Python's hmac and with openssl dgst from the robots' documented recipes (their pages give the
    // recipe and sample code, not a fixed timestamp's answer).
    void sign_knownAnswers_data()
    {
        QTest::addColumn<bool>("dingTalk");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<qint64>("timestamp");
        QTest::addColumn<QByteArray>("sign");
        QTest::newRow("DingTalk, the documentation's secret")
            << true << "this is secret" << qint64(1577836800000)
            << QByteArray("fFV9t5lBS7KH4+5B0JjR99ab+AJkXFauQXycgTkS/tc=");
        QTest::newRow("DingTalk, SEC secret") << true << "SEC0123456789abcdef" << qint64(1599360473000)
                                              << QByteArray("aKqBjoyC+NYhkgqBYxW0ACXynJFx9Q2eLA+Q9FLxhBY=");
        QTest::newRow("DingTalk, Chinese secret in UTF-8")
            << true << "密钥" << qint64(1700000000123) << QByteArray("iyce6INBKwv6TKZlfc6cpAfWx/oMPXwTbDvebXKUMLQ=");
        QTest::newRow("Feishu, the documentation's timestamp and secret")
            << false << "你的密钥" << qint64(1599360473) << QByteArray("LGQ8uyis9+PUlaQz4PLURvxr+NWlGF+dpzH2lNT3ISQ=");
        QTest::newRow("Feishu, ASCII secret")
            << false << "abc" << qint64(1700000000) << QByteArray("VIS10b0EBvzzSdFnuk4tznEmK5wHaruvf/WnViv2yR4=");
    }

    void sign_knownAnswers()
    {
        QFETCH(bool, dingTalk);
        QFETCH(QString, secret);
        QFETCH(qint64, timestamp);
        QFETCH(QByteArray, sign);
        QCOMPARE(dingTalk ? dingTalkSign(secret, timestamp) : feishuSign(secret, timestamp), sign);
    }

    void testNotify_eachFormatAgainstStandIn_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("robotSecret"); // what the stand-in checks against
        QTest::addColumn<bool>("delivered");
        const QString ding = "/robot/send?access_token=tok";
        const QString wecom = "/cgi-bin/webhook/send?key=tok";
        const QString feishu = "/open-apis/bot/v2/hook/tok";
        QTest::newRow("plain JSON") << "json"
                                    << "/hook?access_token=tok"
                                    << ""
                                    << "" << true;
        QTest::newRow("DingTalk unsigned") << "钉钉" << ding << ""
                                           << "" << true;
        // At the test's time this secret's signature holds "+", which must go as "%2B".
        QTest::newRow("DingTalk signed") << "钉钉" << ding << "SECabc+/=密0"
                                         << "SECabc+/=密0" << true;
        QTest::newRow("DingTalk wrong secret") << "dingtalk" << ding << "SECwrong"
                                               << "SECright" << false;
        QTest::newRow("WeCom") << "企业微信" << wecom << ""
                               << "" << true;
        QTest::newRow("Feishu unsigned") << "飞书" << feishu << ""
                                         << "" << true;
        QTest::newRow("Feishu signed") << "飞书" << feishu << "s3cr3t你好"
                                       << "s3cr3t你好" << true;
        QTest::newRow("Feishu wrong secret") << "feishu" << feishu << "wrong"
                                             << "right" << false;
    }

    void testNotify_eachFormatAgainstStandIn()
    {
        QFETCH(QString, format);
        QFETCH(QString, path);
        QFETCH(QString, secret);
        QFETCH(QString, robotSecret);
        QFETCH(bool, delivered);
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(1765600000123);
        FakeNow now(at);
        const WebhookFormat kind = *WebhookFormats::fromName(format);
        LocalServer server;
        const QByteArray robotKey = robotSecret.toUtf8();
        server.setHandler([kind, robotKey, at](const RecordedRequest &r) {
            return robotReply(kind, robotVerdict(kind, robotKey, at.toMSecsSinceEpoch(), r));
        });
        Webhook hook;
        hook.name = "群";
        hook.url = server.url(path);
        hook.format = kind;
        hook.secret = secret;
        const QStringList lines = testNotify({ hook });
        QCOMPARE(server.requestCount(), size_t(1));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(delivered ? "通知测试(群): 成功" : "通知测试(群): 失败"),
            qPrintable(lines.first()));
        if (!delivered)
            QVERIFY2(lines.first().contains("sign not match"), qPrintable(lines.first()));
        QVERIFY(!lines.first().contains("tok"));
        QVERIFY(secret.isEmpty() || !lines.first().contains(secret));
    }

    void testNotify_eachWebhookReported_certificateChecked()
    {
        LocalServer trusted(LocalServer::Tls::TrustedByTests);
        LocalServer untrusted(LocalServer::Tls::Untrusted);
        LocalServer failing;
        LocalServer::trustTestAuthority();
        trusted.setDefault(ScriptedReply::json(R"({"errcode":0,"errmsg":"ok"})"));
        untrusted.setDefault(ScriptedReply::json(R"({"errcode":0,"errmsg":"ok"})"));
        failing.setDefault(ScriptedReply::json("{}", 500));
        QList<Webhook> hooks(3);
        hooks[0].name = "a";
        hooks[0].url = trusted.url("/robot/send?access_token=tok1");
        hooks[0].format = WebhookFormat::DingTalk;
        hooks[1].name = "b";
        hooks[1].url = untrusted.url("/robot/send?access_token=tok2");
        hooks[1].format = WebhookFormat::DingTalk;
        hooks[2].name = "c";
        hooks[2].url = failing.url("/hook?token=tok3");
        const QStringList lines = testNotify(hooks);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), "通知测试(a): 成功, HTTP 200");
        QVERIFY2(lines.at(1).startsWith("通知测试(b): 失败, 没有回复: "), qPrintable(lines.at(1)));
        QCOMPARE(untrusted.requestCount(), size_t(0));
        QCOMPARE(lines.at(2), "通知测试(c): 失败, HTTP 500");
        QVERIFY(!lines.join('\n').contains("tok"));
    }

    // A Feishu robot's token is in its path; the HTTP client's own warning about a reply it gave up must not show it.
    void testNotify_oversizedReply_noSecretInAnyMessage()
    {
        LocalServer server;
        ScriptedReply huge = ScriptedReply::json("{}");
        huge.padding = 100000;
        server.setDefault(huge);
        Webhook hook;
        hook.name = "飞书群";
        hook.url = server.url("/open-apis/bot/v2/hook/tok-in-path?key=tok-in-query");
        hook.format = WebhookFormat::Feishu;
        hook.secret = "the-secret";
        static QStringList messages;
        messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { messages.append(text); });
        const QStringList lines = testNotify({ hook });
        qInstallMessageHandler(previous);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith("通知测试(飞书群): 失败, 没有回复: 回复超过 65536 字节的上限"),
            qPrintable(lines.first()));
        QVERIFY2(!messages.isEmpty(), "the client's warning about the reply it gave up");
        for (const QString &text : messages + lines)
            QVERIFY2(!text.contains("tok-in") && !text.contains("the-secret"), qPrintable(text));
    }

    // A summary of many sites is cut at a line to what the robot takes, and says how much was left out.
    void request_longText_cutToRobotLimit_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("maxBytes");
        QTest::newRow("WeCom") << "企业微信" << 2048;
        QTest::newRow("DingTalk") << "钉钉" << 20000;
        QTest::newRow("Feishu") << "飞书" << 20000;
    }

    void request_longText_cutToRobotLimit()
    {
        QFETCH(QString, format);
        QFETCH(int, maxBytes);
        Webhook hook;
        hook.url = "https://robot.example/send";
        hook.format = *WebhookFormats::fromName(format);
        QStringList lines;
        for (int i = 0; i < 2000; ++i)
            lines.append(QStringLiteral("site%1.com 今日推送 100 条").arg(i));
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1765600000);
        const HttpRequest request = webhookRequest(
            hook, { NotifyItem { NotifyEvent::DailySummary, "2026-12-13", lines.join('\n'), now } }, now);
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString text = hook.format == WebhookFormat::Feishu
            ? body.value("content").toObject().value("text").toString()
            : body.value("text").toObject().value("content").toString();
        QVERIFY(text.toUtf8().size() <= maxBytes);
        QVERIFY2(text.contains("site0.com 今日推送 100 条\nsite1.com"), qPrintable(text.left(200)));
        const qsizetype shown = text.count(" 今日推送 ");
        QVERIFY(shown > 10);
        QVERIFY2(text.endsWith(QStringLiteral("……(消息过长, 其余%1行未列出)").arg(2000 - shown + 1)),
            qPrintable(text.right(80)));
        // A plain receiver gets it all.
        hook.format = WebhookFormat::Json;
        const QJsonObject plain = QJsonDocument::fromJson(
            webhookRequest(hook, { NotifyItem { NotifyEvent::DailySummary, "2026-12-13", lines.join('\n'), now } }, now)
                .body)
                                      .object();
        QVERIFY(plain.value("text").toString().contains("site1999.com"));
    }

    void reply_robotCodes_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<bool>("retry");
        QTest::newRow("DingTalk ok") << "钉钉" << 200 << QByteArray(R"({"errcode":0,"errmsg":"ok"})") << true << false;
        QTest::newRow("DingTalk keyword missing")
            << "钉钉" << 200 << QByteArray(R"({"errcode":310000,"errmsg":"keywords not in content"})") << false
            << false;
        QTest::newRow("DingTalk too fast")
            << "钉钉" << 200 << QByteArray(R"({"errcode":130101,"errmsg":"send too fast"})") << false << true;
        QTest::newRow("WeCom too fast") << "企业微信" << 200
                                        << QByteArray(R"({"errcode":45009,"errmsg":"api freq out of limit"})") << false
                                        << true;
        QTest::newRow("Feishu old fields")
            << "飞书" << 200 << QByteArray(R"({"StatusCode":0,"StatusMessage":"success"})") << true << false;
        QTest::newRow("Feishu bad sign") << "飞书" << 200 << QByteArray(R"({"code":19021,"msg":"sign match fail"})")
                                         << false << false;
        QTest::newRow("robot answers no JSON") << "飞书" << 200 << QByteArray("<html>") << false << false;
        QTest::newRow("server error") << "json" << 502 << QByteArray() << false << true;
        QTest::newRow("rate limited") << "json" << 429 << QByteArray() << false << true;
        QTest::newRow("not found") << "json" << 404 << QByteArray() << false << false;
    }

    void reply_robotCodes()
    {
        QFETCH(QString, format);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, delivered);
        QFETCH(bool, retry);
        HttpResult result;
        result.status = status;
        result.body = body;
        const DeliveryResult outcome = readWebhookReply(*WebhookFormats::fromName(format), result);
        QCOMPARE(outcome.delivered, delivered);
        QCOMPARE(outcome.retry, retry);
    }

    void reply_noAnswer_addressLeftOut()
    {
        HttpResult result;
        result.error
            = "Error transferring https://oapi.dingtalk.com/robot/send?access_token=tok&sign=x - server replied:";
        const DeliveryResult outcome = readWebhookReply(WebhookFormat::DingTalk, result);
        QVERIFY(outcome.retry);
        QVERIFY2(!outcome.detail.contains("tok") && outcome.detail.contains("Error transferring"),
            qPrintable(outcome.detail));
    }
};

QTEST_GUILESS_MAIN(TestWebhookFormat)
#include "tst_webhookformat.moc"
