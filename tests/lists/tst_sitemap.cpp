// The sitemap reader and the auto mode's list refresh from a sitemap, against local servers playing the site.
#include "common/abort.h"
#include "common/listfile.h"
#include "lists/sitemap.h"
#include "lists/sitemapfetch.h"
#include "support/gzipdata.h"
#include "support/localserver.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
const char *const Ns = "http://www.sitemaps.org/schemas/sitemap/0.9";

std::string urlset(const std::vector<std::string> &locs)
{
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset xmlns=\"") + Ns + "\">\n";
    for (const std::string &loc : locs)
        xml += "  <url><loc>" + loc + "</loc><lastmod>2026-01-01</lastmod></url>\n";
    return xml + "</urlset>\n";
}

std::string sitemapIndex(const std::vector<std::string> &locs)
{
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sitemapindex xmlns=\"") + Ns + "\">\n";
    for (const std::string &loc : locs)
        xml += "  <sitemap><loc>" + loc + "</loc></sitemap>\n";
    return xml + "</sitemapindex>\n";
}

ScriptedReply xmlReply(const std::string &body)
{
    ScriptedReply reply = ScriptedReply::text(body);
    reply.contentType = "application/xml";
    return reply;
}

ScriptedReply gzipReply(const std::string &body)
{
    ScriptedReply reply = ScriptedReply::text(gzipData(body));
    reply.contentType = "application/x-gzip";
    return reply;
}

// A site whose files are served by path; any other path is a 404.
struct Site {
    LocalServer server;
    std::map<std::string, ScriptedReply> files;

    explicit Site(LocalServer::Tls tls = LocalServer::Tls::Off)
        : server(tls)
    {
        server.setHandler([this](const RecordedRequest &request) {
            const auto found = files.find(request.path);
            return found != files.end() ? found->second : ScriptedReply::text("not here", 404);
        });
    }
    std::string url(const std::string &path) const { return server.url(QString::fromStdString(path)).toStdString(); }
};
} // namespace

