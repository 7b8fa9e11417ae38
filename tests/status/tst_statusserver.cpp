// The status server against a real HTTP client on 127.0.0.1: the API and metrics as data, the token rule, what
// it does with bad input, and the page with its chart script.
#include "push/historylocation.h"
#include "push/pushhistory.h"
#include "status/runnerstatus.h"
#include "status/statusmetrics.h"
#include "status/statusserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <httplib.h>
#include <set>

namespace {
const QString Token = QStringLiteral("SeCrEtPuShToKeN42");
const QByteArray Secret = "s3cret-status-token-0123456789abcdefXYZ";

QString api(const QString &site, const QString &type = {})
{
    QString url = QStringLiteral("http://data.zz.baidu.com/urls?site=%1&token=%2").arg(site, Token);
    if (!type.isEmpty())
        url += QStringLiteral("&type=") + type;
    return url;
}

// A runner's state: two interfaces of one site (default and MIP), one of another, an IndexNow endpoint.
RunnerStatus sampleStatus()
{
    RunnerStatus status;
    status.started = QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);
    status.current = 1;
    InterfaceStatus a = InterfaceStatus::forEndpoint(api(QStringLiteral("https://www.a.com")), {}, "baidu");
    a.listSize = 100;
    a.done = 40;
    a.acceptedToday = 40;
    a.acceptedTotal = 900;
    a.quotaRemaining = 60;
    a.lastStatus = 200;
    a.next = QStringLiteral("推送下一批");
    a.nextAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0, 3), Qt::UTC);
    a.lastSuccessAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    a.requests = { { QStringLiteral("200"), 2 } };
    a.urlsSent = 40;
    a.urlsAccepted = 40;
    InterfaceStatus mip = InterfaceStatus::forEndpoint(api(QStringLiteral("https://www.a.com"), "mip"), {}, "baidu");
    mip.listSize = 10;
    mip.done = 10;
    mip.acceptedTotal = 5;
    mip.quotaRemaining = 55;
    mip.lastStatus = 200;
    mip.lastSuccessAt = QDateTime(QDate(2026, 12, 1), QTime(9, 1), Qt::UTC);
    mip.requests = { { QStringLiteral("200"), 1 }, { QStringLiteral("error"), 1 } };
    mip.urlsSent = 10;
    mip.urlsAccepted = 10;
    InterfaceStatus b = InterfaceStatus::forEndpoint(api(QStringLiteral("https://b.com")), {}, "baidu");
    b.listSize = 5;
    b.lastStatus = 401;
    b.lastMessage = QStringLiteral("token is not valid");
    b.lastError = QStringLiteral("接口 ") + api(QStringLiteral("https://b.com")) + QStringLiteral(" 的 token 无效");
    b.lastErrorAt = QDateTime(QDate(2026, 12, 1), QTime(9, 2), Qt::UTC);
    b.requests = { { QStringLiteral("401"), 1 } };
    b.urlsSent = 5;
    InterfaceStatus c = InterfaceStatus::forEndpoint(QStringLiteral("https://api.indexnow.org/indexnow?key=abcdef12"),
        QStringLiteral("https://www.c.com/x"), "indexnow");
    c.listSize = 3;
    c.requests = { { QStringLiteral("202"), 1 } };
    c.urlsSent = 3;
    c.urlsAccepted = 3;
    c.lastSuccessAt = QDateTime(QDate(2026, 12, 1), QTime(9, 3), Qt::UTC);
    status.interfaces = { a, mip, b, c };
    return status;
}

struct Reply {
    int status = 0; // 0: no answer
    QByteArray body;
    httplib::Headers headers;
    QByteArray header(const char *name) const
    {
        const auto found = headers.find(name);
        return found == headers.end() ? QByteArray() : QByteArray::fromStdString(found->second);
    }
};

Reply get(int port, const std::string &path, const httplib::Headers &headers = {}, const char *method = "GET",
    const std::string &body = {})
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(10);
    client.set_read_timeout(10);
    httplib::Request request;
    request.method = method;
    request.path = path;
    request.headers = headers;
    request.body = body;
    if (!body.empty())
        request.set_header("Content-Type", "text/plain");
    const httplib::Result result = client.send(request);
    if (!result)
        return {};
    return { result->status, QByteArray::fromStdString(result->body), result->headers };
}

