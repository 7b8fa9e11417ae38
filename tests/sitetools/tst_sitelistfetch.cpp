// The site list fetch against a local HTTPS server playing the webmaster platform.
#include "common/listfile.h"
#include "sitetools/sitelist.h"
#include "sitetools/sitelistfetch.h"
#include "sitetools/siteplatform.h"
#include "support/localserver.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
const std::string kOneSite
    = R"({"status":0,"data":{"list":[{"id":"41","url":"https:\/\/m.b.cn\/","root_domain":"b.cn"},)"
      R"({"id":"42","url":"http:\/\/www.a.com\/","root_domain":"a.com"}]}})";
} // namespace

class TestSiteListFetch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void request_hasThePlatformsShape();
    void request_emptyCookie_sendsNoCookieHeader();
    void request_followsRedirects();
    void request_redirectElsewhere_failsAndCookieStays_data();
    void request_redirectElsewhere_failsAndCookieStays();
    void fetch_writesDomainList();
    void fetch_noRecord_writesEmptyFile();
    void fetch_failure_keepsFileAndSaysWhy_data();
    void fetch_failure_keepsFileAndSaysWhy();
    void fetch_noConnection_saysWhy();

private:
    // Domain list path in the test's temporary folder; all slots share this one file, and cleanup
    // removes it.
    QString listPath() const { return m_dir.path() + QLatin1Char('/') + domainListFileName(); }
    QTemporaryDir m_dir;
};

void TestSiteListFetch::initTestCase()
{
    // The fetches below depend on this to accept servers started with TrustedByTests; an Untrusted
    // server is still rejected (see the certificate row).
    LocalServer::trustTestAuthority();
    QVERIFY(m_dir.isValid());
}

void TestSiteListFetch::cleanup()
{
    // Runs after every slot: clears the test base URL and deletes the list file, so each slot
    // starts without a file unless it writes one.
    SitePlatform::setBaseUrlForTesting(QString());
    QFile::remove(listPath());
}

void TestSiteListFetch::request_hasThePlatformsShape()
{
    // The program's own setting: the real platform over HTTPS.
    const HttpRequest real = siteListRequest(QStringLiteral("BDUSS=abc"));
    QCOMPARE(real.url, QStringLiteral("https://ziyuan.baidu.com/site/getsite?page=1&pagesize=1500"));
    QCOMPARE(real.headers.size(), 5);
    QCOMPARE(real.headers.at(1), (std::pair<QByteArray, QByteArray>("Host", "ziyuan.baidu.com")));
    QCOMPARE(real.headers.at(4), (std::pair<QByteArray, QByteArray>("Referer", "https://ziyuan.baidu.com/site/index")));

    // The second part sends the request to a local server through the overridden base URL. It
    // checks the method, target, HTTP/1.1, keep-alive, user agent, and the cookie passed through
    // unchanged.
    LocalServer platform(LocalServer::Tls::TrustedByTests);
    platform.enqueue(ScriptedReply::json(kOneSite));
    SitePlatform::setBaseUrlForTesting(platform.baseUrl());
    const SiteListOutcome outcome
        = fetchSiteList(siteListRequest(QStringLiteral("BDUSS=abc; SITEMAPSESSID=x")), listPath());
    QVERIFY2(outcome.written, qPrintable(outcome.failure));
    QCOMPARE(platform.requestCount(), size_t(1));
    const RecordedRequest r = platform.requests().front();
    QCOMPARE(r.method, std::string("GET"));
    QCOMPARE(r.target, std::string("/site/getsite?page=1&pagesize=1500"));
    QCOMPARE(r.version, std::string("HTTP/1.1"));
    QCOMPARE(r.header("connection"), std::string("keep-alive"));
    QCOMPARE(QString::fromStdString(r.header("host")), QStringLiteral("127.0.0.1:%1").arg(platform.port()));
    QCOMPARE(r.header("user-agent"),
        std::string("Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 "
                    "(KHTML, like Gecko) Chrome/72.0.3626.109 Safari/537.36"));
    QCOMPARE(r.header("cookie"), std::string("BDUSS=abc; SITEMAPSESSID=x"));
    QCOMPARE(QString::fromStdString(r.header("referer")), platform.baseUrl() + QStringLiteral("/site/index"));
}

