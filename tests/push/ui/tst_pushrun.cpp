// Push runs driven through the real window against a local link-submission service.
#include "app/form1.h"
#include "common/clock.h"
#include "push/pushrun.h"
#include "support/localserver.h"
#include "support/ui/formfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {
// Timers and the request time-out run at a twentieth: jian 1 s waits 50 ms, the 10 s time-out 500 ms.
constexpr double Scale = 0.05;
constexpr int Wait = 10000;
// Every scenario runs once against a plain HTTP service and once against an HTTPS one.
LocalServer::Tls g_tls = LocalServer::Tls::Off;

int urlCount(const std::string &body)
{
    if (body.empty())
        return 0;
    return int(QByteArray::fromStdString(body).count("\r\n")) + 1;
}

ScriptedReply quota(int remain, int success)
{
    return ScriptedReply::json(QStringLiteral(R"({"remain":%1,"success":%2})").arg(remain).arg(success).toStdString());
}

// What the service took, batch by batch: "first-last" of each body, with the site's list written as "u<i>".
QStringList batches(const LocalServer &server)
{
    QStringList out;
    for (const RecordedRequest &r : server.requests()) {
        const QStringList urls = QString::fromStdString(r.body).split(QStringLiteral("\r\n"));
        out.append(
            urls.first().section(QLatin1Char('u'), -1) + QLatin1Char('-') + urls.last().section(QLatin1Char('u'), -1));
    }
    return out;
}

QStringList sentUrls(const LocalServer &server)
{
    QStringList out;
    for (const RecordedRequest &r : server.requests())
        out += QString::fromStdString(r.body).split(QStringLiteral("\r\n"));
    return out;
}

QByteArray listFile(const QString &site, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += QStringLiteral("http://%1.example.com/u%2\r\n").arg(site).arg(i).toUtf8();
    return bytes;
}

// A window whose interfaces all point at one local service.
struct WindowRun {
    explicit WindowRun(LocalServer::Tls tls = g_tls)
        : server(tls)
    {
        server.setHandler([](const RecordedRequest &r) { return quota(100000, urlCount(r.body)); });
    }
    ~WindowRun()
    {
        // Let a request still out come back before the window goes.
        if (form)
            (void)QTest::qWaitFor([this]() { return !form->pushRun()->requestInFlight(); }, Wait);
    }

    QString endpoint(const QString &site, const QString &type = QString()) const
    {
        QString target = QStringLiteral("/urls?site=") + site + QStringLiteral("&token=Tk9x");
        if (!type.isEmpty())
            target += QStringLiteral("&type=") + type;
        return server.url(target);
    }

    // One interface per site, each with a list of urls URLs; the window made afterwards.
    void create(const QStringList &sites, int urls, const QString &type = QStringLiteral("mip"))
    {
        QByteArray interfaces;
        for (const QString &site : sites) {
            interfaces += (endpoint(site, type) + QStringLiteral("|") + site + QStringLiteral(".txt\r\n")).toUtf8();
            fixture.writeFile(site + QStringLiteral(".txt"), listFile(site, urls));
        }
        fixture.writeFile(QStringLiteral("接口.txt"), interfaces);
        form = fixture.create();
        control<QLineEdit>(form, "jian")->setText(QStringLiteral("1"));
    }

    // The operator picks the item at position in the drop-down.
    void pick(int position)
    {
        control<QComboBox>(form, "jiekou")->setCurrentIndex(position);
        Q_EMIT control<QComboBox>(form, "jiekou")->activated(position);
    }

    void start() { control<QPushButton>(form, "Button1")->click(); }

    bool idle() const
    {
        return !form->pushRun()->sendTimer()->isActive() && !form->pushRun()->pauseTimer()->isActive()
            && !form->pushRun()->requestInFlight();
    }
    // The run-log messages without their timestamps (every line here carries a time of day).
    QStringList messages() const
    {
        static const QRegularExpression time(QStringLiteral("\\d{1,2}:\\d{2}:\\d{2}"));
        QStringList out;
        for (const QString &line : fixture.logLines()) {
            const QRegularExpressionMatch m = time.match(line);
            out.append(m.hasMatch() ? line.mid(m.capturedEnd()) : line);
        }
        return out;
    }
    bool logged(const QString &message) const { return messages().contains(message); }
    bool waitLogged(const QString &message) const
    {
        const bool ok = QTest::qWaitFor([&]() { return logged(message); }, Wait);
        if (!ok)
            qWarning().noquote() << "log:" << messages().join(QLatin1Char('|'));
        return ok;
    }
    bool waitIdle() const
    {
        return QTest::qWaitFor([&]() { return idle(); }, Wait);
    }
    bool waitRequests(size_t count) const { return server.waitForRequests(count, Wait); }

    LocalServer server;
    FormFixture fixture;
    TForm1 *form = nullptr;
};