QJsonObject json(const Reply &reply)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning("not a JSON object: %s", reply.body.left(200).constData());
    return document.object();
}

// A strict reader of the Prometheus text exposition format (0.0.4): every sample belongs to the family its HELP and
// TYPE lines announced just before; names, labels, escapes and values are as the format allows; a counter's samples
// end in _total and are not negative; no series appears twice. Gives the samples ("name{a="x",b="y"}" with labels
// sorted) or the first fault in error.
QMap<QString, double> readExposition(const QByteArray &text, QString *error)
{
    QMap<QString, double> samples;
    const auto fail = [&](int line, const QString &why) {
        *error = QStringLiteral("line %1: %2").arg(line).arg(why);
        return QMap<QString, double>();
    };
    if (!text.endsWith('\n'))
        return fail(0, QStringLiteral("no line end at the end"));
    static const QRegularExpression metricName(QStringLiteral("^[a-zA-Z_:][a-zA-Z0-9_:]*$"));
    static const QRegularExpression labelName(QStringLiteral("^[a-zA-Z_][a-zA-Z0-9_]*$"));
    static const QRegularExpression helpLine(QStringLiteral("^# HELP ([^ ]+) (.+)$"));
    static const QRegularExpression typeLine(
        QStringLiteral("^# TYPE ([^ ]+) (counter|gauge|histogram|summary|untyped)$"));
    QString family;
    QString familyType;
    std::set<QString> seenFamilies;
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    for (int n = 1; n <= lines.size(); ++n) {
        const QString line = QString::fromUtf8(lines.at(n - 1));
        if (line.startsWith(QLatin1Char('#'))) {
            const auto help = helpLine.match(line);
            const auto type = typeLine.match(line);
            if (help.hasMatch()) {
                if (!metricName.match(help.captured(1)).hasMatch() || seenFamilies.count(help.captured(1)))
                    return fail(n, QStringLiteral("bad or repeated family"));
                family = help.captured(1);
                familyType.clear();
                seenFamilies.insert(family);
            } else if (type.hasMatch()) {
                if (type.captured(1) != family || !familyType.isEmpty())
                    return fail(n, QStringLiteral("TYPE not right after its HELP"));
                familyType = type.captured(2);
            } else {
                return fail(n, QStringLiteral("comment that is neither HELP nor TYPE"));
            }
            continue;
        }
        const qsizetype nameEnd = line.indexOf(QRegularExpression(QStringLiteral("[{ ]")));
        if (nameEnd <= 0)
            return fail(n, QStringLiteral("no sample"));
        const QString name = line.left(nameEnd);
        if (!metricName.match(name).hasMatch() || name != family || familyType.isEmpty())
            return fail(n, QStringLiteral("sample %1 outside its family %2").arg(name, family));
        QStringList labels;
        qsizetype at = nameEnd;
        if (line.at(at) == QLatin1Char('{')) {
            ++at;
            std::set<QString> names;
            while (at < line.size() && line.at(at) != QLatin1Char('}')) {
                const qsizetype equals = line.indexOf(QLatin1Char('='), at);
                if (equals < 0 || equals + 1 >= line.size() || line.at(equals + 1) != QLatin1Char('"'))
                    return fail(n, QStringLiteral("label without a quoted value"));
                const QString label = line.mid(at, equals - at);
                if (!labelName.match(label).hasMatch() || label.startsWith(QLatin1String("__"))
                    || !names.insert(label).second)
                    return fail(n, QStringLiteral("bad label name %1").arg(label));
                QString value;
                qsizetype i = equals + 2;
                for (; i < line.size() && line.at(i) != QLatin1Char('"'); ++i) {
                    if (line.at(i) == QLatin1Char('\\')) {
                        if (++i >= line.size() || !QStringLiteral("\\\"n").contains(line.at(i)))
                            return fail(n, QStringLiteral("bad escape"));
                    }
                    value += line.at(i);
                }
                if (i >= line.size())
                    return fail(n, QStringLiteral("unterminated label value"));
                labels.append(label + QStringLiteral("=\"") + value + QLatin1Char('"'));
                at = i + 1;
                if (at < line.size() && line.at(at) == QLatin1Char(','))
                    ++at;
            }
            if (at >= line.size())
                return fail(n, QStringLiteral("unterminated labels"));
            ++at;
        }
        if (at >= line.size() || line.at(at) != QLatin1Char(' '))
            return fail(n, QStringLiteral("no space before the value"));
        const QStringList rest = line.mid(at + 1).split(QLatin1Char(' '));
        bool ok = false;
        const double value = rest.first().toDouble(&ok);
        if (!ok || rest.size() > 2 || (rest.size() == 2 && (rest.at(1).toLongLong(&ok), !ok)))
            return fail(n, QStringLiteral("bad value or timestamp"));
        if (familyType == QLatin1String("counter") && (!name.endsWith(QLatin1String("_total")) || value < 0))
            return fail(n, QStringLiteral("counter not named _total or negative"));
        labels.sort();
        const QString key = name + QLatin1Char('{') + labels.join(QLatin1Char(',')) + QLatin1Char('}');
        if (samples.contains(key))
            return fail(n, QStringLiteral("series twice: %1").arg(key));
        samples.insert(key, value);
    }
    return samples;
}

