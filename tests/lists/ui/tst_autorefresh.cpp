// The auto-mode refresh of every interface's list file, grab lines loaded in the real embedded browser.
#include "app/form1.h"
#include "common/clock.h"
#include "grabsite.h"
#include "lists/ui/grabsession.h"
#include "support/scopedtestclock.h"
#include "support/ui/browsertest.h"
#include "support/ui/formfixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>

class TestAutoRefresh final : public QObject {
    Q_OBJECT

private:
    static QByteArray lines(const QStringList &list)
    {
        QByteArray bytes;
        for (const QString &line : list)
            bytes += line.toUtf8() + "\r\n";
        return bytes;
    }

    static QStringList fileLines(const FormFixture &fixture, const QString &name)
    {
        const QString text = QString::fromUtf8(fixture.readFile(name));
        QStringList result = text.split(QStringLiteral("\r\n"));
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }

    // Writes the interface file, makes the window, sets the count and checks rad1 as the operator does.
    static TForm1 *start(FormFixture &fixture, const QStringList &interfaceLines, const QString &count)
    {
        fixture.writeFile(QStringLiteral("接口.txt"), lines(interfaceLines));
        TForm1 *form = fixture.create();
        control<QLineEdit>(form, "Edit5")->setText(count);
        return form;
    }

private Q_SLOTS:
    void generateLine_writesCountPlusOneLines()
    {
        FormFixture fixture;
        fixture.writeFile(QStringLiteral("list.txt"), "old\r\n");
        TForm1 *form = start(fixture, { QStringLiteral("http://api/1|list.txt|abc") }, QStringLiteral("2"));
        control<QCheckBox>(form, "rad1")->click();
        QCOMPARE(fixture.readFile(QStringLiteral("list.txt")), QByteArray("abc\r\nabc\r\nabc\r\n"));
        QVERIFY(fixture.boxes.isEmpty());
        QCOMPARE(fixture.logLines().size(), 0);

        // Unchecking does nothing, checking again runs it again.
        fixture.writeFile(QStringLiteral("list.txt"), "x\r\n");
        control<QCheckBox>(form, "rad1")->click();
        QCOMPARE(fixture.readFile(QStringLiteral("list.txt")), QByteArray("x\r\n"));
        control<QLineEdit>(form, "Edit5")->setText(QStringLiteral("0"));
        control<QCheckBox>(form, "rad1")->click();
        QCOMPARE(fixture.readFile(QStringLiteral("list.txt")), QByteArray("abc\r\n"));
    }

    void randomTags_sameWithinALine_newPerLine_tenIsNoTag()
    {
        FormFixture fixture;
        TForm1 *form = start(fixture, { QStringLiteral("api|r.txt|u{随机字符3}-{随机字符3}-{随机字符1}-{随机字符10}") },
            QStringLiteral("1"));
        control<QCheckBox>(form, "rad1")->click();
        const QStringList got = fileLines(fixture, QStringLiteral("r.txt"));
        QCOMPARE(got.size(), 2);
        static const QRegularExpression shape(
            QStringLiteral("^u([a-z0-9]{3})-([a-z0-9]{3})-[a-z0-9]-\\{随机字符10\\}$"));
        QStringList threes;
        for (const QString &line : got) {
            const QRegularExpressionMatch m = shape.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            QCOMPARE(m.captured(1), m.captured(2));
            threes.append(m.captured(1));
        }
        QVERIFY2(threes.at(0) != threes.at(1), qPrintable(threes.join(u' ')));
    }

