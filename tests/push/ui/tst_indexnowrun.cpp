// IndexNow interfaces driven through the real window against a local server playing the engine and the site.
#include "app/form1.h"
#include "common/clock.h"
#include "push/pushrun.h"
#include "support/localserver.h"
#include "support/ui/formfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>
#include <mutex>

namespace {
// jian 1 s waits 1 ms; the ten minutes after a 429 without Retry-After take 600 ms.
constexpr double Scale = 0.001;
constexpr int Wait = 10000;
const QString Key = QStringLiteral("abcd-1234");
const QString Failed = QStringLiteral(" 本次提交失败或错误!");

ScriptedReply status(int code, const std::string &retryAfter = {})
{
    ScriptedReply reply = ScriptedReply::text("", code);
    if (!retryAfter.empty())
        reply.headers.emplace_back("Retry-After", retryAfter);
    return reply;
}

// The engine answers POSTs to /indexnow from a queue (200 once it is empty); the site serves the key file.
struct Engine {
    LocalServer server;
    std::mutex mutex;
    std::deque<ScriptedReply> replies;
    ScriptedReply keyFile = ScriptedReply::text(Key.toStdString() + "\n");
    FormFixture fixture;
    TForm1 *form = nullptr;

    explicit Engine(LocalServer::Tls tls = LocalServer::Tls::TrustedByTests)
        : server(tls)
    {
        server.setHandler([this](const RecordedRequest &request) {
            const std::lock_guard lock(mutex);
            if (request.method == "GET")
                return request.path == "/keys/" + Key.toStdString() + ".txt" ? keyFile : status(404);
            if (replies.empty())
                return status(200);
            ScriptedReply reply = replies.front();
            replies.pop_front();
            return reply;
        });
    }
    ~Engine()
    {
        if (form)
            (void)QTest::qWaitFor([this]() { return !form->pushRun()->requestInFlight(); }, Wait);
    }

    void answer(std::initializer_list<ScriptedReply> list)
    {
        const std::lock_guard lock(mutex);
        replies.insert(replies.end(), list.begin(), list.end());
    }
    QString keyLocation() const { return server.url(QStringLiteral("/keys/") + Key + QStringLiteral(".txt")); }
    QString apiUrl(const QString &key = Key) const
    {
        return server.url(QStringLiteral("/IndexNow?key=") + key + QStringLiteral("&keyLocation=") + keyLocation());
    }

    // Interface lines as given, list files by name; then the window, with the first item picked.
    void create(const QStringList &interfaces, const std::map<QString, QStringList> &lists)
    {
        QByteArray file;
        for (const QString &line : interfaces)
            file += line.toUtf8() + "\r\n";
        fixture.writeFile(QStringLiteral("接口.txt"), file);
        for (const auto &[name, urls] : lists)
            fixture.writeFile(name, (urls.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
        form = fixture.create();
        control<QLineEdit>(form, "jian")->setText(QStringLiteral("1"));
    }
    void pick(int position)
    {
        control<QComboBox>(form, "jiekou")->setCurrentIndex(position);
        Q_EMIT control<QComboBox>(form, "jiekou")->activated(position);
    }

    // The bodies the engine got, each as its urlList.
    std::vector<RecordedRequest> posts() const
    {
        std::vector<RecordedRequest> out;
        for (const RecordedRequest &r : server.requests()) {
            if (r.method == "POST")
                out.push_back(r);
        }
        return out;
    }
    QList<QStringList> sentLists() const
    {
        QList<QStringList> out;
        for (const RecordedRequest &r : posts()) {
            QStringList urls;
            const QJsonArray list = QJsonDocument::fromJson(QByteArray::fromStdString(r.body))
                                        .object()
                                        .value(QStringLiteral("urlList"))
                                        .toArray();
            for (const QJsonValue &v : list)
                urls.append(v.toString());
            out.append(urls);
        }
        return out;
    }
    QStringList messages() const { return fixture.logMessages(); }
    bool waitLogged(const QString &message) const
    {
        const bool ok = QTest::qWaitFor([&]() { return messages().contains(message); }, Wait);
        if (!ok)
            qWarning().noquote() << "log:" << messages().join(QLatin1Char('|'));
        return ok;
    }
    bool waitIdle() const
    {
        return QTest::qWaitFor(
            [&]() {
                return !form->pushRun()->sendTimer()->isActive() && !form->pushRun()->pauseTimer()->isActive()
                    && !form->pushRun()->requestInFlight();
            },
            Wait);
    }
};

QStringList urls(const QString &host, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(QStringLiteral("https://%1/u%2").arg(host).arg(i));
    return out;
}
} // namespace

class TestIndexNowRun final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { LocalServer::trustTestAuthority(); }
    void init() { Clock::setTimerScale(Scale); }
    void cleanup() { Clock::setTimerScale(1.0); }