class Fixture {
public:
    Fixture()
        : history(location())
        , server(board)
    {
    }
    HistoryLocation location()
    {
        HistoryLocation where;
        where.filePath = dir.filePath(QStringLiteral("history.db"));
        return where;
    }

    QTemporaryDir dir;
    PushHistory history;
    StatusBoard board;
    StatusServer server;
};
} // namespace

class tst_StatusServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void statusApi();
    void sitesPaged_data();
    void sitesPaged();
    void siteDays();
    void logSince();
    void metrics();
    void exposition_data();
    void exposition();
    void noTokenAnywhere();
    void page();
    void readOnly_data();
    void readOnly();
    void badInput_data();
    void badInput();
    void slowClientsDropped();
    void publishWhileServing();
    void tokenRule_data();
    void tokenRule();

private:
    int startLoopback();
    std::unique_ptr<Fixture> m_fixture;
};

void tst_StatusServer::init()
{
    m_fixture = std::make_unique<Fixture>();
    QVERIFY(m_fixture->dir.isValid());
    m_fixture->board.publish(sampleStatus());
    m_fixture->board.appendLog(QStringLiteral("12-01 09:00:00 开始推送 ") + api(QStringLiteral("https://www.a.com")));
    m_fixture->board.appendLog(QStringLiteral("12-01 09:00:01 成功推送 40 条"));
    m_fixture->board.appendLog(QStringLiteral("12-01 09:00:02 剩余配额 60"));
    PushHistory *history = &m_fixture->history;
    m_fixture->board.setDaysSource(
        [history](const QString &site, QDate last, int count) { return history->days(site, last, count).result(); });
}

void tst_StatusServer::cleanup()
{
    m_fixture.reset();
}

int tst_StatusServer::startLoopback()
{
    QString error;
    StatusServerSettings settings;
    settings.address = { QStringLiteral("127.0.0.1"), 0 };
    if (!m_fixture->server.start(settings, &error))
        qWarning("%s", qPrintable(error));
    return m_fixture->server.port();
}