// A service that reads each request whole and then closes the connection without a word: no status line.
class ClosingService {
public:
    ClosingService()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this]() {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer]() {
                    *buffer += socket->readAll();
                    const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
                    if (headerEnd < 0)
                        return;
                    static const QRegularExpression length(QStringLiteral("(?i)content-length:\\s*(\\d+)"));
                    const QRegularExpressionMatch m = length.match(QString::fromLatin1(buffer->left(headerEnd)));
                    if (buffer->size() < headerEnd + 4 + (m.hasMatch() ? m.captured(1).toLongLong() : 0))
                        return;
                    ++requests;
                    socket->abort();
                    socket->deleteLater();
                });
            }
        });
    }
    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/urls?site=a&token=Tk9x&type=mip").arg(m_server.serverPort());
    }

    int requests = 0;

private:
    QTcpServer m_server;
};

const QString Done = QStringLiteral(" 本次推送完成!");
const QString Failed = QStringLiteral(" 本次提交失败或错误!");
const QString Stopped = QStringLiteral(" 您已经停止推送,想要恢复请取消停止推送!");
} // namespace

class TestPushRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void run_sendsEveryUrlOnce_data();
    void run_sendsEveryUrlOnce();
    void remainBelowPerRequest_shrinksLaterBatches();
    void quotaSpent_endsList();
    void failedRequest_retriesOrEndsList_data();
    void failedRequest_retriesOrEndsList();
    void untrustedCertificate_refusedWithReasonAndRetried();
    void reply_readByMemberName_data();
    void reply_readByMemberName();
    void nonNumericPerRequest_reportsErrorAndSendsNothing();
    void badInterval_reportsErrorAndArmsNothing_data();
    void badInterval_reportsErrorAndArmsNothing();
    void startDuringRequest_defersSecondRequestUntilReplyHandled();
    void switchDuringRequest_newListStartsAtItsBeginning();
    void startDuringRequest_keepsOneChainAndThePause();
    void quotaErrorAfterSwitch_leavesNewListAlone_data();
    void quotaErrorAfterSwitch_leavesNewListAlone();
    void closedWithoutStatusLine_sentOnceAndRetriedAfterPause();
    void typingOverPickedInterface_runGoesOnWithIt();
    void stopBox_letsPendingRequestGoThenStops();
    void dayGate_holdsRunUntilStopBoxClicked();
    void unattended_walksAllInterfaces_data();
    void unattended_walksAllInterfaces();
    void unattended_unreadableReply_walkGoesOnWithoutABox();
    void unattended_failure_loggedAndNoBoxHoldsTheWalk();
};

void TestPushRun::initTestCase()
{
    LocalServer::trustTestAuthority();
}

void TestPushRun::init()
{
    Clock::setTimerScale(Scale);
}

void TestPushRun::cleanup()
{
    Clock::setTimerScale(1.0);
    Clock::setNow({});
}

void TestPushRun::run_sendsEveryUrlOnce_data()
{
    QTest::addColumn<int>("urls");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("25 URLs, 10 per request")
        << 25 << QStringLiteral("mip")
        << QStringList { QStringLiteral("0-9"), QStringLiteral("10-19"), QStringLiteral("20-24") };
    QTest::newRow("last URL after a full batch")
        << 21 << QStringLiteral("amp")
        << QStringList { QStringLiteral("0-9"), QStringLiteral("10-19"), QStringLiteral("20-20") };
    QTest::newRow("whole batches only") << 20 << QStringLiteral("mip")
                                        << QStringList { QStringLiteral("0-9"), QStringLiteral("10-19") };
    QTest::newRow("list of one URL") << 1 << QString() << QStringList { QStringLiteral("0-0") };
}

void TestPushRun::run_sendsEveryUrlOnce()
{
    QFETCH(int, urls);
    QFETCH(QString, type);
    QFETCH(QStringList, expected);
    WindowRun run;
    run.create({ QStringLiteral("a") }, urls, type);
    run.pick(0);
    QCOMPARE(control<QLineEdit>(run.form, "zong")->text(), QString::number(urls - 1));

    run.start();

    QVERIFY(run.waitLogged(Done));
    QVERIFY(run.waitIdle());
    QCOMPARE(batches(run.server), expected);
    QStringList all;
    for (int i = 0; i < urls; ++i)
        all.append(QStringLiteral("http://a.example.com/u%1").arg(i));
    QCOMPARE(sentUrls(run.server), all);
    QCOMPARE(control<QLineEdit>(run.form, "jin")->text(), control<QLineEdit>(run.form, "zong")->text());
    QCOMPARE(control<QLineEdit>(run.form, "cheng")->text(), QString::number(urls));
    const QString endpointTarget = run.endpoint(QStringLiteral("a"), type).mid(run.server.baseUrl().size());
    for (const RecordedRequest &r : run.server.requests()) {
        QCOMPARE(QString::fromStdString(r.target), endpointTarget);
        QCOMPARE(r.method, std::string("POST"));
        QCOMPARE(r.header("user-agent"), std::string("curl/7.12.1"));
        QCOMPARE(r.header("content-type"), std::string("text/plain"));
    }
    const QStringList log = run.messages();
    QVERIFY(log.contains(QStringLiteral(" 本次提交成功%1条 剩余配额为100000次").arg(expected.size() > 1 ? 10 : 1)));
    QCOMPARE(log.count(Done), 1);
    QVERIFY(run.fixture.boxes.isEmpty());
}