    void select_detectsEndpointAndChecksKeyFile_data()
    {
        QTest::addColumn<int>("keyFileStatus");
        QTest::addColumn<QString>("keyFileBody");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("holds the key") << 200 << Key + QStringLiteral("\r\n")
                                       << QStringLiteral(" IndexNow密钥文件验证通过: ");
        QTest::newRow("another key") << 200 << QStringLiteral("abcd-9999")
                                     << QStringLiteral(" IndexNow密钥文件不包含当前密钥,提交将被拒绝: ");
        QTest::newRow("missing") << 404 << QString()
                                 << QStringLiteral(" IndexNow密钥文件无法获取(状态码404),提交可能被拒绝: ");
    }

    void select_detectsEndpointAndChecksKeyFile()
    {
        QFETCH(int, keyFileStatus);
        QFETCH(QString, keyFileBody);
        QFETCH(QString, verdict);
        Engine engine;
        engine.keyFile = ScriptedReply::text(keyFileBody.toStdString(), keyFileStatus);
        engine.create({ engine.apiUrl() + QStringLiteral("|a.txt") },
            { { QStringLiteral("a.txt"), urls(QStringLiteral("www.a.com"), 3) } });
        control<QLineEdit>(engine.form, "Edit6")->setText(QStringLiteral("7"));
        engine.pick(0);
        QCOMPARE(control<QLineEdit>(engine.form, "Edit6")->text(), QStringLiteral("10000"));
        QVERIFY(engine.messages().contains(QStringLiteral(" 系统检测到当前接口为IndexNow接口!")));
        QVERIFY(engine.waitLogged(verdict + engine.keyLocation()));
        // The check is made once and nothing is pushed by it.
        QTest::qWait(50);
        QCOMPARE(engine.server.requestCount(), size_t(1));
        QVERIFY(engine.posts().empty());
    }

    void walk_everyReplyKind()
    {
        Engine engine;
        engine.create({ engine.apiUrl() + QStringLiteral("|a.txt") },
            { { QStringLiteral("a.txt"), urls(QStringLiteral("www.a.com"), 5) } });
        engine.pick(0);
        control<QLineEdit>(engine.form, "Edit6")->setText(QStringLiteral("1"));
        control<QLineEdit>(engine.form, "cheng")->setText(QStringLiteral("10"));
        engine.answer(
            { status(200), status(202), status(429, "1"), status(500), status(429), status(200), status(403) });
        control<QPushButton>(engine.form, "Button1")->click();
        QVERIFY(engine.waitLogged(QStringLiteral(" 密钥无效:密钥文件不存在或内容与密钥不符,停止推送此列表!")));
        QVERIFY(engine.waitIdle());

        const QString u = QStringLiteral("https://www.a.com/u");
        QCOMPARE(engine.sentLists(),
            (QList<QStringList> {
                { u + u'0' }, { u + u'1' }, { u + u'2' }, { u + u'2' }, { u + u'2' }, { u + u'2' }, { u + u'3' } }));
        const RecordedRequest first = engine.posts().front();
        QCOMPARE(first.target, std::string("/IndexNow"));
        QCOMPARE(first.header("content-type"), std::string("application/json; charset=utf-8"));
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(first.body)).object();
        QCOMPARE(body.value(QStringLiteral("host")).toString(), QStringLiteral("www.a.com"));
        QCOMPARE(body.value(QStringLiteral("key")).toString(), Key);
        QCOMPARE(body.value(QStringLiteral("keyLocation")).toString(), engine.keyLocation());