class TestSitemap final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QStringList m_log;

    QString listPath() const { return m_dir.filePath(QStringLiteral("list.txt")); }
    SitemapRefresh refresh(const std::string &address, bool probing = false)
    {
        return refreshListFromSitemap(
            QString::fromStdString(address), listPath(), [this](const QString &line) { m_log.append(line); }, probing);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        LocalServer::trustTestAuthority();
    }

    void init()
    {
        m_log.clear();
        writeListFile(listPath(), { QStringLiteral("http://old.example/1"), QStringLiteral("http://old.example/2") });
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("locs");
        QTest::addColumn<QString>("error");

        QTest::newRow("urlset in order, non-http skipped, extension locs ignored")
            << QByteArray("<urlset xmlns='http://www.sitemaps.org/schemas/sitemap/0.9'"
                          " xmlns:image='http://www.google.com/schemas/sitemap-image/1.1'>"
                          "<url><loc>\n  https://a.com/b?x=1&amp;y=2  \n</loc>"
                          "<image:image><image:loc>https://a.com/p.jpg</image:loc></image:image></url>"
                          "<url><loc>ftp://a.com/f</loc></url><url><loc>javascript:alert(1)</loc></url>"
                          "<url><loc>/relative</loc></url><url><loc>HTTP://a.com/a</loc></url></urlset>")
            << int(SitemapDocument::Kind::UrlSet)
            << QStringList { QStringLiteral("https://a.com/b?x=1&y=2"), QStringLiteral("HTTP://a.com/a") } << QString();
        QTest::newRow("index") << QByteArray(
            "<sitemapindex xmlns='http://www.sitemaps.org/schemas/sitemap/0.9'><sitemap>"
            "<loc>https://a.com/s1.xml</loc></sitemap><sitemap><loc>https://a.com/s2.xml.gz</loc>"
            "</sitemap></sitemapindex>")
                               << int(SitemapDocument::Kind::Index)
                               << QStringList { QStringLiteral("https://a.com/s1.xml"),
                                      QStringLiteral("https://a.com/s2.xml.gz") }
                               << QString();
        QTest::newRow("no namespace") << QByteArray("<urlset><url><loc>http://a.com/</loc></url></urlset>")
                                      << int(SitemapDocument::Kind::UrlSet)
                                      << QStringList { QStringLiteral("http://a.com/") } << QString();
        QTest::newRow("html page") << QByteArray("<html><body><a href='http://a.com/'>a</a></body></html>")
                                   << int(SitemapDocument::Kind::NotSitemap) << QStringList() << QStringLiteral("html");
        QTest::newRow("not xml") << QByteArray("hello") << int(SitemapDocument::Kind::NotSitemap) << QStringList()
                                 << QStringLiteral("XML");
        QTest::newRow("cut short") << QByteArray("<urlset><url><loc>http://a.com/</loc></url><url><lo")
                                   << int(SitemapDocument::Kind::Broken) << QStringList() << QStringLiteral("XML");
        QTest::newRow("entity expansion")
            << QByteArray("<?xml version='1.0'?><!DOCTYPE urlset [<!ENTITY a 'aaaaaaaaaa'>"
                          "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'><!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'>]>"
                          "<urlset><url><loc>http://a.com/&c;</loc></url></urlset>")
            << int(SitemapDocument::Kind::NotSitemap) << QStringList() << QStringLiteral("DTD");
        QTest::newRow("undefined entity") << QByteArray("<urlset><url><loc>http://a.com/&x;</loc></url></urlset>")
                                          << int(SitemapDocument::Kind::Broken) << QStringList() << QString();
        QTest::newRow("deep nesting") << QByteArray("<urlset>") + QByteArray("<a>").repeated(100000)
                                      << int(SitemapDocument::Kind::Broken) << QStringList() << QStringLiteral("嵌套");
    }

    void read()
    {
        QFETCH(QByteArray, xml);
        QFETCH(int, kind);
        QFETCH(QStringList, locs);
        QFETCH(QString, error);
        const SitemapDocument document = readSitemap(xml, SitemapMaxUrls);
        QCOMPARE(int(document.kind), kind);
        QCOMPARE(document.locs, locs);
        QCOMPARE(document.error.isEmpty(),
            kind == int(SitemapDocument::Kind::UrlSet) || kind == int(SitemapDocument::Kind::Index));
        QVERIFY2(document.error.contains(error), qPrintable(document.error));
    }

    // What comes piece by piece as it arrives reads exactly as the whole: one byte at a time, and in two halves;
    // bytes that do not decode are refused before anything is read, wherever they are, as with the whole at hand.
    void read_inPieces_sameAsWhole_data()
    {
        read_data();
        const QByteArray declaration("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
        const QByteArray entries = QByteArray::fromStdString(urlset(std::vector<std::string>(1000, "https://a.com/1")));
        QTest::newRow("undecodable, past the first 32 KB")
            << entries.chopped(10) + "<url><loc>https://a.com/\xBA</loc></url></urlset>\n"
            << int(SitemapDocument::Kind::NotSitemap) << QStringList() << QStringLiteral("incorrectly encoded");
        QTest::newRow("undecodable, in a comment after the root")
            << declaration + "<urlset><url><loc>https://a.com/1</loc></url></urlset>\n<!-- \xBA -->\n"
            << int(SitemapDocument::Kind::NotSitemap) << QStringList() << QStringLiteral("incorrectly encoded");
        QTest::newRow("declared Latin-1")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><urlset><url><loc>https://a.com/\xE9</loc>"
                          "</url></urlset>")
            << int(SitemapDocument::Kind::UrlSet) << QStringList { QStringLiteral("https://a.com/é") } << QString();
    }

    void read_inPieces_sameAsWhole()
    {
        QFETCH(QByteArray, xml);
        QFETCH(int, kind);
        QFETCH(QStringList, locs);
        QFETCH(QString, error);
        const SitemapDocument whole = readSitemap(xml, SitemapMaxUrls);
        QCOMPARE(int(whole.kind), kind);
        QCOMPARE(whole.locs, locs);
        QVERIFY2(whole.error.contains(error), qPrintable(whole.error));
        for (const qsizetype piece : { qsizetype(1), xml.size() / 2 + 1 }) {
            SitemapReader reader(SitemapMaxUrls);
            for (qsizetype at = 0; at < xml.size(); at += piece)
                reader.addData(xml.mid(at, piece));
            const SitemapDocument pieces = reader.finish();
            QCOMPARE(pieces.kind, whole.kind);
            QCOMPARE(pieces.locs, whole.locs);
            QCOMPARE(pieces.error, whole.error);
        }
    }

    // Plain web addresses are told apart without a full URL parse; the answer must stay the URL parser's.
    void pushableUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("pushable");
        QTest::newRow("plain, query, escape")
            << QStringLiteral("https://www.ex-ample.com/a/b_c.html?x=1&y=%2F") << true;
        QTest::newRow("upper case") << QStringLiteral("HTTP://A.COM") << true;
        QTest::newRow("sub-delimiters") << QStringLiteral("http://a.com/~u/!$&'()*+,;=:@") << true;
        QTest::newRow("query right after host") << QStringLiteral("https://a.com?q") << true;
        QTest::newRow("fragment") << QStringLiteral("https://a.com/a#top") << true;
        QTest::newRow("port") << QStringLiteral("http://a.com:8080/x") << true;
        QTest::newRow("port out of range") << QStringLiteral("http://a.com:99999/") << false;
        QTest::newRow("user") << QStringLiteral("http://user@a.com/") << true;
        QTest::newRow("address") << QStringLiteral("http://1.2.3.4/") << true;
        QTest::newRow("IPv6") << QStringLiteral("http://[::1]/") << true;
        QTest::newRow("empty label") << QStringLiteral("http://a..com/") << false;
        QTest::newRow("label starts with hyphen") << QStringLiteral("http://-a.com/") << false;
        QTest::newRow("label ends with hyphen") << QStringLiteral("http://a-.com/") << false;
        QTest::newRow("label of 63") << QStringLiteral("http://%1.com/").arg(QString(63, u'a')) << true;
        QTest::newRow("label of 64") << QStringLiteral("http://%1.com/").arg(QString(64, u'a')) << false;
        QTest::newRow("no host") << QStringLiteral("http:///path") << false;
        QTest::newRow("one slash") << QStringLiteral("http:/a.com") << false;
        QTest::newRow("space") << QStringLiteral("http://a.com/a b") << false;
        QTest::newRow("bad escape") << QStringLiteral("http://a.com/%zz") << false;
        QTest::newRow("escape cut off") << QStringLiteral("http://a.com/a%4") << false;
        QTest::newRow("bar") << QStringLiteral("http://a.com/a|b") << false;
        QTest::newRow("quote") << QStringLiteral("http://a.com/a\"b") << false;
        QTest::newRow("tab") << QStringLiteral("http://a.com/\t") << false;
        QTest::newRow("non-ASCII path") << QStringLiteral("http://a.com/路径") << true;
        QTest::newRow("other scheme") << QStringLiteral("ftp://a.com/") << false;
        QTest::newRow("longer scheme") << QStringLiteral("httpx://a.com/") << false;
    }

    void pushableUrl()
    {
        QFETCH(QString, url);
        QFETCH(bool, pushable);
        QCOMPARE(isPushableUrl(url), pushable);
    }

    void read_moreLocsThanAllowed_refused()
    {
        const QByteArray xml
            = QByteArray::fromStdString(urlset({ "http://a.com/1", "http://a.com/2", "http://a.com/3" }));
        QCOMPARE(readSitemap(xml, 3).locs.size(), 3);
        const SitemapDocument over = readSitemap(xml, 2);
        QCOMPARE(over.kind, SitemapDocument::Kind::Broken);
        QVERIFY(over.locs.isEmpty());
    }

    void gunzip_boundsAndBreaks()
    {
        const std::string xml = urlset({ "http://a.com/1" });
        QString error;
        QCOMPARE(gunzip(QByteArray::fromStdString(gzipData(xml)), 1024, &error), QByteArray::fromStdString(xml));
        // Inflating exactly to the bound is fine, one byte past is not.
        const std::string zeros(4096, '\0');
        QVERIFY(gunzip(QByteArray::fromStdString(gzipData(zeros)), 4096, &error));
        QVERIFY(!gunzip(QByteArray::fromStdString(gzipData(zeros)), 4095, &error));
        QVERIFY(error.contains(QStringLiteral("解压后超过")));
        const QByteArray cut = QByteArray::fromStdString(gzipData(xml)).chopped(10);
        QVERIFY(!gunzip(cut, 1024, &error));
        QVERIFY(error.contains(QStringLiteral("gzip")));
        QVERIFY(!gunzip("\x1f\x8b garbage", 1024, &error));
    }

    void addressNamesASitemap_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("sitemap");
        QTest::newRow("xml") << QStringLiteral("https://a.com/sitemap.xml") << true;
        QTest::newRow("gz, upper case") << QStringLiteral("https://a.com/SITEMAP.XML.GZ") << true;
        QTest::newRow("query after") << QStringLiteral("https://a.com/sitemap.xml?v=2") << true;
        QTest::newRow("page") << QStringLiteral("https://a.com/index.html") << false;
        QTest::newRow("xml in query only") << QStringLiteral("https://a.com/list?f=a.xml") << false;
        QTest::newRow("gz only") << QStringLiteral("https://a.com/a.gz") << false;
    }

    void addressNamesASitemap()
    {
        QFETCH(QString, address);
        QFETCH(bool, sitemap);
        QCOMPARE(isSitemapAddress(address), sitemap);
    }

    void plainSitemap_writesLocsInOrder()
    {
        Site site(LocalServer::Tls::TrustedByTests);
        site.files["/sitemap.xml"]
            = xmlReply(urlset({ "https://a.com/3", "https://a.com/1", "mailto:x@a.com", "https://a.com/2" }));
        QCOMPARE(refresh(site.url("/sitemap.xml")), SitemapRefresh::Written);
        QCOMPARE(readListFile(listPath()),
            (QStringList { QStringLiteral("https://a.com/3"), QStringLiteral("https://a.com/1"),
                QStringLiteral("https://a.com/2") }));
        QCOMPARE(m_log, QStringList { QStringLiteral(" 网站地图已生成列表3条: list.txt") });
    }

    void index_followedInOrder_gzippedAndNested()
    {
        Site site;
        site.files["/index.xml"]
            = xmlReply(sitemapIndex({ site.url("/a.xml.gz"), site.url("/inner.xml"), site.url("/c.xml") }));
        site.files["/a.xml.gz"] = gzipReply(urlset({ "http://a.com/a1", "http://a.com/a2" }));
        site.files["/inner.xml"] = xmlReply(sitemapIndex({ site.url("/b.xml") }));
        site.files["/b.xml"] = xmlReply(urlset({ "http://a.com/b1" }));
        site.files["/c.xml"] = gzipReply(urlset({ "http://a.com/c1" })); // gzip whatever the name says
        QCOMPARE(refresh(site.url("/index.xml")), SitemapRefresh::Written);
        QCOMPARE(readListFile(listPath()),
            (QStringList { QStringLiteral("http://a.com/a1"), QStringLiteral("http://a.com/a2"),
                QStringLiteral("http://a.com/b1"), QStringLiteral("http://a.com/c1") }));
        QCOMPARE(site.server.requestCount(), size_t(5));
    }

    void failure_keepsOldListAndSaysWhereAndWhy_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("failedPath");
        QTest::addColumn<QString>("reason");
        QTest::newRow("status") << QStringLiteral("/missing.xml") << QStringLiteral("/missing.xml")
                                << QStringLiteral("状态码404");
        QTest::newRow("not xml") << QStringLiteral("/text.xml") << QStringLiteral("/text.xml") << QStringLiteral("XML");
        QTest::newRow("html") << QStringLiteral("/page.xml") << QStringLiteral("/page.xml") << QStringLiteral("html");
        QTest::newRow("broken gzip") << QStringLiteral("/broken.xml.gz") << QStringLiteral("/broken.xml.gz")
                                     << QStringLiteral("gzip");
        QTest::newRow("gzip bomb") << QStringLiteral("/bomb.xml.gz") << QStringLiteral("/bomb.xml.gz")
                                   << QStringLiteral("解压后超过50MB");
        QTest::newRow("very large file") << QStringLiteral("/huge.xml") << QStringLiteral("/huge.xml")
                                         << QStringLiteral("超过50MB");
        QTest::newRow("entity expansion")
            << QStringLiteral("/laughs.xml") << QStringLiteral("/laughs.xml") << QStringLiteral("DTD");
        QTest::newRow("one sitemap of an index fails")
            << QStringLiteral("/index.xml") << QStringLiteral("/missing.xml") << QStringLiteral("状态码404");
        QTest::newRow("index nested too deep")
            << QStringLiteral("/deep0.xml") << QStringLiteral("/deep2.xml") << QStringLiteral("嵌套超过2层");
    }

    void failure_keepsOldListAndSaysWhereAndWhy()
    {
        QFETCH(QString, path);
        QFETCH(QString, failedPath);
        QFETCH(QString, reason);
        Site site;
        site.files["/text.xml"] = ScriptedReply::text("just text");
        site.files["/page.xml"] = xmlReply("<html><body>hi</body></html>");
        std::string broken = gzipData(urlset({ "http://a.com/1" }));
        broken[broken.size() / 2] ^= 0x55;
        site.files["/broken.xml.gz"] = gzipReply("");
        site.files["/broken.xml.gz"].body = broken;
        // 60 MB of blanks inside a sitemap inflate from about 60 KB.
        static const std::string bomb = [] {
            std::string xml = urlset({});
            xml.insert(xml.find("</urlset>"), std::string(60 * 1024 * 1024, ' '));
            return gzipData(xml);
        }();
        site.files["/bomb.xml.gz"] = gzipReply("");
        site.files["/bomb.xml.gz"].body = bomb;
        ScriptedReply huge = xmlReply(urlset({ "http://a.com/1" }));
        huge.padding = 51 * 1024 * 1024;
        site.files["/huge.xml"] = huge;
        site.files["/laughs.xml"] = xmlReply("<?xml version='1.0'?><!DOCTYPE urlset [<!ENTITY a 'aaaaaaaaaa'>"
                                             "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>]>"
                                             "<urlset><url><loc>http://a.com/&b;</loc></url></urlset>");
        site.files["/one.xml"] = xmlReply(urlset({ "http://a.com/1" }));
        site.files["/index.xml"] = xmlReply(sitemapIndex({ site.url("/one.xml"), site.url("/missing.xml") }));
        site.files["/deep0.xml"] = xmlReply(sitemapIndex({ site.url("/deep1.xml") }));
        site.files["/deep1.xml"] = xmlReply(sitemapIndex({ site.url("/deep2.xml") }));
        site.files["/deep2.xml"] = xmlReply(sitemapIndex({ site.url("/one.xml") }));

        const QByteArray before = QByteArray(encodeListText(readListFile(listPath())));
        QCOMPARE(refresh(site.url(path.toStdString())), SitemapRefresh::Failed);
        QFile file(listPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QCOMPARE(m_log.size(), 1);
        const QString expected = QStringLiteral(" 网站地图读取失败,列表未更新: ") + site.server.url(failedPath) + u' ';
        QVERIFY2(m_log.front().startsWith(expected), qPrintable(m_log.front()));
        QVERIFY2(m_log.front().contains(reason), qPrintable(m_log.front()));
    }

    // The file is read while it comes: in single bytes, gzipped or not, it makes the same list; one that comes in
    // chunks past the limit, or is cut off, makes none, whatever was read of it.
    void streamedFile_data()
    {
        QTest::addColumn<bool>("gzipped");
        QTest::addColumn<int>("trickleMs");
        QTest::addColumn<size_t>("padding");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<QString>("reason"); // empty: written
        QTest::newRow("byte by byte") << false << 1 << size_t(0) << false << QString();
        QTest::newRow("gzipped, byte by byte") << true << 1 << size_t(0) << false << QString();
        QTest::newRow("past the limit, no length")
            << false << 0 << size_t(51 * 1024 * 1024) << false << QStringLiteral("超过50MB");
        QTest::newRow("cut off") << false << 0 << size_t(0) << true << QStringLiteral("没有得到回应");
    }

    void streamedFile()
    {
        QFETCH(bool, gzipped);
        QFETCH(int, trickleMs);
        QFETCH(size_t, padding);
        QFETCH(bool, truncated);
        QFETCH(QString, reason);
        Site site;
        const std::string xml = urlset({ "https://a.com/1", "https://a.com/2" });
        ScriptedReply reply = gzipped ? gzipReply(xml) : xmlReply(xml);
        reply.trickleMs = trickleMs;
        reply.padding = padding;
        reply.chunked = padding > 0;
        if (truncated) {
            // The half that comes is a whole document: what counts is that the reply as a whole never came.
            reply.body = xml + std::string(xml.size(), ' ');
            reply.contentType = "application/octet-stream"; // as sent, not compressed on the way
        }
        reply.truncated = truncated;
        site.files["/sitemap.xml"] = reply;

        const SitemapRefresh outcome = refresh(site.url("/sitemap.xml"));
        if (reason.isEmpty()) {
            QCOMPARE(outcome, SitemapRefresh::Written);
            QCOMPARE(readListFile(listPath()),
                (QStringList { QStringLiteral("https://a.com/1"), QStringLiteral("https://a.com/2") }));
            return;
        }
        QCOMPARE(outcome, SitemapRefresh::Failed);
        QCOMPARE(readListFile(listPath()).size(), 2);
        QCOMPARE(readListFile(listPath()).front(), QStringLiteral("http://old.example/1"));
        QVERIFY2(m_log.front().contains(reason), qPrintable(m_log.front()));
    }

    void redirect_followedToTheSitemap()
    {
        Site site;
        ScriptedReply moved = ScriptedReply::text("<urlset><url><loc>https://a.com/moved</loc></url></urlset>", 301);
        moved.headers = { { "Location", site.url("/sitemap.xml") } };
        site.files["/old.xml"] = moved;
        site.files["/sitemap.xml"] = xmlReply(urlset({ "https://a.com/1" }));
        QCOMPARE(refresh(site.url("/old.xml")), SitemapRefresh::Written);
        QCOMPARE(readListFile(listPath()), QStringList { QStringLiteral("https://a.com/1") });
    }

    void untrustedCertificate_refused()
    {
        Site site(LocalServer::Tls::Untrusted);
        site.files["/sitemap.xml"] = xmlReply(urlset({ "https://a.com/1" }));
        QCOMPARE(refresh(site.url("/sitemap.xml")), SitemapRefresh::Failed);
        QCOMPARE(readListFile(listPath()).size(), 2);
        QVERIFY2(m_log.front().contains(QStringLiteral("证书")), qPrintable(m_log.front()));
    }

    void probing_answerThatIsNoSitemap_leftToCaller()
    {
        Site site;
        site.files["/feed"] = xmlReply("<rss><channel/></rss>");
        site.files["/map"] = xmlReply(urlset({ "https://a.com/1" }));
        QCOMPARE(refresh(site.url("/feed"), true), SitemapRefresh::NotSitemap);
        QVERIFY(m_log.isEmpty());
        QCOMPARE(refresh(site.url("/map"), true), SitemapRefresh::Written);
        QCOMPARE(readListFile(listPath()), QStringList { QStringLiteral("https://a.com/1") });
    }

    // A sitemap refused for its document type is a sitemap the log names, not a page for the browser; a web page
    // with a document type of its own is still left to the caller.
    void probing_doctype_sitemapOrPage_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("outcome");
        QTest::newRow("sitemap with DTD")
            << QByteArray("<?xml version='1.0'?><!DOCTYPE urlset [<!ENTITY a 'aaaaaaaaaa'>]>"
                          "<urlset><url><loc>http://a.com/&a;</loc></url></urlset>")
            << int(SitemapRefresh::Failed);
        QTest::newRow("index with DTD") << QByteArray("<!DOCTYPE sitemapindex><sitemapindex/>")
                                        << int(SitemapRefresh::Failed);
        QTest::newRow("page with doctype")
            << QByteArray("<!DOCTYPE html><html><body><a href='http://a.com/'>a</a></body></html>")
            << int(SitemapRefresh::NotSitemap);
    }

    void probing_doctype_sitemapOrPage()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, outcome);
        Site site;
        site.files["/sitemap.xml"] = xmlReply(body.toStdString());
        QCOMPARE(int(refresh(site.url("/sitemap.xml"), true)), outcome);
        QCOMPARE(readListFile(listPath()).front(), QStringLiteral("http://old.example/1"));
        if (outcome == int(SitemapRefresh::NotSitemap)) {
            QVERIFY(m_log.isEmpty());
            return;
        }
        QCOMPARE(m_log.size(), 1);
        QVERIFY2(m_log.front().startsWith(QStringLiteral(" 网站地图读取失败,列表未更新: ")), qPrintable(m_log.front()));
        QVERIFY2(m_log.front().contains(QStringLiteral("DTD")), qPrintable(m_log.front()));
    }

    // Two sources read in one refresh, under bounds a test sets small: the first an index of two files with two
    // pages each, the second one file with two pages. A source over a bound of its own or of the whole refresh
    // fails and keeps its old list; what was written before stays.
    void budget_sourceOverABound_keepsItsOldList_data()
    {
        QTest::addColumn<QString>("bound");
        QTest::addColumn<qint64>("value"); // for bytes: beyond what the sources to the one named in bound hold
        QTest::addColumn<bool>("firstWritten");
        QTest::addColumn<bool>("secondWritten");
        QTest::addColumn<QString>("reason");
        QTest::newRow("within bounds") << QString() << qint64(0) << true << true << QString();
        QTest::newRow("source bytes, exactly") << "sourceBytes" << qint64(0) << true << true << QString();
        QTest::newRow("source bytes") << "sourceBytes" << qint64(-1) << false << true
                                      << QStringLiteral("网站地图解压后共超过");
        QTest::newRow("source addresses")
            << "sourceUrls" << qint64(3) << false << true << QStringLiteral("网址超过3条");
        QTest::newRow("refresh bytes, exactly") << "refreshBytes" << qint64(0) << true << true << QString();
        QTest::newRow("refresh bytes") << "refreshBytes" << qint64(-1) << true << false
                                       << QStringLiteral("本次更新读取的网站地图共超过");
        QTest::newRow("refresh addresses")
            << "refreshUrls" << qint64(5) << true << false << QStringLiteral("本次更新的网址共超过5条");
        QTest::newRow("refresh addresses, exactly") << "refreshUrls" << qint64(6) << true << true << QString();
    }

    void budget_sourceOverABound_keepsItsOldList()
    {
        QFETCH(QString, bound);
        QFETCH(qint64, value);
        QFETCH(bool, firstWritten);
        QFETCH(bool, secondWritten);
        QFETCH(QString, reason);
        Site site;
        const std::string index = sitemapIndex({ site.url("/a1.xml"), site.url("/a2.xml") });
        const std::string a1 = pagesOf("a1");
        const std::string a2 = pagesOf("a2");
        const std::string b = pagesOf("b");
        site.files["/a.xml"] = xmlReply(index);
        site.files["/a1.xml"] = xmlReply(a1);
        site.files["/a2.xml"] = xmlReply(a2);
        site.files["/b.xml"] = xmlReply(b);
        const qint64 firstBytes = qint64(index.size() + a1.size() + a2.size());
        SitemapBudget budget;
        if (bound == QLatin1String("sourceBytes"))
            budget.sourceBytes = firstBytes + value;
        else if (bound == QLatin1String("sourceUrls"))
            budget.sourceUrls = value;
        else if (bound == QLatin1String("refreshBytes"))
            budget.refreshBytes = firstBytes + qint64(b.size()) + value;
        else if (bound == QLatin1String("refreshUrls"))
            budget.refreshUrls = value;
        const QString second = m_dir.filePath(QStringLiteral("second.txt"));
        writeListFile(second, { QStringLiteral("http://old.example/3") });
        const auto logLine = [this](const QString &line) { m_log.append(line); };

        SitemapRefresher refresher(budget);
        const SitemapRefresh first = refresher.refresh(QString::fromStdString(site.url("/a.xml")), listPath(), logLine);
        const SitemapRefresh next = refresher.refresh(QString::fromStdString(site.url("/b.xml")), second, logLine);
        QCOMPARE(first, firstWritten ? SitemapRefresh::Written : SitemapRefresh::Failed);
        QCOMPARE(next, secondWritten ? SitemapRefresh::Written : SitemapRefresh::Failed);
        QCOMPARE(readListFile(listPath()),
            firstWritten
                ? QStringList({ QStringLiteral("https://a.com/a1-1"), QStringLiteral("https://a.com/a1-2"),
                    QStringLiteral("https://a.com/a2-1"), QStringLiteral("https://a.com/a2-2") })
                : QStringList({ QStringLiteral("http://old.example/1"), QStringLiteral("http://old.example/2") }));
        QCOMPARE(readListFile(second),
            secondWritten ? QStringList({ QStringLiteral("https://a.com/b-1"), QStringLiteral("https://a.com/b-2") })
                          : QStringList { QStringLiteral("http://old.example/3") });
        QCOMPARE(m_log.filter(QStringLiteral("网站地图读取失败")).size(), int(!firstWritten) + int(!secondWritten));
        if (!reason.isEmpty())
            QVERIFY2(!m_log.filter(reason).isEmpty(), qPrintable(m_log.join(u'\n')));
    }

    // Time is bounded likewise: a file still trickling in when the source's or the refresh's time is up is given
    // up, and a source that starts after the refresh's time is up reads nothing.
    void budget_timeUp_givesUpAndKeepsOldList_data()
    {
        QTest::addColumn<QString>("bound");
        QTest::addColumn<QString>("reason");
        QTest::newRow("source") << "sourceMs" << QStringLiteral("网站地图读取超过1秒,已停止");
        QTest::newRow("refresh") << "refreshMs" << QStringLiteral("本次更新超过1秒,已停止");
    }

    void budget_timeUp_givesUpAndKeepsOldList()
    {
        QFETCH(QString, bound);
        QFETCH(QString, reason);
        SitemapBudget budget;
        (bound == QLatin1String("sourceMs") ? budget.sourceMs : budget.refreshMs) = 1000;
        Site site;
        ScriptedReply slow = xmlReply(urlset({ "https://a.com/1", "https://a.com/2" }));
        slow.trickleMs = 100; // some 20 seconds for the whole
        site.files["/slow.xml"] = slow;
        site.files["/quick.xml"] = xmlReply(urlset({ "https://a.com/3" }));
        const auto logLine = [this](const QString &line) { m_log.append(line); };
        SitemapRefresher refresher(budget);
        QCOMPARE(refresher.refresh(QString::fromStdString(site.url("/slow.xml")), listPath(), logLine),
            SitemapRefresh::Failed);
        QCOMPARE(readListFile(listPath()).front(), QStringLiteral("http://old.example/1"));
        QCOMPARE(m_log.size(), 1);
        QVERIFY2(m_log.front().contains(reason), qPrintable(m_log.front()));
        // A quick source after it: a fresh start for a source's own time, none for the refresh's.
        const SitemapRefresh next
            = refresher.refresh(QString::fromStdString(site.url("/quick.xml")), listPath(), logLine);
        QCOMPARE(next, bound == QLatin1String("sourceMs") ? SitemapRefresh::Written : SitemapRefresh::Failed);
    }

    // A stop asked for while a file comes gives it up at once; the list stays as it was, and the refresh reads no
    // other source.
    void abort_givesUpTheFetchAndKeepsOldList()
    {
        Site site;
        ScriptedReply slow = xmlReply(urlset({ "https://a.com/1", "https://a.com/2" }));
        slow.trickleMs = 300; // about a minute for the whole
        site.files["/slow.xml"] = slow;
        site.files["/quick.xml"] = xmlReply(urlset({ "https://a.com/3" }));
        Abort abort;
        SitemapRefresher refresher(SitemapBudget(), &abort);
        QTimer::singleShot(500, &abort, &Abort::request);
        const auto logLine = [this](const QString &line) { m_log.append(line); };
        QCOMPARE(refresher.refresh(QString::fromStdString(site.url("/slow.xml")), listPath(), logLine),
            SitemapRefresh::Failed);
        QCOMPARE(readListFile(listPath()).front(), QStringLiteral("http://old.example/1"));
        QVERIFY2(m_log.front().contains(QStringLiteral("已中止")), qPrintable(m_log.front()));
        QCOMPARE(refresher.refresh(QString::fromStdString(site.url("/quick.xml")), listPath(), logLine),
            SitemapRefresh::Failed);
        QCOMPARE(site.server.requestCount(), size_t(1));
    }

private:
    static std::string pagesOf(const std::string &name)
    {
        return urlset({ "https://a.com/" + name + "-1", "https://a.com/" + name + "-2" });
    }
};

QTEST_GUILESS_MAIN(TestSitemap)
#include "tst_sitemap.moc"