void TestPushRun::remainBelowPerRequest_shrinksLaterBatches()
{
    WindowRun run;
    run.create({ QStringLiteral("a") }, 20);
    run.pick(0);
    QCOMPARE(control<QLineEdit>(run.form, "Edit6")->text(), QStringLiteral("10"));
    run.server.enqueue(quota(5, 10));

    run.start();

    QVERIFY(run.waitLogged(Done));
    QCOMPARE(control<QLineEdit>(run.form, "Edit6")->text(), QStringLiteral("5"));
    // The first reply cut the batches down to the quota; the next one starts after what went out.
    QCOMPARE(
        batches(run.server), (QStringList { QStringLiteral("0-9"), QStringLiteral("10-14"), QStringLiteral("15-19") }));
    QCOMPARE(control<QLineEdit>(run.form, "cheng")->text(), QStringLiteral("20"));
}

void TestPushRun::quotaSpent_endsList()
{
    WindowRun run;
    run.create({ QStringLiteral("a") }, 25);
    run.pick(0);
    run.server.enqueue(quota(0, 10));

    run.start();

    QVERIFY(run.waitLogged(Done));
    QVERIFY(run.waitIdle());
    QCOMPARE(run.server.requestCount(), size_t(1));
    QCOMPARE(control<QLineEdit>(run.form, "Edit6")->text(), QStringLiteral("0"));
    QCOMPARE(control<QLineEdit>(run.form, "jin")->text(), QStringLiteral("24"));
    QVERIFY(run.logged(QStringLiteral(" 本次提交成功10条 剩余配额为0次")));
}

void TestPushRun::failedRequest_retriesOrEndsList_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("logLines");
    QTest::addColumn<QStringList>("expected");
    // The time scale: a reply that is to arrive whole must not meet the shortened time-outs on a loaded machine.
    QTest::addColumn<double>("scale");

    const QStringList retried { QStringLiteral("0-9"), QStringLiteral("10-19"), QStringLiteral("10-19"),
        QStringLiteral("20-24") };
    const QStringList ended { QStringLiteral("0-9"), QStringLiteral("10-19") };
    const QString quotaLow = QStringLiteral(" 配额不足,切换下一个列表!");
    QTest::newRow("401 ends the list") << 401 << 0 << false << QString()
                                       << QStringList { QStringLiteral(" 百度返回错误代码:401"), quotaLow, Failed }
                                       << ended << Scale;
    QTest::newRow("400 ends the list") << 400 << 0 << false << QString()
                                       << QStringList { QStringLiteral(" 百度返回错误代码:400"), quotaLow, Failed }
                                       << ended << Scale;
    QTest::newRow("500 retries") << 500 << 0 << false << QString()
                                 << QStringList { QStringLiteral(" 百度返回错误代码:500"), Failed } << retried << Scale;
    QTest::newRow("403 retries") << 403 << 0 << false << QString()
                                 << QStringList { QStringLiteral(" 百度返回错误代码:403"), Failed } << retried << Scale;
    QTest::newRow("no answer in time retries")
        << 200 << 900 << false << QString() << QStringList { QStringLiteral(" 百度返回错误代码:-1"), Failed } << retried
        << Scale;
    QTest::newRow("broken-off reply retries")
        << 200 << 0 << true << QStringLiteral(R"({"remain":100000,"success":10})")
        << QStringList { QStringLiteral(" 百度返回错误代码:-1"), Failed } << retried << Scale;
    QTest::newRow("reply over 1 MB retries")
        << 200 << 0 << false << (QStringLiteral(R"({"remain":100000,"success":10})") + QString(1024 * 1024, u' '))
        << QStringList { QStringLiteral(" 百度返回错误代码:-1"), QStringLiteral(" 百度返回内容过大,已停止接收!"),
               Failed }
        << retried << 0.5;
    QTest::newRow("reply without success retries")
        << 200 << 0 << false << QStringLiteral(R"({"error":500,"message":"busy"})") << QStringList { Failed } << retried
        << Scale;
}

void TestPushRun::failedRequest_retriesOrEndsList()
{
    QFETCH(int, status);
    QFETCH(int, delayMs);
    QFETCH(bool, truncated);
    QFETCH(QString, body);
    QFETCH(QStringList, logLines);
    QFETCH(QStringList, expected);
    QFETCH(double, scale);
    Clock::setTimerScale(scale);
    WindowRun run;
    run.create({ QStringLiteral("a") }, 25);
    run.pick(0);
    run.server.enqueue(quota(100000, 10));
    ScriptedReply failure = ScriptedReply::json(body.toStdString(), status);
    failure.delayMs = delayMs;
    failure.truncated = truncated;
    run.server.enqueue(failure);
    QCOMPARE(run.form->pushRun()->pauseTimer()->interval(), Clock::scaled(3000));

    run.start();

    QVERIFY(run.waitLogged(Done));
    QVERIFY(run.waitIdle());
    QCOMPARE(batches(run.server), expected);
    const QStringList log = run.messages();
    const qsizetype at = log.indexOf(logLines.first());
    QVERIFY2(at >= 0, qPrintable(log.join(QLatin1Char('\n'))));
    QCOMPARE(log.mid(at, logLines.size()), logLines);
    QCOMPARE(control<QLineEdit>(run.form, "jin")->text(), QStringLiteral("24"));
    // The first pause lasts 3 s; after deng has fired once, pauses last jian seconds.
    QCOMPARE(run.form->pushRun()->pauseTimer()->interval(), Clock::scaled(1000));
}

