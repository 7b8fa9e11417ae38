// Reducing the platform's site list reply to the entries of the domain list.
#include "common/apperror.h"
#include "sitetools/sitelist.h"
#include "sitetools/sitelistfetch.h"

#include <QTest>

namespace {
// One site as the platform lists it: every slash of the address escaped, the address ending with one.
QString record(const QString &id, const QString &url)
{
    QString escaped = url;
    escaped.replace(QLatin1String("/"), QLatin1String("\\/"));
    return QStringLiteral(R"({"id":"%1","url":"%2\/","root_domain":"x.com","status":1})").arg(id, escaped);
}

// Wraps the records, comma-separated, in the reply's status and data.list envelope.
QString reply(const QStringList &records)
{
    return QStringLiteral(R"({"status":0,"data":{"list":[)") + records.join(QLatin1Char(',')) + QStringLiteral("]}}");
}
} // namespace

class TestSiteList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void collect_data();
    void collect();
    void terminateLinesWithCrLf_data();
    void terminateLinesWithCrLf();
    void reduce_data();
    void reduce();
    void reduce_recordWithoutSecondField_throws_data();
    void reduce_recordWithoutSecondField_throws();
    void decodeReplyBody_followsDeclaredCharset();
};

// Rows trace CollectSiteRecords. Each match runs from "\"id\":\"" to the nearest
// "/\",\"root_domain", with or without a backslash before the slash. The whole match is kept, not
// just a group, and each match is followed by CR LF. Matching is lazy, case-sensitive, and crosses
// line breaks; text with no match gives an empty string.
void TestSiteList::collect_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no match") << QStringLiteral(R"({"status":0,"data":[]})") << QString();
    QTest::newRow("whole matches, not the group")
        << QStringLiteral(R"(x"id":"1","url":"a\/","root_domain"y"id":"2","url":"b\/","root_domain")")
        << QStringLiteral(
               "\"id\":\"1\",\"url\":\"a\\/\",\"root_domain\r\n\"id\":\"2\",\"url\":\"b\\/\",\"root_domain\r\n");
    QTest::newRow("lazy: stops at the first end") << QStringLiteral(R"("id":"1",\/","root_domain \/","root_domain)")
                                                  << QStringLiteral("\"id\":\"1\",\\/\",\"root_domain\r\n");
    QTest::newRow("dot matches line breaks") << QStringLiteral("\"id\":\"1\",\r\n\"url\":\"a\\/\",\"root_domain")
                                             << QStringLiteral("\"id\":\"1\",\r\n\"url\":\"a\\/\",\"root_domain\r\n");
    QTest::newRow("case-sensitive") << QStringLiteral(R"("ID":"1","url":"a\/","root_domain)") << QString();
    QTest::newRow("a plain slash also ends it") << QStringLiteral(R"("id":"1","url":"a/","root_domain)")
                                                << QStringLiteral("\"id\":\"1\",\"url\":\"a/\",\"root_domain\r\n");
}

void TestSiteList::collect()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(CollectSiteRecords(text), expected);
}

// Rows trace terminateLinesWithCrLf: each lone CR, lone LF or CR LF pair becomes CR LF, and a
// final CR LF is added unless the text is empty. An LF followed by a CR counts as two breaks, so
// "a\n\rb" gains a blank line.
void TestSiteList::terminateLinesWithCrLf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty stays empty") << QString() << QString();
    QTest::newRow("final line end added") << QStringLiteral("a") << QStringLiteral("a\r\n");
    QTest::newRow("lone CR and LF") << QStringLiteral("a\rb\nc\r\n") << QStringLiteral("a\r\nb\r\nc\r\n");
    QTest::newRow("blank lines kept") << QStringLiteral("a\n\nb") << QStringLiteral("a\r\n\r\nb\r\n");
    QTest::newRow("LF CR is two ends") << QStringLiteral("a\n\rb") << QStringLiteral("a\r\n\r\nb\r\n");
}

void TestSiteList::terminateLinesWithCrLf()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(::terminateLinesWithCrLf(text), expected);
}

void TestSiteList::reduce_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("http site: bare host") << reply({ record(QStringLiteral("11"), QStringLiteral("http://www.a.com")) })
                                          << QStringList { QStringLiteral("www.a.com") };
    QTest::newRow("https site: scheme kept")
        << reply({ record(QStringLiteral("12"), QStringLiteral("https://m.b.cn")) })
        << QStringList { QStringLiteral("https://m.b.cn") };
    QTest::newRow("address with a path: slashes dropped")
        << reply({ record(QStringLiteral("13"), QStringLiteral("http://c.com/blog/zh")) })
        << QStringList { QStringLiteral("c.comblogzh") };
    QTest::newRow("several, in reply order")
        << reply({ record(QStringLiteral("1"), QStringLiteral("http://z.com")),
               record(QStringLiteral("2"), QStringLiteral("https://a.com")),
               record(QStringLiteral("3"), QStringLiteral("http://m.com")) })
        << QStringList { QStringLiteral("z.com"), QStringLiteral("https://a.com"), QStringLiteral("m.com") };
    QTest::newRow("no record") << QStringLiteral(R"({"status":0,"data":{"list":[]}})") << QStringList();
    QTest::newRow("login page") << QStringLiteral("<html>\r\n<body>登录</body></html>") << QStringList();
    // The comma inside the id value shifts the fields, and the entry that results is empty; an
    // empty entry is kept, not dropped or rejected.
    QTest::newRow("second field empty") << QStringLiteral(R"({"id":"7,","url":"\/","root_domain":1})")
                                        << QStringList { QString() };
}

void TestSiteList::reduce()
{
    QFETCH(QString, reply);
    QFETCH(QStringList, entries);
    QCOMPARE(reduceSiteList(reply), entries);
}

// Records from which reduceSiteList cannot take a second field; both rows must raise AppError
// instead of producing an entry.
void TestSiteList::reduce_recordWithoutSecondField_throws_data()
{
    QTest::addColumn<QString>("reply");
    QTest::newRow("no comma after the identifier")
        << QStringLiteral(R"({"id":"7""url":"http:\/\/a.com\/","root_domain":1})");
    QTest::newRow("record spread over lines")
        << QStringLiteral("{\"id\":\"7\",\n\"url\":\"http:\\/\\/a.com\\/\",\"root_domain\":1}");
}

void TestSiteList::reduce_recordWithoutSecondField_throws()
{
    QFETCH(QString, reply);
    QVERIFY_THROWS_EXCEPTION(AppError, reduceSiteList(reply));
}

// decodeReplyBody follows the charset in the content type, quoted or not. With no charset, or with
// a name it does not know, the UTF-8 bytes still decode to the original host.
void TestSiteList::decodeReplyBody_followsDeclaredCharset()
{
    const QString host = QStringLiteral("例子.com");
    QCOMPARE(decodeReplyBody(host.toUtf8(), "application/json; charset=UTF-8"), host);
    QCOMPARE(decodeReplyBody(host.toUtf8(), "application/json"), host);
    QCOMPARE(decodeReplyBody("caf\xe9", "text/plain; charset=\"iso-8859-1\""), QStringLiteral("caf\u00e9"));
    QCOMPARE(decodeReplyBody(host.toUtf8(), "text/plain; charset=no-such-set"), host);
}

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSiteList)
#include "tst_sitelist.moc"