        QStringList log = engine.messages();
        log = log.mid(log.indexOf(QStringLiteral(" 本次提交成功1条")));
        log.removeIf([](const QString &line) { return line.startsWith(QStringLiteral(" IndexNow密钥文件")); });
        QCOMPARE(log,
            (QStringList {
                QStringLiteral(" 本次提交成功1条"),
                QStringLiteral(" 本次提交成功1条 密钥验证中"),
                QStringLiteral(" IndexNow返回错误代码:429"),
                QStringLiteral(" 请求过于频繁,60秒后重新提交本批网址!"),
                QStringLiteral(" IndexNow返回错误代码:500"),
                Failed,
                QStringLiteral(" IndexNow返回错误代码:429"),
                QStringLiteral(" 请求过于频繁,600秒后重新提交本批网址!"),
                QStringLiteral(" 本次提交成功1条"),
                QStringLiteral(" IndexNow返回错误代码:403"),
                QStringLiteral(" 密钥无效:密钥文件不存在或内容与密钥不符,停止推送此列表!"),
                Failed,
                QStringLiteral(" 本次推送完成!"),
            }));
        QCOMPARE(control<QLineEdit>(engine.form, "cheng")->text(), QStringLiteral("13"));
        QCOMPARE(control<QLineEdit>(engine.form, "jin")->text(), control<QLineEdit>(engine.form, "zong")->text());
    }