void tst_StatusServer::statusApi()
{
    const int port = startLoopback();
    QVERIFY(port > 0);
    const Reply reply = get(port, "/api/status");
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.header("Content-Type").startsWith("application/json"));
    const QJsonObject status = json(reply);
    QCOMPARE(status.value("started").toString(), QStringLiteral("2026-12-01T08:00:00Z"));
    QCOMPARE(status.value("current").toInt(), 1);
    QCOMPARE(status.value("logLast").toInteger(), 3);
    const QJsonObject totals = status.value("totals").toObject();
    QCOMPARE(totals.value("interfaces").toInt(), 4);
    QCOMPARE(totals.value("acceptedToday").toInteger(), 40);
    QCOMPARE(totals.value("acceptedTotal").toInteger(), 905);
    QCOMPARE(totals.value("withErrors").toInt(), 1);
    const QJsonArray interfaces = status.value("interfaces").toArray();
    QCOMPARE(interfaces.size(), 4);
    const QJsonObject a = interfaces.at(0).toObject();
    QCOMPARE(a.value("interface").toString(), QStringLiteral("http://data.zz.baidu.com/urls?site=https://www.a.com"));
    QCOMPARE(a.value("site").toString(), QStringLiteral("https://www.a.com"));
    QCOMPARE(a.value("engine").toString(), QStringLiteral("baidu"));
    QCOMPARE(a.value("listSize").toInteger(), 100);
    QCOMPARE(a.value("done").toInteger(), 40);
    QCOMPARE(a.value("quotaRemaining").toInteger(), 60);
    QCOMPARE(a.value("lastStatus").toInt(), 200);
    QCOMPARE(a.value("next").toString(), QStringLiteral("推送下一批"));
    QCOMPARE(a.value("nextAt").toString(), QStringLiteral("2026-12-01T09:00:03Z"));
    QVERIFY(a.value("lastError").isNull());
    QCOMPARE(a.value("requests").toObject().value("200").toInteger(), 2);
    const QJsonObject b = interfaces.at(2).toObject();
    QCOMPARE(b.value("lastStatus").toInt(), 401);
    QCOMPARE(b.value("lastMessage").toString(), QStringLiteral("token is not valid"));
    QVERIFY(b.value("quotaRemaining").isNull());
    QVERIFY(b.value("lastError").toString().contains(QStringLiteral("token 无效")));
    const QJsonObject c = interfaces.at(3).toObject();
    QCOMPARE(c.value("site").toString(), QStringLiteral("indexnow:www.c.com"));
    QCOMPARE(c.value("label").toString(), QStringLiteral("www.c.com (IndexNow)"));

    // A new snapshot shows on the next request.
    m_fixture->board.update([](RunnerStatus &changed) { changed.interfaces[0].done = 50; });
    QCOMPARE(
        json(get(port, "/api/status")).value("interfaces").toArray().at(0).toObject().value("done").toInteger(), 50);
}

void tst_StatusServer::sitesPaged_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("sites");
    const QStringList all { "https://www.a.com", "https://b.com", "indexnow:www.c.com" };
    QTest::newRow("default") << "" << 200 << all;
    QTest::newRow("first page") << "?page=1&size=2" << 200 << all.mid(0, 2);
    QTest::newRow("second page") << "?page=2&size=2" << 200 << all.mid(2);
    QTest::newRow("past the end") << "?page=3&size=2" << 200 << QStringList();
    QTest::newRow("page zero") << "?page=0" << 400 << QStringList();
    QTest::newRow("size too big") << "?size=501" << 400 << QStringList();
    QTest::newRow("not a number") << "?page=x" << 400 << QStringList();
}

void tst_StatusServer::sitesPaged()
{
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QStringList, sites);
    const int port = startLoopback();
    QVERIFY(port > 0);
    const Reply reply = get(port, "/api/sites" + query.toStdString());
    QCOMPARE(reply.status, status);
    const QJsonObject answer = json(reply);
    if (status != 200) {
        QVERIFY(!answer.value("error").toString().isEmpty());
        return;
    }
    QCOMPARE(answer.value("total").toInt(), 3);
    QStringList shown;
    for (const QJsonValue &site : answer.value("sites").toArray())
        shown.append(site.toObject().value("site").toString());
    QCOMPARE(shown, sites);
    if (!sites.isEmpty() && sites.first() == QLatin1String("https://www.a.com")) {
        const QJsonObject a = answer.value("sites").toArray().at(0).toObject();
        QCOMPARE(a.value("interfaces").toInt(), 2);
        QCOMPARE(a.value("acceptedTotal").toInteger(), 905);
        QCOMPARE(a.value("quotaRemaining").toInteger(), 55); // the MIP interface's reply came last
    }
}

void tst_StatusServer::siteDays()
{
    const QDate today = QDate::currentDate();
    HistoryRecord record;
    record.site = QStringLiteral("https://www.a.com");
    record.time = QDateTime(today.addDays(-2), QTime(10, 0));
    record.interfaceName = QStringLiteral("http://data.zz.baidu.com/urls?site=https://www.a.com");
    record.endpointKind = QStringLiteral("urls");
    record.urlsSent = 2;
    record.status = 200;
    record.success = 2;
    record.remain = 98;
    record.accepted = { QStringLiteral("https://www.a.com/1"), QStringLiteral("https://www.a.com/2") };
    m_fixture->history.record(record);
    const int port = startLoopback();
    QVERIFY(port > 0);

    const QJsonObject answer = json(get(port, "/api/site?name=https%3A%2F%2Fwww.a.com"));
    QCOMPARE(answer.value("site").toString(), QStringLiteral("https://www.a.com"));
    const QJsonArray days = answer.value("days").toArray();
    QCOMPARE(days.size(), 30);
    QCOMPARE(days.last().toObject().value("day").toString(), today.toString(Qt::ISODate));
    const QJsonObject twoDaysAgo = days.at(27).toObject();
    QCOMPARE(twoDaysAgo.value("day").toString(), today.addDays(-2).toString(Qt::ISODate));
    QCOMPARE(twoDaysAgo.value("accepted").toInteger(), 2);
    QCOMPARE(twoDaysAgo.value("remain").toInteger(), 98);
    QCOMPARE(days.at(28).toObject().value("accepted").toInteger(), 0);

    QCOMPARE(get(port, "/api/site?name=https%3A%2F%2Fother.com").status, 404);
    QCOMPARE(get(port, "/api/site").status, 400);
}