void TestPushRun::untrustedCertificate_refusedWithReasonAndRetried()
{
    WindowRun run(LocalServer::Tls::Untrusted);
    run.create({ QStringLiteral("a") }, 5);
    run.pick(0);

    run.start();

    QVERIFY(run.waitLogged(Failed));
    const QStringList log = run.messages();
    const qsizetype at = log.indexOf(QStringLiteral(" 百度返回错误代码:-1"));
    QVERIFY(at >= 0);
    QVERIFY(log.at(at + 1).startsWith(QStringLiteral(" 服务器证书未通过验证,已拒绝连接:")));
    QVERIFY(log.at(at + 1).size() > QStringLiteral(" 服务器证书未通过验证,已拒绝连接:").size());
    QCOMPARE(log.at(at + 2), Failed);
    QVERIFY(run.form->pushRun()->pauseTimer()->isActive()); // the batch goes again after the pause
    QCOMPARE(run.server.requestCount(), size_t(0));
    control<QCheckBox>(run.form, "tingzhi")->click();
    QVERIFY(run.waitLogged(Stopped));
    QVERIFY(run.waitIdle());
    QCOMPARE(control<QLineEdit>(run.form, "jin")->text(), QStringLiteral("0"));
}

void TestPushRun::reply_readByMemberName_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("cheng");
    QTest::addColumn<QString>("edit6");
    QTest::addColumn<QString>("successLine");
    QTest::addColumn<QString>("box");

    QTest::newRow("success named first") << QStringLiteral(R"({"success":2,"remain":5})") << QStringLiteral("2")
                                         << QStringLiteral("5") << QStringLiteral(" 本次提交成功2条 剩余配额为5次")
                                         << QString();
    QTest::newRow("mip reply") << QStringLiteral(R"({"success_mip":3,"reamin_mip":7})") << QStringLiteral("3")
                               << QStringLiteral("7") << QStringLiteral(" 本次提交成功3条 剩余配额为7次") << QString();
    QTest::newRow("success alone stops the run")
        << QStringLiteral(R"({"success":1})") << QStringLiteral("0") << QStringLiteral("10") << QString()
        << QStringLiteral("推送返回的内容里没有剩余配额和成功条数: {\"success\":1}.");
    QTest::newRow("bad quota stops the run after counting")
        << QStringLiteral(R"({"remain":"many","success":3})") << QStringLiteral("3") << QStringLiteral("10")
        << QStringLiteral(" 本次提交成功3条 剩余配额为many次")
        << QStringLiteral("'many' is not a valid integer value.");
}

void TestPushRun::reply_readByMemberName()
{
    QFETCH(QString, reply);
    QFETCH(QString, successLine);
    QFETCH(QString, box);
    WindowRun run;
    run.create({ QStringLiteral("a") }, 25);
    run.pick(0);
    run.server.setHandler([reply](const RecordedRequest &) { return ScriptedReply::json(reply.toStdString()); });

    run.start();

    QVERIFY(run.waitRequests(1));
    QVERIFY(QTest::qWaitFor([&]() { return !run.form->pushRun()->requestInFlight(); }, Wait));
    QTEST(control<QLineEdit>(run.form, "cheng")->text(), "cheng");
    QTEST(control<QLineEdit>(run.form, "Edit6")->text(), "edit6");
    if (!successLine.isEmpty())
        QVERIFY(run.logged(successLine));
    if (box.isEmpty()) {
        QVERIFY(run.fixture.boxes.isEmpty());
        QCOMPARE(control<QLineEdit>(run.form, "jin")->text(), QStringLiteral("10"));
        QVERIFY(run.form->pushRun()->sendTimer()->isActive());
        return;
    }
    QCOMPARE(run.fixture.boxes.size(), 1);
    QCOMPARE(run.fixture.boxes.first().text, box);
    QVERIFY(run.fixture.boxes.first().error);
    // The run stops where it was: nothing armed, the batch at jin goes again on Start.
    QVERIFY(run.idle());
    QCOMPARE(control<QLineEdit>(run.form, "jin")->text(), QStringLiteral("0"));
    run.server.setHandler([](const RecordedRequest &r) { return quota(100000, urlCount(r.body)); });
    run.start();
    QVERIFY(run.waitLogged(Done));
    QCOMPARE(batches(run.server).mid(0, 2), (QStringList { QStringLiteral("0-9"), QStringLiteral("0-9") }));
}