    void lineKinds_byFieldCount_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray untouched = "before\r\n";
        QTest::newRow("count -1 empties a generating line")
            << QStringLiteral("api|f.txt|abc") << QStringLiteral("-1") << QByteArray();
        QTest::newRow("5 fields empty the list")
            << QStringLiteral("api|f.txt|a|b|c") << QStringLiteral("2") << QByteArray();
        QTest::newRow("rule with two spaces has 5 fields")
            << QStringLiteral("api|f.txt|a b c") << QStringLiteral("2") << QByteArray();
        QTest::newRow("2 fields leave the list alone, no count read")
            << QStringLiteral("api|f.txt") << QStringLiteral("x") << untouched;
    }

    void lineKinds_byFieldCount()
    {
        QFETCH(QString, line);
        QFETCH(QString, count);
        QFETCH(QByteArray, expected);
        FormFixture fixture;
        fixture.writeFile(QStringLiteral("f.txt"), "before\r\n");
        TForm1 *form = start(fixture, { line }, count);
        control<QCheckBox>(form, "rad1")->click();
        QCOMPARE(fixture.readFile(QStringLiteral("f.txt")), expected);
        QVERIFY(fixture.boxes.isEmpty());
    }

    void badCount_stopsAtFirstGeneratingLine_earlierFilesStayRewritten()
    {
        FormFixture fixture;
        for (const char *name : { "a.txt", "b.txt" })
            fixture.writeFile(QLatin1String(name), "before\r\n");
        TForm1 *form = start(
            fixture, { QStringLiteral("api|a.txt|1|2|3"), QStringLiteral("api|b.txt|abc") }, QStringLiteral("ten"));
        control<QCheckBox>(form, "rad1")->click();
        QCOMPARE(fixture.readFile(QStringLiteral("a.txt")), QByteArray());
        QCOMPARE(fixture.readFile(QStringLiteral("b.txt")), QByteArray("before\r\n"));
        QCOMPARE(fixture.boxes.size(), 1);
        QVERIFY(fixture.boxes.at(0).error);
        QCOMPARE(fixture.boxes.at(0).text, QStringLiteral("'ten' is not a valid integer value."));
    }

    void grabLine_writesSameSiteLinksInOrderWithDuplicates()
    {
        GrabSite site;
        site.links("/links",
            { QStringLiteral("/p1"), QStringLiteral("http://elsewhere.invalid/p"), QStringLiteral("/p1#top"),
                QStringLiteral("/p1"), QStringLiteral("/file.txt") });
        site.links("/none", { QStringLiteral("http://elsewhere.invalid/p") });
        FormFixture fixture;
        fixture.writeFile(QStringLiteral("none.txt"), "before\r\n");
        TForm1 *form = start(fixture,
            { QStringLiteral("api|g.txt|x|") + site.url(QStringLiteral("/links")),
                QStringLiteral("api|none.txt|x|") + site.url(QStringLiteral("/none")),
                // a rule with one space is read as a grab line: the text after the space is the address
                QStringLiteral("api|s.txt|rule ") + site.url(QStringLiteral("/links")) },
            QStringLiteral("5"));
        control<QCheckBox>(form, "rad1")->click();
        const QStringList expected = { site.url(QStringLiteral("/p1")), site.url(QStringLiteral("/p1#top")),
            site.url(QStringLiteral("/p1")), site.url(QStringLiteral("/file.txt")) };
        QCOMPARE(fileLines(fixture, QStringLiteral("g.txt")), expected);
        QCOMPARE(fixture.readFile(QStringLiteral("none.txt")), QByteArray());
        QCOMPARE(fileLines(fixture, QStringLiteral("s.txt")), expected);
        QCOMPARE(form->pageComplete(), 1);
        QVERIFY(fixture.boxes.isEmpty());
    }

    void grabAddressIsAFile_writesAnEmptyList_notThePageBefore()
    {
        GrabSite site;
        ScriptedReply zip;
        zip.contentType = "application/zip";
        zip.headers = { { "Content-Disposition", "attachment; filename=\"f.zip\"" } };
        zip.body = "PK";
        site.set("/f.zip", zip);
        site.links("/links", { QStringLiteral("/p1") });
        FormFixture fixture;
        fixture.writeFile(QStringLiteral("f.txt"), "before\r\n");
        TForm1 *form = start(fixture,
            { QStringLiteral("api|g.txt|x|") + site.url(QStringLiteral("/links")),
                QStringLiteral("api|f.txt|x|") + site.url(QStringLiteral("/f.zip")) },
            QStringLiteral("0"));
        control<QCheckBox>(form, "rad1")->click();
        QCOMPARE(fileLines(fixture, QStringLiteral("g.txt")), QStringList({ site.url(QStringLiteral("/p1")) }));
        QCOMPARE(fixture.readFile(QStringLiteral("f.txt")), QByteArray());
    }

    void sameListFileTwice_laterLineWins()
    {
        FormFixture fixture;
        TForm1 *form = start(
            fixture, { QStringLiteral("api|f.txt|first"), QStringLiteral("api|f.txt|second") }, QStringLiteral("0"));
        control<QCheckBox>(form, "rad1")->click();
        QCOMPARE(fixture.readFile(QStringLiteral("f.txt")), QByteArray("second\r\n"));
    }

    void uncheckDuringPageWait_leavesRemainingLinesAlone()
    {
        GrabSite site;
        site.links("/slow", { QStringLiteral("/p") }, 500);
        FormFixture fixture;
        fixture.writeFile(QStringLiteral("after.txt"), "before\r\n");
        TForm1 *form = start(fixture,
            { QStringLiteral("api|g.txt|x|") + site.url(QStringLiteral("/slow")), QStringLiteral("api|after.txt|abc") },
            QStringLiteral("0"));
        QTimer::singleShot(150, form, [form]() { control<QCheckBox>(form, "rad1")->click(); });
        control<QCheckBox>(form, "rad1")->click();
        QVERIFY(!control<QCheckBox>(form, "rad1")->isChecked());
        QCOMPARE(fileLines(fixture, QStringLiteral("g.txt")), QStringList({ site.url(QStringLiteral("/p")) }));
        QCOMPARE(fixture.readFile(QStringLiteral("after.txt")), QByteArray("before\r\n"));
    }

    void secondRefreshDuringPageWait_isIgnored_grabClickWaitsItsTurn()
    {
        GrabSite site;
        site.links("/slow", { QStringLiteral("/p") }, 500);
        site.links("/", { QStringLiteral("/a"), QStringLiteral("/b") });
        FormFixture fixture;
        TForm1 *form = start(
            fixture, { QStringLiteral("api|g.txt|x|") + site.url(QStringLiteral("/slow")) }, QStringLiteral("0"));
        control<QLineEdit>(form, "Edit1")->setText(site.url(QStringLiteral("/")));
        bool waited = false;
        QTimer::singleShot(150, form, [form, &waited]() {
            waited = form->grabSession()->waiter() == GrabSession::Waiter::Refresh;
            form->rad1Click();
            control<QPushButton>(form, "Button3")->click();
        });
        control<QCheckBox>(form, "rad1")->click();
        QVERIFY(waited);
        QCOMPARE(site.requestsFor("/slow"), size_t(1));
        QCOMPARE(site.requestsFor("/"), size_t(0));
        QVERIFY(control<QTimer>(form, "zhua")->isActive()); // the click is taken up once the browser is free
        QTRY_COMPARE(form->grabList().size(), 2);
    }

    void refreshAskedForDuringGrabWait_runsAfterThePage()
    {
        GrabSite site;
        site.links("/", { QStringLiteral("/a"), QStringLiteral("/b") }, 400);
        FormFixture fixture;
        TForm1 *form = start(fixture, { QStringLiteral("api|f.txt|abc") }, QStringLiteral("0"));
        control<QLineEdit>(form, "Edit1")->setText(site.url(QStringLiteral("/")));
        QTimer::singleShot(100, form, [form]() { control<QCheckBox>(form, "rad1")->click(); });
        control<QPushButton>(form, "Button3")->click();
        control<QTimer>(form, "zhua")->stop();
        QCOMPARE(form->grabList().size(), 2);
        QTRY_COMPARE(fixture.readFile(QStringLiteral("f.txt")), QByteArray("abc\r\n"));
    }

    void pageNeverCompletes_refreshStopsAndSaysSo()
    {
        GrabSite site;
        site.links("/slow", { QStringLiteral("/p") }, 2500);
        FormFixture fixture;
        fixture.writeFile(QStringLiteral("after.txt"), "before\r\n");
        TForm1 *form = start(fixture,
            { QStringLiteral("api|g.txt|x|") + site.url(QStringLiteral("/slow")), QStringLiteral("api|after.txt|abc") },
            QStringLiteral("0"));
        ScopedTestClock clock(0.02);
        control<QCheckBox>(form, "rad1")->click();
        QVERIFY(!QFile::exists(fixture.path(QStringLiteral("g.txt"))));
        QCOMPARE(fixture.readFile(QStringLiteral("after.txt")), QByteArray("before\r\n"));
        QVERIFY2(fixture.lastLog().contains(QStringLiteral("未加载完成")), qPrintable(fixture.lastLog()));
        QVERIFY(fixture.boxes.isEmpty());
    }

    void failedLoad_errorPageGivesAnEmptyList_refreshGoesOn()
    {
        quint16 deadPort = 0;
        {
            QTcpServer gone;
            QVERIFY(gone.listen(QHostAddress::LocalHost));
            deadPort = gone.serverPort();
        }
        FormFixture fixture;
        fixture.writeFile(QStringLiteral("g.txt"), "before\r\n");
        TForm1 *form = start(fixture,
            { QStringLiteral("api|g.txt|x|http://127.0.0.1:%1/").arg(deadPort), QStringLiteral("api|after.txt|abc") },
            QStringLiteral("0"));
        control<QCheckBox>(form, "rad1")->click();
        QCOMPARE(fixture.readFile(QStringLiteral("g.txt")), QByteArray());
        QCOMPARE(fixture.readFile(QStringLiteral("after.txt")), QByteArray("abc\r\n"));
    }

    void notAnHtmlDocument_stopsWithAutomationError()
    {
        GrabSite site;
        ScriptedReply xml;
        xml.contentType = "application/xml";
        xml.body = "<?xml version=\"1.0\"?><root/>";
        site.set("/data", xml);
        FormFixture fixture;
        fixture.writeFile(QStringLiteral("g.txt"), "before\r\n");
        TForm1 *form = start(
            fixture, { QStringLiteral("api|g.txt|x|") + site.url(QStringLiteral("/data")) }, QStringLiteral("0"));
        control<QCheckBox>(form, "rad1")->click();
        QCOMPARE(fixture.readFile(QStringLiteral("g.txt")), QByteArray("before\r\n"));
        QCOMPARE(fixture.boxes.size(), 1);
        QCOMPARE(fixture.boxes.at(0).text, QStringLiteral("Method 'links' not supported by automation object."));
    }

    void sitemapLine_listFromSitemapWithoutBrowser_failureKeepsList()
    {
        GrabSite site;
        ScriptedReply sitemap;
        sitemap.contentType = "application/xml";
        sitemap.body
            = "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><url><loc>http://a.com/2</loc></url>"
              "<url><loc>http://a.com/1</loc></url></urlset>";
        site.set("/sitemap.xml", sitemap);
        site.set("/map", sitemap); // served as XML under a name that does not say so
        FormFixture fixture;
        fixture.writeFile(QStringLiteral("kept.txt"), "before\r\n");
        TForm1 *form = start(fixture,
            { QStringLiteral("api|s.txt|x|") + site.url(QStringLiteral("/sitemap.xml")),
                QStringLiteral("api|kept.txt|x|") + site.url(QStringLiteral("/gone.xml.gz")),
                QStringLiteral("api|m.txt|x|") + site.url(QStringLiteral("/map")), QStringLiteral("api|g.txt|abc") },
            QStringLiteral("0"));
        control<QCheckBox>(form, "rad1")->click();
        const QStringList expected = { QStringLiteral("http://a.com/2"), QStringLiteral("http://a.com/1") };
        QCOMPARE(fileLines(fixture, QStringLiteral("s.txt")), expected);
        QCOMPARE(site.requestsFor("/sitemap.xml"), size_t(1)); // the browser never went there
        QCOMPARE(fixture.readFile(QStringLiteral("kept.txt")), QByteArray("before\r\n"));
        QCOMPARE(fileLines(fixture, QStringLiteral("m.txt")), expected);
        QCOMPARE(fileLines(fixture, QStringLiteral("g.txt")), QStringList { QStringLiteral("abc") });
        QVERIFY(fixture.boxes.isEmpty());
        const QStringList log = fixture.logMessages();
        QCOMPARE(log,
            (QStringList { QStringLiteral(" 网站地图已生成列表2条: s.txt"),
                QStringLiteral(" 网站地图读取失败,列表未更新: ") + site.url(QStringLiteral("/gone.xml.gz"))
                    + QStringLiteral(" 服务器返回状态码404"),
                QStringLiteral(" 网站地图已生成列表2条: m.txt") }));
    }

    void missingInterfaceFile_reportsError()
    {
        FormFixture fixture;
        TForm1 *form = fixture.create();
        QFile::remove(fixture.path(QStringLiteral("接口.txt")));
        control<QCheckBox>(form, "rad1")->click();
        QCOMPARE(fixture.boxes.size(), 1);
        QVERIFY(fixture.boxes.at(0).error);
    }
};

MORVELLO_BROWSER_TEST_MAIN(TestAutoRefresh)
#include "tst_autorefresh.moc"