void tst_StatusServer::logSince()
{
    const int port = startLoopback();
    QVERIFY(port > 0);
    QJsonObject tail = json(get(port, "/api/log?since=1"));
    QCOMPARE(tail.value("last").toInteger(), 3);
    QJsonArray lines = tail.value("lines").toArray();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).toObject().value("n").toInteger(), 2);
    QCOMPARE(lines.at(0).toObject().value("text").toString(), QStringLiteral("12-01 09:00:01 成功推送 40 条"));
    QCOMPARE(json(get(port, "/api/log?since=3")).value("lines").toArray().size(), 0);
    QCOMPARE(get(port, "/api/log?since=-1").status, 400);

    // Only the newest lines are kept; their numbers go on.
    for (int i = 0; i < 1200; ++i)
        m_fixture->board.appendLog(QStringLiteral("line %1").arg(i));
    tail = json(get(port, "/api/log"));
    lines = tail.value("lines").toArray();
    QCOMPARE(tail.value("last").toInteger(), 1203);
    QCOMPARE(lines.size(), 1000);
    QCOMPARE(lines.first().toObject().value("n").toInteger(), 204);
    QCOMPARE(lines.last().toObject().value("text").toString(), QStringLiteral("line 1199"));
}

void tst_StatusServer::metrics()
{
    const int port = startLoopback();
    QVERIFY(port > 0);
    const Reply reply = get(port, "/metrics");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.header("Content-Type"), QByteArray(PrometheusContentType));
    QString error;
    const QMap<QString, double> samples = readExposition(reply.body, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error + QLatin1Char('\n') + QString::fromUtf8(reply.body)));
    const QString a = QStringLiteral("engine=\"baidu\",site=\"https://www.a.com\"");
    const QMap<QString, double> expected {
        { "morvello_up{}", 1 },
        { "morvello_start_time_seconds{}", double(sampleStatus().started.toSecsSinceEpoch()) },
        { "morvello_interfaces{}", 4 },
        // the default and the MIP interface are one series
        { QString("morvello_requests_total{" + a + ",status=\"200\"}"), 3 },
        { QString("morvello_requests_total{" + a + ",status=\"error\"}"), 1 },
        { "morvello_requests_total{engine=\"baidu\",site=\"https://b.com\",status=\"401\"}", 1 },
        { "morvello_requests_total{engine=\"indexnow\",site=\"indexnow:www.c.com\",status=\"202\"}", 1 },
        { QString("morvello_urls_sent_total{" + a + "}"), 50 },
        { "morvello_urls_sent_total{engine=\"baidu\",site=\"https://b.com\"}", 5 },
        { "morvello_urls_sent_total{engine=\"indexnow\",site=\"indexnow:www.c.com\"}", 3 },
        { QString("morvello_urls_accepted_total{" + a + "}"), 50 },
        { "morvello_urls_accepted_total{engine=\"baidu\",site=\"https://b.com\"}", 0 },
        { "morvello_urls_accepted_total{engine=\"indexnow\",site=\"indexnow:www.c.com\"}", 3 },
        { QString("morvello_quota_remaining{" + a + "}"), 55 },
        { QString("morvello_last_success_timestamp_seconds{" + a + "}"),
            double(QDateTime(QDate(2026, 12, 1), QTime(9, 1), Qt::UTC).toSecsSinceEpoch()) },
        { "morvello_last_success_timestamp_seconds{engine=\"indexnow\",site=\"indexnow:www.c.com\"}",
            double(QDateTime(QDate(2026, 12, 1), QTime(9, 3), Qt::UTC).toSecsSinceEpoch()) },
    };
    QCOMPARE(samples, expected);
}