void TestPushRun::nonNumericPerRequest_reportsErrorAndSendsNothing()
{
    WindowRun run;
    run.create({ QStringLiteral("a") }, 25);
    run.pick(0);
    control<QLineEdit>(run.form, "Edit6")->setText(QStringLiteral("ten"));

    run.start();

    QVERIFY(QTest::qWaitFor([&]() { return !run.fixture.boxes.isEmpty(); }, Wait));
    QCOMPARE(run.fixture.boxes.first().text, QStringLiteral("'ten' is not a valid integer value."));
    QVERIFY(run.idle());
    QTest::qWait(100);
    QCOMPARE(run.server.requestCount(), size_t(0));
}

void TestPushRun::badInterval_reportsErrorAndArmsNothing_data()
{
    QTest::addColumn<QString>("jian");
    QTest::addColumn<QString>("box");
    QTest::newRow("negative") << QStringLiteral("-3") << QStringLiteral("间隔时间不能为负数: -3.");
    QTest::newRow("not a number") << QStringLiteral("3s") << QStringLiteral("'3s' is not a valid integer value.");
}

void TestPushRun::badInterval_reportsErrorAndArmsNothing()
{
    QFETCH(QString, jian);
    WindowRun run;
    run.create({ QStringLiteral("a") }, 25);
    run.pick(0);
    control<QLineEdit>(run.form, "jian")->setText(jian);

    run.start();

    QCOMPARE(run.fixture.boxes.size(), 1);
    QTEST(run.fixture.boxes.first().text, "box");
    QVERIFY(run.idle());
    QTest::qWait(100);
    QCOMPARE(run.server.requestCount(), size_t(0));
}

void TestPushRun::startDuringRequest_defersSecondRequestUntilReplyHandled()
{
    Clock::setTimerScale(0.1); // a 1 s time-out, well above the slow reply
    WindowRun run;
    run.create({ QStringLiteral("a") }, 25);
    run.pick(0);
    ScriptedReply slow = quota(100000, 10);
    slow.delayMs = 400;
    run.server.enqueue(slow);

    run.start();
    QVERIFY(run.waitRequests(1));
    QVERIFY(run.form->pushRun()->requestInFlight());
    run.start(); // click fires again while the first reply is awaited

    QVERIFY(QTest::qWaitFor([&]() { return run.form->pushRun()->requestDeferred(); }, Wait));
    QCOMPARE(run.server.requestCount(), size_t(1));
    QVERIFY(run.waitLogged(Done));
    QVERIFY(run.waitIdle());
    QCOMPARE(
        batches(run.server), (QStringList { QStringLiteral("0-9"), QStringLiteral("10-19"), QStringLiteral("20-24") }));
    QCOMPARE(control<QLineEdit>(run.form, "cheng")->text(), QStringLiteral("25"));
}

void TestPushRun::switchDuringRequest_newListStartsAtItsBeginning()
{
    Clock::setTimerScale(0.1);
    WindowRun run;
    run.create({ QStringLiteral("a"), QStringLiteral("b") }, 25);
    run.pick(0);
    ScriptedReply slow = quota(3, 10);
    slow.delayMs = 400;
    run.server.enqueue(slow);

    run.start();
    QVERIFY(run.waitRequests(1));
    run.pick(1);
    QVERIFY(run.waitRequests(2));

    // The reply to list a counts, but list b starts at its own beginning with its own batch size.
    const RecordedRequest second = run.server.requests().at(1);
    QVERIFY(QString::fromStdString(second.target).contains(QStringLiteral("site=b")));
    QVERIFY(QString::fromStdString(second.body).startsWith(QStringLiteral("http://b.example.com/u0\r\n")));
    QCOMPARE(urlCount(second.body), 10);
    QVERIFY(run.logged(QStringLiteral(" 本次提交成功10条 剩余配额为3次")));
    QCOMPARE(control<QLineEdit>(run.form, "Edit6")->text(), QStringLiteral("10"));
    control<QCheckBox>(run.form, "tingzhi")->click();
    QVERIFY(run.waitLogged(Stopped));
    QVERIFY(run.waitIdle());
}

void TestPushRun::startDuringRequest_keepsOneChainAndThePause()
{
    Clock::setTimerScale(0.1); // jian 1 s waits 100 ms; the service takes 200 ms to answer
    WindowRun run;
    run.create({ QStringLiteral("a") }, 70);
    run.pick(0);
    using Steady = std::chrono::steady_clock;
    std::mutex mutex;
    std::vector<Steady::time_point> arrivals;
    run.server.setHandler([&](const RecordedRequest &r) {
        std::lock_guard lock(mutex);
        arrivals.push_back(Steady::now());
        ScriptedReply reply = quota(100000, urlCount(r.body));
        reply.delayMs = 200;
        return reply;
    });

    run.start();
    QVERIFY(run.waitRequests(1));
    run.start(); // click fires again while the first reply is awaited

    QVERIFY(run.waitRequests(6));
    control<QCheckBox>(run.form, "tingzhi")->click();
    QVERIFY(run.waitLogged(Stopped));
    QVERIFY(run.waitIdle());
    std::lock_guard lock(mutex);
    // One request at a time, and each batch leaves the interval after the reply to the one before: the 200 ms
    // answer and the 100 ms pause.
    for (size_t i = 1; i < arrivals.size(); ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(arrivals[i] - arrivals[i - 1]);
        QVERIFY2(gap.count() >= 280,
            qPrintable(QStringLiteral("request %1 came %2 ms after the one before").arg(i).arg(gap.count())));
    }
    const QStringList sent = batches(run.server);
    for (int i = 0; i < sent.size(); ++i)
        QCOMPARE(sent.at(i), QStringLiteral("%1-%2").arg(i * 10).arg(i * 10 + 9));
}