    void refusal_endsList_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("meaning");
        QTest::newRow("400") << 400 << QStringLiteral(" 请求格式错误,搜索引擎无法识别本次提交,停止推送此列表!");
        QTest::newRow("422") << 422 << QStringLiteral(" 网址不属于该站点,或密钥不符合协议要求,停止推送此列表!");
    }

    void refusal_endsList()
    {
        QFETCH(int, code);
        QFETCH(QString, meaning);
        Engine engine;
        engine.create({ engine.apiUrl() + QStringLiteral("|a.txt") },
            { { QStringLiteral("a.txt"), urls(QStringLiteral("www.a.com"), 4) } });
        engine.pick(0);
        control<QLineEdit>(engine.form, "Edit6")->setText(QStringLiteral("2"));
        engine.answer({ status(code) });
        control<QPushButton>(engine.form, "Button1")->click();
        QVERIFY(engine.waitLogged(QStringLiteral(" 本次推送完成!")));
        QVERIFY(engine.waitIdle());
        QCOMPARE(engine.posts().size(), size_t(1));
        QStringList log = engine.messages();
        log = log.mid(log.indexOf(QStringLiteral(" IndexNow返回错误代码:") + QString::number(code)));
        QCOMPARE(log.mid(0, 3),
            (QStringList { QStringLiteral(" IndexNow返回错误代码:") + QString::number(code), meaning, Failed }));
        QCOMPARE(control<QLineEdit>(engine.form, "cheng")->text(), QStringLiteral("0"));
    }

    void mixedHosts_otherHostsLeftOutAndCounted()
    {
        Engine engine;
        engine.create({ engine.apiUrl() + QStringLiteral("|a.txt") },
            { { QStringLiteral("a.txt"),
                { QStringLiteral("https://www.a.com/1"), QStringLiteral("https://b.com/1"),
                    QStringLiteral("http://www.a.com/2"), QStringLiteral("https://c.com/1"),
                    QStringLiteral("https://www.a.com/3") } } });
        engine.pick(0);
        control<QPushButton>(engine.form, "Button1")->click();
        QVERIFY(engine.waitLogged(QStringLiteral(" 本次推送完成!")));
        QCOMPARE(engine.sentLists(),
            (QList<QStringList> { { QStringLiteral("https://www.a.com/1"), QStringLiteral("http://www.a.com/2"),
                QStringLiteral("https://www.a.com/3") } }));
        QVERIFY(engine.messages().contains(QStringLiteral(" 非本站网址2条")));
        QVERIFY(engine.messages().contains(QStringLiteral(" 本次提交成功3条")));
        QCOMPARE(control<QLineEdit>(engine.form, "cheng")->text(), QStringLiteral("3"));
    }

    void noAnswer_retriesTheBatch()
    {
        Engine engine;
        // An engine on a port where nothing listens.
        QString deadUrl;
        {
            LocalServer gone;
            deadUrl = gone.url(
                QStringLiteral("/indexnow?key=") + Key + QStringLiteral("&keyLocation=") + engine.keyLocation());
        }
        engine.create({ deadUrl + QStringLiteral("|a.txt") },
            { { QStringLiteral("a.txt"), urls(QStringLiteral("www.a.com"), 2) } });
        engine.pick(0);
        control<QPushButton>(engine.form, "Button1")->click();
        QVERIFY(engine.waitLogged(QStringLiteral(" IndexNow返回错误代码:-1")));
        QVERIFY(engine.waitLogged(Failed));
        control<QCheckBox>(engine.form, "tingzhi")->click();
        QVERIFY(engine.waitIdle());
        QCOMPARE(control<QLineEdit>(engine.form, "jin")->text(), QStringLiteral("0"));
    }

    void badKey_lineRefusedWithBox_othersLoad()
    {
        Engine engine;
        const QString bad = engine.apiUrl(QStringLiteral("key_with_underscore"));
        engine.create({ bad + QStringLiteral("|a.txt"), engine.apiUrl() + QStringLiteral("|b.txt") },
            { { QStringLiteral("a.txt"), urls(QStringLiteral("www.a.com"), 1) },
                { QStringLiteral("b.txt"), urls(QStringLiteral("www.b.com"), 1) } });
        QCOMPARE(engine.fixture.boxes.size(), 1);
        QCOMPARE(engine.fixture.boxes.front().caption, QStringLiteral("接口配置提示:"));
        QVERIFY(engine.fixture.boxes.front().text.contains(QStringLiteral("8到128位")));
        QVERIFY(engine.fixture.boxes.front().text.contains(bad));
        QCOMPARE(control<QComboBox>(engine.form, "jiekou")->count(), 1);
        QCOMPARE(control<QComboBox>(engine.form, "jiekou")->itemText(0), engine.apiUrl());
    }

    void unattended_walksBaiduAndIndexNowLines()
    {
        // The Baidu push's time-outs follow the timer scale: 500 ms here.
        Clock::setTimerScale(0.05);
        Engine engine(LocalServer::Tls::Off);
        const QString baidu = engine.server.url(QStringLiteral("/urls?site=www.a.com&token=Tk9x"));
        engine.create({ baidu + QStringLiteral("|a.txt"), engine.apiUrl() + QStringLiteral("|b.txt") },
            { { QStringLiteral("a.txt"), urls(QStringLiteral("www.a.com"), 2) },
                { QStringLiteral("b.txt"), urls(QStringLiteral("www.b.com"), 2) } });
        engine.answer({ ScriptedReply::json("{\"remain\":100,\"success\":2}") });
        engine.pick(0);
        control<QCheckBox>(engine.form, "guaji")->setChecked(true);
        control<QCheckBox>(engine.form, "xunhuan")->setChecked(false);
        control<QPushButton>(engine.form, "Button1")->click();
        QVERIFY2(QTest::qWaitFor([&]() { return engine.form->pushRun()->dayTimer()->isActive(); }, Wait),
            qPrintable(engine.messages().join(QLatin1Char('|'))));
        const std::vector<RecordedRequest> posts = engine.posts();
        QCOMPARE(posts.size(), size_t(2));
        QCOMPARE(posts.at(0).target, std::string("/urls?site=www.a.com&token=Tk9x"));
        QCOMPARE(posts.at(1).target, std::string("/IndexNow"));
        QCOMPARE(engine.sentLists().at(1), urls(QStringLiteral("www.b.com"), 2));
        QCOMPARE(control<QLineEdit>(engine.form, "cheng")->text(), QStringLiteral("4"));
        control<QCheckBox>(engine.form, "tingzhi")->click();
    }
};

QTEST_MAIN(TestIndexNowRun)
#include "tst_indexnowrun.moc"