void tst_StatusServer::exposition_data()
{
    // The reader above must refuse what a scraper refuses, or its passing says nothing.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    const QByteArray head = "# HELP m_total x\n# TYPE m_total counter\n";
    QTest::newRow("good") << head + "m_total{a=\"b\\\"c\\\\\\n\"} 1\n" << true;
    QTest::newRow("no type") << QByteArray("# HELP m x\nm 1\n") << false;
    QTest::newRow("counter without _total") << QByteArray("# HELP m x\n# TYPE m counter\nm 1\n") << false;
    QTest::newRow("negative counter") << head + "m_total -1\n" << false;
    QTest::newRow("other family") << head + "n_total 1\n" << false;
    QTest::newRow("series twice") << head + "m_total{a=\"b\"} 1\nm_total{a=\"b\"} 2\n" << false;
    QTest::newRow("bad escape") << head + "m_total{a=\"\\t\"} 1\n" << false;
    QTest::newRow("unquoted label") << head + "m_total{a=b} 1\n" << false;
    QTest::newRow("bad value") << head + "m_total one\n" << false;
    QTest::newRow("no last line end") << head + "m_total 1" << false;
    QTest::newRow("family twice") << head + "m_total 1\n" + head << false;
}

void tst_StatusServer::exposition()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QString error;
    readExposition(text, &error);
    QCOMPARE(error.isEmpty(), valid);
}

void tst_StatusServer::noTokenAnywhere()
{
    const int port = startLoopback();
    QVERIFY(port > 0);
    for (const std::string path :
        { "/", "/status.js", "/api/status", "/api/sites", "/api/site?name=https://b.com", "/api/log", "/metrics" }) {
        const Reply reply = get(port, path);
        QCOMPARE(reply.status, 200);
        QVERIFY2(!reply.body.contains(Token.toUtf8()), path.c_str());
        for (const auto &[name, value] : reply.headers)
            QVERIFY(!QByteArray::fromStdString(value).contains(Token.toUtf8()));
    }
    // The interface URLs in the error and the log line were there, without their token.
    QVERIFY(get(port, "/api/log").body.contains("site=https://www.a.com&token=***"));
}

void tst_StatusServer::page()
{
    const int port = startLoopback();
    QVERIFY(port > 0);
    const Reply page = get(port, "/");
    QCOMPARE(page.status, 200);
    QVERIFY(page.header("Content-Type").startsWith("text/html"));
    QVERIFY(page.body.contains("<canvas id=\"chart\">"));
    QVERIFY(page.body.contains("<script src=\"chart.js\"></script>"));
    QVERIFY(page.body.contains("<script src=\"status.js\"></script>"));
    QVERIFY(QString::fromUtf8(page.body).contains(QStringLiteral("运行日志")));
    const Reply script = get(port, "/status.js");
    QCOMPARE(script.status, 200);
    QVERIFY(script.body.contains("api/status"));

    // Chart.js is Debian's file, served as it lies.
    QFile chart(QStringLiteral(MORVELLO_CHARTJS_FILE));
    QVERIFY2(chart.open(QIODevice::ReadOnly), "libjs-chart.js is not installed");
    const Reply served = get(port, "/chart.js");
    QCOMPARE(served.status, 200);
    QVERIFY(served.header("Content-Type").startsWith("text/javascript"));
    QVERIFY(served.body == chart.readAll());
    QVERIFY(served.body.contains("Chart"));
}

void tst_StatusServer::readOnly_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");
    QTest::newRow("HEAD") << QByteArray("HEAD") << 200;
    QTest::newRow("POST") << QByteArray("POST") << 405;
    QTest::newRow("PUT") << QByteArray("PUT") << 405;
    QTest::newRow("DELETE") << QByteArray("DELETE") << 405;
    QTest::newRow("PATCH") << QByteArray("PATCH") << 405;
    QTest::newRow("OPTIONS") << QByteArray("OPTIONS") << 405;
}

void tst_StatusServer::readOnly()
{
    QFETCH(QByteArray, method);
    QFETCH(int, status);
    const int port = startLoopback();
    QVERIFY(port > 0);
    const Reply reply = get(port, "/api/status", {}, method.constData(), method == "HEAD" ? "" : "x");
    QCOMPARE(reply.status, status);
    if (status == 405) {
        QCOMPARE(reply.header("Allow"), QByteArray("GET, HEAD"));
        QVERIFY(!reply.body.contains("interfaces"));
    } else {
        QVERIFY(reply.body.isEmpty());
    }
}