void TestPushRun::quotaErrorAfterSwitch_leavesNewListAlone_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("400") << 400;
    QTest::newRow("401") << 401;
}

void TestPushRun::quotaErrorAfterSwitch_leavesNewListAlone()
{
    QFETCH(int, status);
    Clock::setTimerScale(0.1);
    WindowRun run;
    run.create({ QStringLiteral("a"), QStringLiteral("b") }, 25);
    run.pick(0);
    ScriptedReply refused = ScriptedReply::json(R"({"error":401,"message":"over quota"})", status);
    refused.delayMs = 400;
    run.server.enqueue(refused);

    run.start();
    QVERIFY(run.waitRequests(1));
    run.pick(1); // the operator moves on while list a's request is out
    QVERIFY(run.waitLogged(Failed));

    // The refusal was list a's: list b is neither ended nor told it was.
    const QStringList log = run.messages();
    const qsizetype at = log.indexOf(QStringLiteral(" 百度返回错误代码:%1").arg(status));
    QVERIFY2(at >= 0, qPrintable(log.join(QLatin1Char('|'))));
    // The service's own message follows the run's lines.
    QCOMPARE(log.mid(at),
        (QStringList {
            QStringLiteral(" 百度返回错误代码:%1").arg(status), Failed, QStringLiteral(" 百度返回信息:over quota") }));
    QCOMPARE(control<QLineEdit>(run.form, "jin")->text(), QStringLiteral("0"));
    QVERIFY(run.waitLogged(Done));
    QCOMPARE(batches(run.server),
        (QStringList {
            QStringLiteral("0-9"), QStringLiteral("0-9"), QStringLiteral("10-19"), QStringLiteral("20-24") }));
    QVERIFY(QString::fromStdString(run.server.requests().at(1).target).contains(QStringLiteral("site=b")));
}

void TestPushRun::closedWithoutStatusLine_sentOnceAndRetriedAfterPause()
{
    if (g_tls != LocalServer::Tls::Off)
        QSKIP("the closing service speaks plain HTTP");
    ClosingService service;
    FormFixture fixture;
    fixture.writeFile(QStringLiteral("接口.txt"), (service.url() + QStringLiteral("|a.txt\r\n")).toUtf8());
    fixture.writeFile(QStringLiteral("a.txt"), listFile(QStringLiteral("a"), 25));
    TForm1 *form = fixture.create();
    control<QLineEdit>(form, "jian")->setText(QStringLiteral("1"));
    control<QComboBox>(form, "jiekou")->setCurrentIndex(0);
    Q_EMIT control<QComboBox>(form, "jiekou")->activated(0);
    const auto failures = [&fixture]() { return fixture.logMessages().count(Failed); };

    control<QPushButton>(form, "Button1")->click();

    QVERIFY(QTest::qWaitFor([&]() { return failures() == 1; }, Wait));
    QCOMPARE(service.requests, 1); // nothing went again behind the run's back
    const QStringList log = fixture.logMessages();
    QCOMPARE(log.mid(log.size() - 2), (QStringList { QStringLiteral(" 百度返回错误代码:-1"), Failed }));
    QVERIFY(form->pushRun()->pauseTimer()->isActive());
    // The run sends the batch again itself, after the pause and the interval.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(QTest::qWaitFor([&]() { return failures() == 2; }, Wait));
    QCOMPARE(service.requests, 2);
    QVERIFY(clock.elapsed() >= Clock::scaled(3000) + Clock::scaled(1000) - 20);
    control<QCheckBox>(form, "tingzhi")->click();
    QVERIFY(QTest::qWaitFor([&]() { return fixture.logMessages().contains(Stopped); }, Wait));
    QVERIFY(QTest::qWaitFor([&]() { return form->pushRun()->idle(); }, Wait));
}

void TestPushRun::typingOverPickedInterface_runGoesOnWithIt()
{
    WindowRun run;
    run.create({ QStringLiteral("a"), QStringLiteral("b") }, 25);
    run.pick(0);
    control<QLineEdit>(run.form, "jin")->setText(QStringLiteral("5"));
    run.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(run.form));
    control<QComboBox>(run.form, "jiekou")->lineEdit()->setFocus();

    QTest::keyClick(control<QComboBox>(run.form, "jiekou")->lineEdit(),
        Qt::Key_X); // an item is still selected under the typed text

    QCOMPARE(run.messages().last(), QStringLiteral(" 请选择下拉列表选择要推送的接口!"));
    QCOMPARE(control<QLineEdit>(run.form, "jin")->text(), QStringLiteral("5"));
    run.start();
    QVERIFY(run.waitRequests(1));
    QVERIFY(QString::fromStdString(run.server.requests().at(0).target).contains(QStringLiteral("site=a")));
    QCOMPARE(batches(run.server).first(), QStringLiteral("5-14"));
    control<QCheckBox>(run.form, "tingzhi")->click();
    QVERIFY(run.waitLogged(Stopped));
    QVERIFY(run.waitIdle());
}