// An empty cookie string leaves the Cookie header out entirely rather than sending it empty.
void TestSiteListFetch::request_emptyCookie_sendsNoCookieHeader()
{
    LocalServer platform(LocalServer::Tls::TrustedByTests);
    platform.enqueue(ScriptedReply::json(kOneSite));
    SitePlatform::setBaseUrlForTesting(platform.baseUrl());
    QVERIFY(fetchSiteList(siteListRequest(QString()), listPath()).written);
    QVERIFY(!platform.requests().front().hasHeader("cookie"));
}

void TestSiteListFetch::request_followsRedirects()
{
    LocalServer platform(LocalServer::Tls::TrustedByTests);
    // The first path is answered with a 302 to a relative Location on the same server; any other
    // path gets the site list. The fetch follows the redirect, keeps Cookie and Host on the second
    // request, and writes both sites.
    platform.setHandler([](const RecordedRequest &r) {
        if (r.path != "/site/getsite")
            return ScriptedReply::json(kOneSite);
        ScriptedReply moved = ScriptedReply::text("moved", 302);
        moved.headers.emplace_back("Location", "/site/getsite2?page=1&pagesize=1500");
        return moved;
    });
    SitePlatform::setBaseUrlForTesting(platform.baseUrl());
    const SiteListOutcome outcome = fetchSiteList(siteListRequest(QStringLiteral("c=1")), listPath());
    QVERIFY2(outcome.written, qPrintable(outcome.failure));
    QCOMPARE(outcome.count, 2);
    const RecordedRequest last = platform.requests().back();
    QCOMPARE(last.path, std::string("/site/getsite2"));
    QCOMPARE(last.header("cookie"), std::string("c=1"));
    QCOMPARE(last.header("host"), "127.0.0.1:" + std::to_string(platform.port()));
}

// Redirect targets on another origin: https on a different port, or plain http.
void TestSiteListFetch::request_redirectElsewhere_failsAndCookieStays_data()
{
    QTest::addColumn<int>("tls");
    QTest::newRow("https on another port") << int(LocalServer::Tls::TrustedByTests);
    QTest::newRow("plain http") << int(LocalServer::Tls::Off);
}

// The platform answers every request with a 302 to the other server's absolute URL. The fetch must
// stop there, name that base URL in the failure, keep the cookie value out of the text, and leave
// the existing list file alone.
void TestSiteListFetch::request_redirectElsewhere_failsAndCookieStays()
{
    QFETCH(int, tls);
    LocalServer elsewhere(static_cast<LocalServer::Tls>(tls));
    elsewhere.setDefault(ScriptedReply::json(kOneSite));
    LocalServer platform(LocalServer::Tls::TrustedByTests);
    ScriptedReply moved = ScriptedReply::text("moved", 302);
    moved.headers.emplace_back("Location", elsewhere.url(QStringLiteral("/collect")).toStdString());
    platform.setDefault(moved);
    SitePlatform::setBaseUrlForTesting(platform.baseUrl());
    writeListFile(listPath(), { QStringLiteral("kept") });

    const SiteListOutcome outcome = fetchSiteList(siteListRequest(QStringLiteral("secret-cookie")), listPath());

    QVERIFY(!outcome.written);
    QVERIFY2(outcome.failure.contains(elsewhere.baseUrl()), qPrintable(outcome.failure));
    QVERIFY(!outcome.failure.contains(QStringLiteral("secret-cookie")));
    QCOMPARE(platform.requestCount(), size_t(1));
    // Waits 100 ms so that a request wrongly sent to the other server would have time to arrive
    // before its count is checked.
    QTest::qWait(100);
    QCOMPARE(elsewhere.requestCount(), size_t(0));
    QCOMPARE(readListFile(listPath()), QStringList { QStringLiteral("kept") });
}

void TestSiteListFetch::fetch_writesDomainList()
{
    LocalServer platform(LocalServer::Tls::TrustedByTests);
    platform.enqueue(ScriptedReply::json(kOneSite));
    SitePlatform::setBaseUrlForTesting(platform.baseUrl());
    // The three old lines must be replaced entirely; afterwards the file holds exactly the two
    // entries, each ending in CR LF.
    writeListFile(listPath(), { QStringLiteral("old1"), QStringLiteral("old2"), QStringLiteral("old3") });
    const SiteListOutcome outcome = fetchSiteList(siteListRequest(QStringLiteral("c=1")), listPath());
    QVERIFY(outcome.written);
    QCOMPARE(outcome.count, 2);
    QVERIFY(outcome.failure.isEmpty());
    QFile file(listPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("https://m.b.cn\r\nwww.a.com\r\n"));
}