void tst_StatusServer::badInput_data()
{
    QTest::addColumn<std::string>("path");
    QTest::addColumn<int>("headers"); // this many extra headers of 100 bytes
    QTest::addColumn<int>("headerLength"); // one header this long
    QTest::addColumn<int>("bodyLength");
    QTest::addColumn<int>("status");
    QTest::newRow("unknown path") << std::string("/etc/passwd") << 0 << 0 << 0 << 404;
    QTest::newRow("dot dot") << std::string("/../api/status/..") << 0 << 0 << 0 << 404;
    QTest::newRow("api below") << std::string("/api/status/x") << 0 << 0 << 0 << 404;
    QTest::newRow("long address") << "/api/status?" + std::string(20000, 'a') << 0 << 0 << 0 << 414;
    QTest::newRow("many headers") << std::string("/api/status") << 100 << 0 << 0 << 431;
    QTest::newRow("long header") << std::string("/api/status") << 0 << 20000 << 0 << 400;
    QTest::newRow("big body") << std::string("/api/status") << 0 << 0 << 100000 << 413;
}

void tst_StatusServer::badInput()
{
    QFETCH(std::string, path);
    QFETCH(int, headers);
    QFETCH(int, headerLength);
    QFETCH(int, bodyLength);
    QFETCH(int, status);
    const int port = startLoopback();
    QVERIFY(port > 0);
    httplib::Headers sent;
    for (int i = 0; i < headers; ++i)
        sent.emplace("X-Filler-" + std::to_string(i), std::string(100, 'x'));
    if (headerLength > 0)
        sent.emplace("X-Long", std::string(static_cast<size_t>(headerLength), 'x'));
    const Reply reply = get(port, path, sent, "GET", std::string(static_cast<size_t>(bodyLength), 'b'));
    QCOMPARE(reply.status, status);
    QVERIFY(!reply.body.contains("interfaces"));
    // Nothing of it stays: the next request is answered.
    QCOMPARE(get(port, "/api/status").status, 200);
}

void tst_StatusServer::slowClientsDropped()
{
    StatusServerSettings settings;
    settings.address = { QStringLiteral("127.0.0.1"), 0 };
    settings.threads = 2;
    settings.timeoutSeconds = 1;
    QString error;
    QVERIFY2(m_fixture->server.start(settings, &error), qPrintable(error));
    const int port = m_fixture->server.port();
    // More clients than threads that send half a request and then nothing.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 4; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        QVERIFY2(socket->waitForConnected(5000), "connecting to the status server");
        socket->write("GET /api/status HTTP/1.1\r\n");
        QVERIFY(socket->waitForBytesWritten(5000));
        idle.push_back(std::move(socket));
    }
    // A real client is still answered, once the server has let the slow ones go.
    QCOMPARE(get(port, "/api/status").status, 200);
    for (auto &socket : idle) {
        if (socket->state() == QAbstractSocket::ConnectedState)
            QVERIFY2(socket->waitForDisconnected(10000), "waiting for the server to drop a silent client");
        QVERIFY(!socket->readAll().contains("interfaces"));
    }
}

void tst_StatusServer::publishWhileServing()
{
    const int port = startLoopback();
    QVERIFY(port > 0);
    // The runner publishes state after state while clients poll: each answer is one whole state, never a mix.
    std::atomic<bool> publishing { true };
    std::atomic<int> answers { 0 };
    std::atomic<int> mixed { 0 };
    std::vector<std::thread> clients;
    for (int c = 0; c < 3; ++c) {
        clients.emplace_back([&] {
            while (publishing) {
                const QJsonObject status = json(get(port, "/api/status"));
                const QJsonArray interfaces = status.value("interfaces").toArray();
                if (interfaces.isEmpty()) {
                    ++mixed;
                    break;
                }
                const qint64 round = interfaces.first().toObject().value("acceptedToday").toInteger();
                bool whole
                    = status.value("totals").toObject().value("acceptedToday").toInteger() == round * interfaces.size();
                for (const QJsonValue &entry : interfaces)
                    whole = whole && entry.toObject().value("done").toInteger() == round;
                if (!whole)
                    ++mixed;
                ++answers;
            }
        });
    }
    QDeadlineTimer deadline(30000);
    for (int round = 1; round <= 2000 || (answers < 30 && !deadline.hasExpired()); ++round) {
        m_fixture->board.update([round](RunnerStatus &status) {
            for (InterfaceStatus &entry : status.interfaces) {
                entry.acceptedToday = round;
                entry.done = round;
            }
        });
        m_fixture->board.appendLog(QStringLiteral("line %1").arg(round));
        if (round > 2000)
            QTest::qWait(1);
    }
    publishing = false;
    for (std::thread &client : clients)
        client.join();
    QCOMPARE(mixed.load(), 0);
    QVERIFY2(answers >= 30, "waiting 30 s for 30 answers while publishing");
}