void TestPushRun::stopBox_letsPendingRequestGoThenStops()
{
    WindowRun run;
    run.create({ QStringLiteral("a") }, 25);
    run.pick(0);

    run.start();
    QVERIFY(run.form->pushRun()->sendTimer()->isActive());
    control<QCheckBox>(run.form, "tingzhi")->click(); // checked while the request is pending

    QVERIFY(run.waitLogged(Stopped));
    QVERIFY(run.waitIdle());
    QCOMPARE(batches(run.server), QStringList { QStringLiteral("0-9") });
    control<QCheckBox>(run.form, "tingzhi")->click(); // unchecking restarts nothing by itself
    QTest::qWait(200);
    QVERIFY(run.idle());
    QCOMPARE(run.server.requestCount(), size_t(1));

    run.start(); // Start goes on from jin
    QVERIFY(run.waitLogged(Done));
    QCOMPARE(
        batches(run.server), (QStringList { QStringLiteral("0-9"), QStringLiteral("10-19"), QStringLiteral("20-24") }));

    control<QCheckBox>(run.form, "tingzhi")->click();
    const qsizetype lines = run.messages().size();
    run.start();
    QCOMPARE(run.messages().size(), lines + 1);
    QCOMPARE(run.messages().last(), Stopped);
    QVERIFY(run.idle());
}

void TestPushRun::dayGate_holdsRunUntilStopBoxClicked()
{
    QDateTime now(QDate(2026, 3, 1), QTime(23, 59, 0));
    Clock::setNow([&now]() { return now; });
    WindowRun run;
    run.create({ QStringLiteral("a") }, 25);
    run.pick(0);
    QCOMPARE(run.form->pushRun()->resumeDate(), QDate(2026, 3, 1));

    now = QDateTime(QDate(2026, 3, 2), QTime(0, 1, 0));
    const qsizetype lines = run.messages().size();
    run.start();
    QVERIFY(run.idle());
    QCOMPARE(run.messages().size(), lines); // no message at all
    QTest::qWait(100);
    QCOMPARE(run.server.requestCount(), size_t(0));

    control<QCheckBox>(run.form, "tingzhi")->click();
    control<QCheckBox>(run.form, "tingzhi")->click(); // checked and unchecked: today is the resume day
    QCOMPARE(run.form->pushRun()->resumeDate(), QDate(2026, 3, 2));
    QVERIFY(!control<QCheckBox>(run.form, "tingzhi")->isChecked());
    run.start();
    QVERIFY(run.waitLogged(Done));
    QCOMPARE(run.server.requestCount(), size_t(3));
}

void TestPushRun::unattended_walksAllInterfaces_data()
{
    QTest::addColumn<bool>("loop");
    QTest::newRow("waits for the next day") << false;
    QTest::newRow("loops at once") << true;
}

