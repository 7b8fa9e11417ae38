// The IndexNow engine: a reply in, its outcome out; and the batch it makes never passes the protocol's 10,000 URLs.
#include "common/httpclient.h"
#include "push/indexnow.h"
#include "push/indexnowengine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

Q_DECLARE_METATYPE(ReplyKind)
Q_DECLARE_METATYPE(FollowUp)

namespace {
const QString Endpoint = QStringLiteral("https://127.0.0.1:9/indexnow?key=abcd-1234");
const QDateTime Now(QDate(2026, 12, 13), QTime(6, 0), QTimeZone::utc());

QStringList urls(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("https://www.a.com/u%1").arg(i));
    return list;
}

HttpResult answer(int status, const QByteArray &retryAfter)
{
    HttpResult result;
    result.status = status;
    result.retryAfter = retryAfter;
    if (status >= 400 || status < 0)
        result.error = QStringLiteral("Connection refused");
    return result;
}
} // namespace

class TestIndexNowEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void read_data();
    void read();
    void prepare_neverMoreThanTheProtocolAllows();
    void prepare_nothingOfTheSite_noRequest();
};

void TestIndexNowEngine::read_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<ReplyKind>("kind");
    QTest::addColumn<FollowUp>("next");
    QTest::addColumn<QStringList>("log"); // failure lines, then the success line
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<QString>("message");

    const QString code = QStringLiteral(" IndexNow返回错误代码:");
    QTest::newRow("200") << 200 << QByteArray() << ReplyKind::Accepted << FollowUp::NextBatch
                         << QStringList { QStringLiteral(" 本次提交成功3条") } << -1 << QString();
    QTest::newRow("202") << 202 << QByteArray() << ReplyKind::Accepted << FollowUp::NextBatch
                         << QStringList { QStringLiteral(" 本次提交成功3条 密钥验证中") } << -1
                         << QStringLiteral("密钥验证中");
    QTest::newRow("400") << 400 << QByteArray() << ReplyKind::Refused << FollowUp::EndList
                         << QStringList { code + "400",
                                QStringLiteral(" 请求格式错误,搜索引擎无法识别本次提交,停止推送此列表!") }
                         << -1 << QStringLiteral("请求格式错误,搜索引擎无法识别本次提交,停止推送此列表!");
    QTest::newRow("403") << 403 << QByteArray() << ReplyKind::TokenRefused << FollowUp::EndList
                         << QStringList { code + "403",
                                QStringLiteral(" 密钥无效:密钥文件不存在或内容与密钥不符,停止推送此列表!") }
                         << -1 << QStringLiteral("密钥无效:密钥文件不存在或内容与密钥不符,停止推送此列表!");
    QTest::newRow("422") << 422 << QByteArray() << ReplyKind::SiteRefused << FollowUp::EndList
                         << QStringList { code + "422",
                                QStringLiteral(" 网址不属于该站点,或密钥不符合协议要求,停止推送此列表!") }
                         << -1 << QStringLiteral("网址不属于该站点,或密钥不符合协议要求,停止推送此列表!");
    QTest::newRow("413") << 413 << QByteArray() << ReplyKind::OverLimit << FollowUp::Retry
                         << QStringList { code + "413" } << -1 << QStringLiteral("错误代码413");
    QTest::newRow("429 wait 0") << 429 << QByteArray("0") << ReplyKind::TooManyRequests << FollowUp::WaitAndResend
                                << QStringList { code + "429", QStringLiteral(" 请求过于频繁,60秒后重新提交本批网址!") }
                                << 60000 << QStringLiteral("请求过于频繁");
    QTest::newRow("429 none") << 429 << QByteArray() << ReplyKind::TooManyRequests << FollowUp::WaitAndResend
                              << QStringList { code + "429", QStringLiteral(" 请求过于频繁,600秒后重新提交本批网址!") }
                              << 600000 << QStringLiteral("请求过于频繁");
    QTest::newRow("503") << 503 << QByteArray() << ReplyKind::ServerError << FollowUp::Retry
                         << QStringList { code + "503" } << -1 << QStringLiteral("错误代码503");
    QTest::newRow("no answer") << -1 << QByteArray() << ReplyKind::NoAnswer << FollowUp::Retry
                               << QStringList { code + "-1" } << -1 << QStringLiteral("Connection refused");
}

void TestIndexNowEngine::read()
{
    QFETCH(int, status);
    QFETCH(QByteArray, retryAfter);
    QFETCH(ReplyKind, kind);
    IndexNowEngine engine;
    const EngineRequest sent = engine.prepare(Endpoint, urls(3), PushBatch { 0, 3, true });

    const PushOutcome outcome = engine.read(sent, answer(status, retryAfter), Now);

    QTEST(outcome.kind, "kind");
    QTEST(outcome.next, "next");
    QStringList log = outcome.failureLines;
    if (!outcome.successLine.isEmpty())
        log.append(outcome.successLine);
    QTEST(log, "log");
    QTEST(outcome.waitMs, "waitMs");
    QTEST(outcome.message, "message");
    QCOMPARE(outcome.error, kind == ReplyKind::Accepted ? QString() : outcome.message);
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.acceptedUrls, kind == ReplyKind::Accepted ? urls(3) : QStringList());
    QCOMPARE(outcome.accepted, kind == ReplyKind::Accepted ? std::optional<qint64>(3) : std::nullopt);
    QVERIFY(outcome.notes.isEmpty());
    QVERIFY(!outcome.quotaReported);
}

void TestIndexNowEngine::prepare_neverMoreThanTheProtocolAllows()
{
    IndexNowEngine engine;
    QCOMPARE(engine.maxUrlsPerRequest(), IndexNowMaxUrls);
    const QStringList list = urls(30000);
    const EngineRequest sent = engine.prepare(Endpoint, list, PushBatch { 0, 30000, true });
    QCOMPARE(sent.urls.size(), qsizetype(IndexNowMaxUrls));
    const QJsonObject body = QJsonDocument::fromJson(sent.request.body).object();
    QCOMPARE(body.value(QStringLiteral("urlList")).toArray().size(), qsizetype(IndexNowMaxUrls));
    QCOMPARE(sent.request.url, QStringLiteral("https://127.0.0.1:9/indexnow"));
}

void TestIndexNowEngine::prepare_nothingOfTheSite_noRequest()
{
    IndexNowEngine engine;
    const EngineRequest sent
        = engine.prepare(Endpoint, { QString(), QStringLiteral("no url") }, PushBatch { 0, 2, true });
    QVERIFY(sent.nothingToSend);
    const PushOutcome outcome = engine.read(sent, HttpResult(), Now);
    QCOMPARE(outcome.next, FollowUp::NextBatch);
    QCOMPARE(outcome.successLine, QStringLiteral(" 本次提交成功0条"));
    QVERIFY(outcome.nothingSent);
}

QTEST_GUILESS_MAIN(TestIndexNowEngine)
#include "tst_indexnowengine.moc"