// An empty site list still counts as success, with count 0, and it truncates the old file to zero
// bytes.
void TestSiteListFetch::fetch_noRecord_writesEmptyFile()
{
    LocalServer platform(LocalServer::Tls::TrustedByTests);
    platform.enqueue(ScriptedReply::json(R"({"status":0,"data":{"list":[]}})"));
    SitePlatform::setBaseUrlForTesting(platform.baseUrl());
    writeListFile(listPath(), { QStringLiteral("old") });
    const SiteListOutcome outcome = fetchSiteList(siteListRequest(QStringLiteral("c=1")), listPath());
    QVERIFY(outcome.written);
    QCOMPARE(outcome.count, 0);
    QFile file(listPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.size(), 0);
}

// Each row sets up one failure, and the failure text must start with the row's reason. padding
// adds 16 * 1024 * 1024 = 16777216 bytes, the cap named in the message; truncated breaks the reply
// off before it is complete.
void TestSiteListFetch::fetch_failure_keepsFileAndSaysWhy_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("untrusted");
    QTest::addColumn<int>("padding");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<QString>("reason");
    const QByteArray site(kOneSite.c_str());
    // A non-success status fails even though the body is a valid site list.
    QTest::newRow("403") << 403 << site << false << 0 << false << QStringLiteral("平台回复状态 403");
    QTest::newRow("500") << 500 << QByteArray("oops") << false << 0 << false << QStringLiteral("平台回复状态 500");
    // A 200 reply whose record lacks its second field makes the fetch fail instead of throwing,
    // and the old file stays.
    QTest::newRow("line without a second field")
        << 200 << QByteArray(R"({"id":"7""url":"http:\/\/a.com\/","root_domain":1})") << false << 0 << false
        << QStringLiteral("回复中没有可读的站点列表");
    QTest::newRow("certificate not trusted")
        << 200 << site << true << 0 << false << QStringLiteral("平台证书未通过验证");
    QTest::newRow("reply over 16 MB") << 200 << site << false << 16 * 1024 * 1024 << false
                                      << QStringLiteral("回复超过 16777216 字节的上限");
    QTest::newRow("reply broken off") << 200 << site << false << 0 << true << QStringLiteral("平台回复不完整（");
}

void TestSiteListFetch::fetch_failure_keepsFileAndSaysWhy()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, untrusted);
    QFETCH(int, padding);
    QFETCH(bool, truncated);
    QFETCH(QString, reason);
    // Untrusted starts a server whose certificate the fetch rejects.
    LocalServer platform(untrusted ? LocalServer::Tls::Untrusted : LocalServer::Tls::TrustedByTests);
    ScriptedReply reply = ScriptedReply::json(body.toStdString(), status);
    // The failure path is the same for every row: nothing written, no cookie value in the message,
    // and the old "kept" line intact.
    reply.padding = size_t(padding);
    reply.truncated = truncated;
    platform.setDefault(reply);
    SitePlatform::setBaseUrlForTesting(platform.baseUrl());
    writeListFile(listPath(), { QStringLiteral("kept") });
    const SiteListOutcome outcome = fetchSiteList(siteListRequest(QStringLiteral("secret-cookie")), listPath());
    QVERIFY(!outcome.written);
    QVERIFY2(outcome.failure.startsWith(reason), qPrintable(outcome.failure));
    QVERIFY(!outcome.failure.contains(QStringLiteral("secret-cookie")));
    QCOMPARE(readListFile(listPath()), QStringList { QStringLiteral("kept") });
}

void TestSiteListFetch::fetch_noConnection_saysWhy()
{
    // The server is created only to get a port, then destroyed at the end of the block, so
    // connecting to base fails.
    QString base;
    {
        LocalServer gone(LocalServer::Tls::TrustedByTests);
        base = gone.baseUrl();
    }
    SitePlatform::setBaseUrlForTesting(base);
    const SiteListOutcome outcome = fetchSiteList(siteListRequest(QStringLiteral("c=1")), listPath());
    QVERIFY(!outcome.written);
    QVERIFY2(outcome.failure.startsWith(QStringLiteral("无法连接平台（")), qPrintable(outcome.failure));
    // No list file existed before the call (cleanup removed it), and a failed connection creates
    // none.
    QVERIFY(!QFile::exists(listPath()));
}

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSiteListFetch)
#include "tst_sitelistfetch.moc"