void TestPushRun::unattended_walksAllInterfaces()
{
    QFETCH(bool, loop);
    QDateTime now(QDate(2026, 3, 1), QTime(22, 0, 0));
    Clock::setNow([&now]() { return now; });
    Clock::setTimerScale(0.005); // quanjuguaji ticks every 300 ms
    WindowRun run;
    run.create({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }, 3, QString());
    Clock::setTimerScale(Scale);
    run.pick(0);
    control<QCheckBox>(run.form, "guaji")->setChecked(true);
    control<QCheckBox>(run.form, "xunhuan")->setChecked(loop);
    const auto sites = [&run]() {
        QStringList out;
        for (const RecordedRequest &r : run.server.requests())
            out.append(
                QString::fromStdString(r.target).section(QLatin1Char('='), 1, 1).section(QLatin1Char('&'), 0, 0));
        return out;
    };

    run.start();

    QVERIFY(run.waitRequests(4 - int(!loop)));
    QCOMPARE(sites().mid(0, 3), (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
    QCOMPARE(sentUrls(run.server).mid(0, 3),
        (QStringList { QStringLiteral("http://a.example.com/u0\r\nhttp://a.example.com/u1\r\nhttp://a.example.com/u2")
                           .split(QStringLiteral("\r\n")) }));
    if (loop) {
        QCOMPARE(sites().at(3), QStringLiteral("a"));
        QCOMPARE(run.form->pushRun()->resumeDate(), QDate(2026, 3, 1));
        QVERIFY(!run.form->pushRun()->dayTimer()->isActive());
        control<QCheckBox>(run.form, "tingzhi")->click();
        QVERIFY(run.waitLogged(Stopped));
        QVERIFY(run.waitIdle());
        return;
    }
    // After the last list the walk is back at interface 0 and waits for the next day.
    QVERIFY(QTest::qWaitFor([&]() { return run.form->pushRun()->dayTimer()->isActive(); }, Wait));
    QCOMPARE(run.form->pushRun()->resumeDate(), QDate(2026, 3, 2));
    QCOMPARE(control<QComboBox>(run.form, "jiekou")->currentText(), run.endpoint(QStringLiteral("a")));
    QCOMPARE(run.form->pushRun()->interfaces().currentIndex(), 0);
    QTest::qWait(700); // two quanjuguaji ticks on the old day
    QVERIFY(run.idle());
    QCOMPARE(run.server.requestCount(), size_t(3));
    QVERIFY(!run.logged(Done));

    now = QDateTime(QDate(2026, 3, 2), QTime(0, 0, 30));
    QVERIFY(run.waitRequests(4));
    QCOMPARE(sites().at(3), QStringLiteral("a"));
    control<QCheckBox>(run.form, "tingzhi")->click();
    QVERIFY(run.waitLogged(Stopped));
    QVERIFY(QTest::qWaitFor([&]() { return !run.form->pushRun()->requestInFlight(); }, Wait));
}

// Unattended, a reply of success that cannot be read is logged with its text; its batch is not sent again, the walk
// goes on to the end, and no box waits for the operator.
void TestPushRun::unattended_unreadableReply_walkGoesOnWithoutABox()
{
    WindowRun run;
    run.server.setHandler([](const RecordedRequest &r) {
        if (r.target.find("site=a&") != std::string::npos)
            return ScriptedReply::json(R"({"success":1})");
        return quota(100000, urlCount(r.body));
    });
    run.create({ QStringLiteral("a"), QStringLiteral("b") }, 3);
    run.pick(0);
    control<QLineEdit>(run.form, "Edit6")->setText(QStringLiteral("1"));
    control<QCheckBox>(run.form, "guaji")->setChecked(true);

    run.start();

    QVERIFY2(QTest::qWaitFor([&]() { return run.form->pushRun()->dayTimer()->isActive(); }, 3 * Wait),
        "the walk to reach its end");
    QCOMPARE(sentUrls(run.server),
        (QStringList { QStringLiteral("http://a.example.com/u0"), QStringLiteral("http://a.example.com/u1"),
            QStringLiteral("http://a.example.com/u2"), QStringLiteral("http://b.example.com/u0"),
            QStringLiteral("http://b.example.com/u1"), QStringLiteral("http://b.example.com/u2") }));
    QCOMPARE(
        run.messages().filter(QStringLiteral(" 推送返回的内容里没有剩余配额和成功条数: {\"success\":1}")).size(), 3);
    QCOMPARE(run.messages().filter(QStringLiteral(" 无法读取返回内容,本批网址不再重复提交,继续下一批!")).size(), 3);
    QCOMPARE(control<QLineEdit>(run.form, "cheng")->text(), QStringLiteral("3"));
    QVERIFY(run.fixture.boxes.isEmpty());
}

// Unattended, a failure that reaches the error report goes to the run log, and its box, which nobody answers here,
// neither holds the walk nor opens a second time over itself.
void TestPushRun::unattended_failure_loggedAndNoBoxHoldsTheWalk()
{
    WindowRun run;
    run.create({ QStringLiteral("a"), QStringLiteral("b") }, 2);
    int open = 0;
    int most = 0;
    int shown = 0;
    const auto walked = [&run]() { return run.form->pushRun()->dayTimer()->isActive(); };
    MessageBox::setAnswerer([&](const MessageBox::Shown &) {
        ++shown;
        most = std::max(most, ++open);
        // The operator is away until the walk is over.
        (void)QTest::qWaitFor(walked, 3 * Wait);
        --open;
    });
    run.pick(0);
    control<QCheckBox>(run.form, "guaji")->setChecked(true);
    // A batch size that is no number fails every request of the first list.
    control<QLineEdit>(run.form, "Edit6")->setText(QStringLiteral("x"));

    run.start();

    QVERIFY2(QTest::qWaitFor(walked, 3 * Wait), "the walk to reach its end");
    QCOMPARE(sentUrls(run.server),
        (QStringList { QStringLiteral("http://b.example.com/u0"), QStringLiteral("http://b.example.com/u1") }));
    QCOMPARE(run.messages().filter(QStringLiteral(" 'x' is not a valid integer value")).size(), PushGiveUpTries);
    QVERIFY(run.logged(QStringLiteral(" 本批网址连续5次提交失败,放弃此接口,切换下一个接口!")));
    QCOMPARE(most, 1);
    QVERIFY(shown >= 1);
    QVERIFY(QTest::qWaitFor([&]() { return open == 0; }, Wait));
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QTEST_SET_MAIN_SOURCE_PATH
    TestPushRun test;
    int failed = QTest::qExec(&test, argc, argv);
    g_tls = LocalServer::Tls::TrustedByTests;
    failed += QTest::qExec(&test, argc, argv);
    return failed;
}
#include "tst_pushrun.moc"
