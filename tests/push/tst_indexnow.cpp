// IndexNow endpoints: recognising them, the key rule, the request body and reading the engines' answers.
#include "push/indexnow.h"
#include "push/interfacetable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>
#include <QUrl>

class TestIndexNow final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void endpoint_byPathInAnyCase_data()
    {
        QTest::addColumn<QString>("apiUrl");
        QTest::addColumn<bool>("indexNow");
        QTest::newRow("api.indexnow.org") << QStringLiteral("https://api.indexnow.org/indexnow?key=abcdefgh") << true;
        QTest::newRow("upper case") << QStringLiteral("https://www.bing.com/IndexNow?key=abcdefgh") << true;
        QTest::newRow("no query") << QStringLiteral("https://yandex.com/indexnow") << true;
        QTest::newRow("baidu") << QStringLiteral("http://data.zz.baidu.com/urls?site=a.com&token=t") << false;
        QTest::newRow("indexnow only in the query")
            << QStringLiteral("http://data.zz.baidu.com/urls?site=a.com/indexnow&token=t") << false;
        QTest::newRow("longer last segment") << QStringLiteral("https://a.com/indexnow2?key=abcdefgh") << false;
    }

    void endpoint_byPathInAnyCase()
    {
        QFETCH(QString, apiUrl);
        QFETCH(bool, indexNow);
        QCOMPARE(isIndexNowEndpoint(apiUrl), indexNow);
        // Selecting one sets 10,000 URLs per request and says so; the Baidu kinds stay as they are.
        const QList<EndpointKind> kinds = recognizeEndpoint(apiUrl);
        QCOMPARE(
            !kinds.isEmpty() && kinds.last().message == QStringLiteral(" 系统检测到当前接口为IndexNow接口!"), indexNow);
        if (indexNow)
            QCOMPARE(kinds.last().perRequest, QStringLiteral("10000"));
    }

    void key_protocolRule_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("valid");
        QTest::newRow("8") << QStringLiteral("abcd-123") << true;
        QTest::newRow("7") << QStringLiteral("abcd-12") << false;
        QTest::newRow("128") << QString(128, u'Z') << true;
        QTest::newRow("129") << QString(129, u'Z') << false;
        QTest::newRow("underscore") << QStringLiteral("abcd_1234") << false;
        QTest::newRow("non-ASCII letter") << QStringLiteral("abcdéfgh") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void key_protocolRule()
    {
        QFETCH(QString, key);
        QFETCH(bool, valid);
        QCOMPARE(isValidIndexNowKey(key), valid);
    }

    void load_badKeyLineRefusedOthersLoaded()
    {
        InterfaceTable table;
        QList<int> items;
        QList<std::pair<int, QString>> refused;
        table.load(
            { QStringLiteral("https://api.indexnow.org/indexnow?key=abcd1234|a.txt"),
                QStringLiteral("https://api.indexnow.org/indexnow?key=short|b.txt"),
                QStringLiteral("https://www.bing.com/indexnow|c.txt"),
                QStringLiteral("https://www.bing.com/indexnow?key=abcd1234&keyLocation=file:///etc/passwd|d.txt"),
                QStringLiteral("http://data.zz.baidu.com/urls?site=a.com&token=t|e.txt") },
            [](int) { QFAIL("no placeholder here"); }, [&](int slot) { items.append(slot); },
            [&](int slot, const QString &why) {
                refused.append({ slot, why });
            });
        QCOMPARE(items, (QList<int> { 0, 4 }));
        QCOMPARE(refused.size(), 3);
        QCOMPARE(refused.at(0).first, 1);
        QVERIFY(refused.at(0).second.contains(QStringLiteral("8到128位")));
        QVERIFY(refused.at(0).second.contains(QStringLiteral("key=short")));
        QCOMPARE(refused.at(1).first, 2);
        QCOMPARE(refused.at(2).first, 3);
        QVERIFY(refused.at(2).second.contains(QStringLiteral("keyLocation")));
        QCOMPARE(table.lastIndex(), 4);
        QVERIFY(table.entry(1).apiUrl.isEmpty());
    }

    void body_hostOfFirstUrl_otherHostsLeftOut_data()
    {
        QTest::addColumn<QString>("apiUrl");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("otherHost");
        QTest::newRow("with key location")
            << QStringLiteral("https://api.indexnow.org/indexnow?key=abcd1234&keyLocation=https://www.a.com/k.txt")
            << QStringList { QStringLiteral("https://www.a.com/1"), QStringLiteral("https://b.com/x"), QString(),
                   QStringLiteral("http://WWW.A.COM/2?q=\"1\"") }
            << QByteArray("{\"host\":\"www.a.com\",\"key\":\"abcd1234\",\"keyLocation\":\"https://www.a.com/k.txt\","
                          "\"urlList\":[\"https://www.a.com/1\",\"http://WWW.A.COM/2?q=\\\"1\\\"\"]}")
            << 1;
        QTest::newRow("no key location")
            << QStringLiteral("https://yandex.com/indexnow?key=abcd1234")
            << QStringList { QStringLiteral("not a url"), QStringLiteral("https://m.a.com/1") }
            << QByteArray("{\"host\":\"m.a.com\",\"key\":\"abcd1234\",\"urlList\":[\"https://m.a.com/1\"]}") << 1;
    }

    void body_hostOfFirstUrl_otherHostsLeftOut()
    {
        QFETCH(QString, apiUrl);
        QFETCH(QStringList, urls);
        QFETCH(QByteArray, body);
        QFETCH(int, otherHost);
        const IndexNowEndpoint endpoint = parseIndexNowEndpoint(apiUrl);
        const IndexNowBatch batch = buildIndexNowBatch(endpoint, urls);
        // Compared as JSON values: member order is the serializer's business.
        QCOMPARE(QJsonDocument::fromJson(batch.body), QJsonDocument::fromJson(body));
        QCOMPARE(batch.otherHost, otherHost);
        QCOMPARE(
            batch.sent, int(QJsonDocument::fromJson(body).object().value(QStringLiteral("urlList")).toArray().size()));
        const HttpRequest request = makeIndexNowRequest(endpoint, batch.body);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.url, QUrl(apiUrl).adjusted(QUrl::RemoveQuery).toString());
        QCOMPARE(request.headers.size(), 1);
        QCOMPARE(request.headers.front().second, QByteArray("application/json; charset=utf-8"));
    }

    void reply_byStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("brokeOff");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("retryMs");
        using K = IndexNowReply::Kind;
        QTest::newRow("200") << 200 << false << QByteArray() << int(K::Accepted) << 0;
        QTest::newRow("202") << 202 << false << QByteArray() << int(K::Accepted) << 0;
        QTest::newRow("200 broken off") << 200 << true << QByteArray() << int(K::Failed) << 0;
        QTest::newRow("400") << 400 << true << QByteArray() << int(K::Refused) << 0;
        QTest::newRow("403") << 403 << true << QByteArray() << int(K::Refused) << 0;
        QTest::newRow("422") << 422 << true << QByteArray() << int(K::Refused) << 0;
        QTest::newRow("429 seconds") << 429 << true << QByteArray(" 120 ") << int(K::TooMany) << 120000;
        QTest::newRow("429 past an hour") << 429 << true << QByteArray("86400") << int(K::TooMany) << 3600000;
        QTest::newRow("429 date") << 429 << true << QByteArray("Sun, 13 Dec 2026 06:02:30 GMT") << int(K::TooMany)
                                  << 150000;
        QTest::newRow("429 none") << 429 << true << QByteArray() << int(K::TooMany) << 600000;
        QTest::newRow("429 unreadable") << 429 << true << QByteArray("soon") << int(K::TooMany) << 600000;
        QTest::newRow("401") << 401 << true << QByteArray() << int(K::Failed) << 0;
        QTest::newRow("500") << 500 << true << QByteArray() << int(K::Failed) << 0;
        QTest::newRow("no answer") << -1 << true << QByteArray() << int(K::Failed) << 0;
    }

    void reply_byStatus()
    {
        QFETCH(int, status);
        QFETCH(bool, brokeOff);
        QFETCH(QByteArray, retryAfter);
        QFETCH(int, kind);
        QFETCH(int, retryMs);
        HttpResult result;
        result.status = status;
        result.retryAfter = retryAfter;
        if (brokeOff)
            result.error = QStringLiteral("error");
        const QDateTime now(QDate(2026, 12, 13), QTime(6, 0), QTimeZone::utc());
        const IndexNowReply reply = readIndexNowReply(result, now);
        QCOMPARE(int(reply.kind), kind);
        QCOMPARE(reply.retryMs, retryMs);
        QCOMPARE(reply.keyPending, status == 202);
        QCOMPARE(reply.meaning.isEmpty(), kind != int(IndexNowReply::Kind::Refused));
        QCOMPARE(reply.status, status == 200 && brokeOff ? -1 : status);
    }

    void keyFileUrl_locationOrHostAndKey()
    {
        const QString first = QStringLiteral("https://www.a.com/page/1");
        QCOMPARE(indexNowKeyFileUrl(
                     parseIndexNowEndpoint(QStringLiteral(
                         "https://api.indexnow.org/indexnow?key=abcd1234&keyLocation=https://www.a.com/k.txt")),
                     first),
            QStringLiteral("https://www.a.com/k.txt"));
        QCOMPARE(indexNowKeyFileUrl(
                     parseIndexNowEndpoint(QStringLiteral("https://api.indexnow.org/indexnow?key=abcd1234")), first),
            QStringLiteral("https://www.a.com/abcd1234.txt"));
        QVERIFY(indexNowKeyFileUrl(
            parseIndexNowEndpoint(QStringLiteral("https://api.indexnow.org/indexnow?key=abcd1234")), QString())
                    .isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestIndexNow)
#include "tst_indexnow.moc"