void tst_StatusServer::tokenRule_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("tokenFile"); // none, good, open (group may read), short
    QTest::addColumn<QByteArray>("authorization"); // empty: no header
    QTest::addColumn<int>("status"); // 0: the server refuses to start
    const QByteArray basic = "Basic " + QByteArray("anyone:" + Secret).toBase64();
    QTest::newRow("loopback, no token file") << "127.0.0.1"
                                             << "none" << QByteArray() << 200;
    QTest::newRow("any address, no token file") << "0.0.0.0"
                                                << "none" << QByteArray() << 0;
    QTest::newRow("token file others may read") << "0.0.0.0"
                                                << "open" << QByteArray() << 0;
    QTest::newRow("token file short secret") << "0.0.0.0"
                                             << "short" << QByteArray() << 0;
    QTest::newRow("no header") << "0.0.0.0"
                               << "good" << QByteArray() << 401;
    QTest::newRow("wrong bearer") << "0.0.0.0"
                                  << "good"
                                  << "Bearer " + Secret.chopped(1) + "!" << 401;
    QTest::newRow("wrong basic") << "0.0.0.0"
                                 << "good"
                                 << "Basic " + QByteArray("anyone:x" + Secret).toBase64() << 401;
    QTest::newRow("right bearer") << "0.0.0.0"
                                  << "good"
                                  << "Bearer " + Secret << 200;
    QTest::newRow("right basic") << "0.0.0.0"
                                 << "good" << basic << 200;
    QTest::newRow("loopback with token file, no header") << "127.0.0.1"
                                                         << "good" << QByteArray() << 401;
    QTest::newRow("loopback with token file, right bearer") << "127.0.0.1"
                                                            << "good"
                                                            << "Bearer " + Secret << 200;
}

void tst_StatusServer::tokenRule()
{
    QFETCH(QString, host);
    QFETCH(QString, tokenFile);
    QFETCH(QByteArray, authorization);
    QFETCH(int, status);
    StatusServerSettings settings;
    settings.address = { host, 0 };
    if (tokenFile != QLatin1String("none")) {
        settings.tokenFile = m_fixture->dir.filePath(QStringLiteral("status-token"));
        QFile file(settings.tokenFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(tokenFile == QLatin1String("short") ? Secret.left(31) : Secret);
        file.write("\n");
        file.close();
        QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (tokenFile == QLatin1String("open"))
            mode |= QFileDevice::ReadGroup;
        QVERIFY(QFile::setPermissions(settings.tokenFile, mode));
    }
    QString error;
    const bool started = m_fixture->server.start(settings, &error);
    QCOMPARE(started, status != 0);
    if (!started) {
        QVERIFY(!error.isEmpty());
        QCOMPARE(m_fixture->server.port(), 0);
        return;
    }
    const int port = m_fixture->server.port();
    httplib::Headers headers;
    if (!authorization.isEmpty())
        headers.emplace("Authorization", authorization.toStdString());
    for (const std::string path : { "/", "/chart.js", "/api/status", "/api/log", "/metrics", "/no-such-page" }) {
        const Reply reply = get(port, path, headers);
        if (status == 401) {
            QCOMPARE(reply.status, 401);
            QCOMPARE(reply.header("WWW-Authenticate").left(6), QByteArray("Basic "));
            QVERIFY(!reply.body.contains("interfaces") && !reply.body.contains("morvello_up")
                && !reply.body.contains("<html"));
        } else {
            QCOMPARE(reply.status, path == "/no-such-page" ? 404 : 200);
        }
        QVERIFY(!reply.body.contains(Secret));
    }
}

QTEST_GUILESS_MAIN(tst_StatusServer)
#include "tst_statusserver.moc"
