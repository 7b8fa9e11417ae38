// The link grabber in the real embedded browser against a small local site.
#include "app/form1.h"
#include "common/clock.h"
#include "common/programdir.h"
#include "grabsite.h"
#include "lists/ui/grabsession.h"
#include "lists/ui/webcontrol.h"
#include "support/scopedtestclock.h"
#include "support/ui/browsertest.h"
#include "support/ui/formfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTcpServer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {
// Closes any modal box that comes up and counts it, so a box the program lets through fails the test instead of
// holding it.
class ModalWatch {
public:
    ModalWatch()
    {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this]() {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                ++shown;
                modal->close();
            }
        });
        m_timer.start();
    }

    int shown = 0;

private:
    QTimer m_timer;
};
} // namespace

class TestGrabber final : public QObject {
    Q_OBJECT

private:
    static QString status(int entries, int index)
    {
        return QStringLiteral("采集数据:%1条\n\r任务序号:%2条").arg(entries).arg(index);
    }

    // One step as the start button performs it; the next step's timer is stopped so the test sets the pace.
    static void step(TForm1 *form)
    {
        control<QPushButton>(form, "Button3")->click();
        control<QTimer>(form, "zhua")->stop();
    }

private Q_SLOTS:
    void startPage_keepsSameSitePagesAndFiles_dropsAnchorsAndOtherSites()
    {
        GrabSite site;
        site.links("/",
            { QStringLiteral("/p1"), QStringLiteral("p2"), QStringLiteral("/p1#top"), QStringLiteral("/page.txt"),
                QStringLiteral("http://elsewhere.invalid/x"), QStringLiteral("/p1") });
        site.links("/p1", { QStringLiteral("/other.txt"), QStringLiteral("/p3") });
        FormFixture fixture;
        TForm1 *form = fixture.create();
        control<QLineEdit>(form, "Edit1")->setText(site.url(QStringLiteral("/")));

        control<QPushButton>(form, "Button3")->click();
        QCOMPARE(form->grabList(),
            QStringList({ site.url(QStringLiteral("/p1")), site.url(QStringLiteral("/p2")),
                site.url(QStringLiteral("/page.txt")) }));
        QCOMPARE(control<QLabel>(form, "Label9")->text(), status(3, 0));
        QVERIFY(control<QTimer>(form, "zhua")->isActive());
        QCOMPARE(control<QTimer>(form, "zhua")->interval(), 500);
        control<QTimer>(form, "zhua")->stop();

        // The second page adds p3 but not other.txt; the list keeps page.txt from the start page.
        step(form);
        QCOMPARE(form->grabList(),
            QStringList({ site.url(QStringLiteral("/p1")), site.url(QStringLiteral("/p2")),
                site.url(QStringLiteral("/page.txt")), site.url(QStringLiteral("/p3")) }));
        QCOMPARE(control<QLabel>(form, "Label9")->text(), status(4, 0));
        QCOMPARE(form->grabSession()->GrabIndex, 1);
        QVERIFY(fixture.boxes.isEmpty());
    }

    void laterPage_addressPartOfListedOne_isNotAdded()
    {
        GrabSite site;
        site.links("/", { QStringLiteral("/list2"), QStringLiteral("/p") });
        site.links("/list2", {});
        site.links("/p", { QStringLiteral("/list"), QStringLiteral("/list3"), QStringLiteral("/list3") });
        FormFixture fixture;
        TForm1 *form = fixture.create();
        control<QLineEdit>(form, "Edit1")->setText(site.url(QStringLiteral("/")));

        step(form);
        step(form);
        step(form);
        QCOMPARE(form->grabList(),
            QStringList({ site.url(QStringLiteral("/list2")), site.url(QStringLiteral("/p")),
                site.url(QStringLiteral("/list3")) }));
        QCOMPARE(control<QLabel>(form, "Label9")->text(), status(3, 1));
    }

    void walk_twoPagesAddingNothing_endsWithDone()
    {
        GrabSite site;
        site.links("/", { QStringLiteral("/a"), QStringLiteral("/b") });
        site.links("/a", { QStringLiteral("/b"), QStringLiteral("/") });
        site.links("/b", { QStringLiteral("/a") });
        FormFixture fixture;
        TForm1 *form = fixture.create();
        control<QLineEdit>(form, "Edit1")->setText(site.url(QStringLiteral("/")));

        step(form);
        QCOMPARE(control<QLabel>(form, "Label9")->text(), status(2, 0));
        step(form);
        QCOMPARE(control<QLabel>(form, "Label9")->text(), status(2, 0));
        step(form);
        QCOMPARE(control<QLabel>(form, "Label9")->text(), status(2, 1));
        QVERIFY(fixture.boxes.isEmpty());
        const size_t requests = site.pageRequestCount();

        control<QPushButton>(form, "Button3")->click();
        QCOMPARE(fixture.boxes.size(), 1);
        QCOMPARE(fixture.boxes.at(0).text, QStringLiteral("抓取完成！"));
        QCOMPARE(fixture.boxes.at(0).caption, QStringLiteral("提示"));
        QVERIFY(!fixture.boxes.at(0).error);
        QVERIFY(!control<QTimer>(form, "zhua")->isActive());
        QCOMPARE(site.pageRequestCount(), requests);
        QCOMPARE(form->grabSession()->GrabIndex, 2);
    }

    void walk_runByTheTimer_visitsEveryPage()
    {
        GrabSite site;
        site.links("/", { QStringLiteral("/a"), QStringLiteral("/b") });
        site.links("/a", { QStringLiteral("/c") });
        site.links("/b", {});
        site.links("/c", { QStringLiteral("/a") });
        FormFixture fixture;
        TForm1 *form = fixture.create();
        control<QLineEdit>(form, "Edit1")->setText(site.url(QStringLiteral("/")));
        ScopedTestClock clock(0.02);

        control<QPushButton>(form, "Button3")->click();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.boxes.size(), 1, 20000);
        QCOMPARE(fixture.boxes.at(0).text, QStringLiteral("抓取完成！"));
        QCOMPARE(form->grabList().size(), 3);
        QCOMPARE(control<QLabel>(form, "Label9")->text(), status(3, 2));
        for (const char *path : { "/a", "/b", "/c" })
            QCOMPARE(site.requestsFor(path), size_t(1));
    }

    void stopBox_checked_showsStopAndLoadsNothing()
    {
        GrabSite site;
        site.links("/", { QStringLiteral("/a") });
        FormFixture fixture;
        TForm1 *form = fixture.create();
        control<QLineEdit>(form, "Edit1")->setText(site.url(QStringLiteral("/")));
        control<QCheckBox>(form, "CheckBox1")->setChecked(true);

        control<QPushButton>(form, "Button3")->click();
        QCOMPARE(fixture.boxes.size(), 1);
        QCOMPARE(fixture.boxes.at(0).text, QStringLiteral("停止抓取！"));
        QCOMPARE(fixture.boxes.at(0).caption, QStringLiteral("抓取提示:"));
        QVERIFY(!control<QTimer>(form, "zhua")->isActive());
        QVERIFY(form->grabList().isEmpty());
        QCOMPARE(control<QLabel>(form, "Label9")->text(), QString());
        QTest::qWait(100);
        QCOMPARE(site.server.requestCount(), size_t(0));
        QVERIFY(!control<WebControl>(form, "Web1")->hasView()); // nothing needed the engine yet
    }

    void save_writesListAndReportsName_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty list") << QStringList() << QByteArray();
        QTest::newRow("two entries") << QStringList({ QStringLiteral("http://a/1"), QStringLiteral("http://a/2") })
                                     << QByteArray("http://a/1\r\nhttp://a/2\r\n");
    }

    void save_writesListAndReportsName()
    {
        QFETCH(QStringList, list);
        QFETCH(QByteArray, bytes);
        FormFixture fixture;
        TForm1 *form = fixture.create();
        form->grabList() = list;

        control<QPushButton>(form, "Button4")->click();
        QCOMPARE(fixture.boxes.size(), 1);
        QCOMPARE(fixture.boxes.at(0).caption, QStringLiteral("保存提示:"));
        static const QRegularExpression text(QStringLiteral("^已将 ([a-z0-9]{3}\\.txt) 保存到当前程序目录!$"));
        const QRegularExpressionMatch m = text.match(fixture.boxes.at(0).text);
        QVERIFY2(m.hasMatch(), qPrintable(fixture.boxes.at(0).text));
        QVERIFY(QFile::exists(fixture.path(m.captured(1))));
        QCOMPARE(fixture.readFile(m.captured(1)), bytes);
    }

    void save_folderNotWritable_reportsErrorOnly()
    {
        FormFixture fixture;
        TForm1 *form = fixture.create();
        form->grabList() = { QStringLiteral("http://a/1") };
        setProgramDirForTesting(fixture.path(QStringLiteral("missing")));

        control<QPushButton>(form, "Button4")->click();
        QCOMPARE(fixture.boxes.size(), 1);
        QVERIFY(fixture.boxes.at(0).error);
    }

    void popup_isRefused_browserStaysOnPage()
    {
        GrabSite site;
        site.page("/",
            QStringLiteral("<!doctype html><html><body><a href=\"/next\">next</a>"
                           "<a id=\"blank\" href=\"/blank\" target=\"_blank\">blank</a>"
                           "<script>window.open('/popup');"
                           "document.getElementById('blank').click();</script></body></html>"));
        FormFixture fixture;
        TForm1 *form = fixture.create();
        QSignalSpy asked(control<WebControl>(form, "Web1"), &WebControl::newWindowRequested);
        control<QLineEdit>(form, "Edit1")->setText(site.url(QStringLiteral("/")));

        step(form);
        QTRY_VERIFY(asked.size() >= 2);
        QTest::qWait(300);
        QCOMPARE(site.requestsFor("/popup"), size_t(0));
        QCOMPARE(site.requestsFor("/blank"), size_t(0));
        QCOMPARE(control<WebControl>(form, "Web1")->view()->url(), QUrl(site.url(QStringLiteral("/"))));
        QCOMPARE(
            form->grabList(), QStringList({ site.url(QStringLiteral("/next")), site.url(QStringLiteral("/blank")) }));
    }

    void pageBoxes_answeredWithoutShowing_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("alert") << QStringLiteral("(alert('a'), 'alerted')") << QStringLiteral("/alerted");
        QTest::newRow("confirm") << QStringLiteral("confirm('q') ? 'ok' : 'cancel'") << QStringLiteral("/cancel");
        QTest::newRow("prompt") << QStringLiteral("prompt('q', 'd') === null ? 'cancel' : 'ok'")
                                << QStringLiteral("/cancel");
    }

    void pageBoxes_answeredWithoutShowing()
    {
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        GrabSite site;
        // The page writes the answer it got as its one link.
        site.page("/",
            QStringLiteral("<!doctype html><html><body><script>var answer = %1;"
                           "var a = document.createElement('a'); a.href = '/' + answer;"
                           "document.body.appendChild(a);</script></body></html>")
                .arg(answer));
        FormFixture fixture;
        TForm1 *form = fixture.create();
        control<QLineEdit>(form, "Edit1")->setText(site.url(QStringLiteral("/")));
        ModalWatch watch;

        step(form);
        QCOMPARE(watch.shown, 0);
        QCOMPARE(form->grabList(), QStringList({ site.url(expected) }));
    }

    void leavePageQuestion_answeredLeave_walkGoesOn()
    {
        GrabSite site;
        site.page("/",
            QStringLiteral("<!doctype html><html><body><a href=\"/a\">a</a><a href=\"/b\">b</a><script>"
                           "window.addEventListener('beforeunload', function (e) {"
                           "e.preventDefault(); e.returnValue = 'stay'; return 'stay'; });</script></body></html>"));
        site.links("/a", { QStringLiteral("/c") });
        FormFixture fixture;
        TForm1 *form = fixture.create(true);
        control<QTimer>(form, "hides")->stop();
        control<QLineEdit>(form, "Edit1")->setText(site.url(QStringLiteral("/")));
        step(form);
        QCOMPARE(form->grabList().size(), 2);
        control<QTabWidget>(form, "PageControl1")->setCurrentWidget(control<QWidget>(form, "TabSheet4"));
        // The engine asks before leaving only a page a person has used.
        QWidget *input = control<WebControl>(form, "Web1")->view()->focusProxy();
        QVERIFY(input);
        QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(300, 300));
        QTest::qWait(200);
        ScopedTestClock clock(0.1); // a load held by the question would end after 3 s
        ModalWatch watch;

        step(form);
        QCOMPARE(watch.shown, 0);
        QCOMPARE(form->grabSession()->GrabIndex, 1);
        QCOMPARE(form->grabList().last(), site.url(QStringLiteral("/c")));
    }

    void fileAddress_isNoPage_walkGoesOn()
    {
        GrabSite site;
        ScriptedReply zip;
        zip.contentType = "application/zip";
        zip.headers = { { "Content-Disposition", "attachment; filename=\"f.zip\"" } };
        zip.body = std::string("PK\x03\x04 not much of an archive");
        site.set("/f.zip", zip);
        site.links("/", { QStringLiteral("/f.zip"), QStringLiteral("/b") });
        site.links("/b", { QStringLiteral("/c") });
        FormFixture fixture;
        TForm1 *form = fixture.create();
        control<QLineEdit>(form, "Edit1")->setText(site.url(QStringLiteral("/")));

        step(form);
        QElapsedTimer took;
        took.start();
        step(form);
        QVERIFY(took.elapsed() < 10000);
        QCOMPARE(form->grabSession()->GrabIndex, 1);
        QCOMPARE(form->grabList().size(), 2); // the start page's links were not read again
        step(form);
        QCOMPARE(form->grabList().last(), site.url(QStringLiteral("/c")));
        QVERIFY(!fixture.lastLog().contains(QStringLiteral("未加载完成")));
        QVERIFY(QDir(fixture.dir()).entryList({ QStringLiteral("*.zip") }).isEmpty());
    }

    void failedLoad_errorPageCompletesTheStep()
    {
        quint16 deadPort = 0;
        {
            QTcpServer gone;
            QVERIFY(gone.listen(QHostAddress::LocalHost));
            deadPort = gone.serverPort();
        }
        FormFixture fixture;
        TForm1 *form = fixture.create();
        control<QLineEdit>(form, "Edit1")->setText(QStringLiteral("http://127.0.0.1:%1/").arg(deadPort));

        step(form);
        QCOMPARE(form->pageComplete(), 1);
        QVERIFY(form->grabList().isEmpty());
        QCOMPARE(control<QLabel>(form, "Label9")->text(), status(0, 0));
        QVERIFY(fixture.boxes.isEmpty());
    }

    void pageNeverCompletes_stepEndsAfterTheWait_walkStops()
    {
        GrabSite site;
        site.links("/", { QStringLiteral("/a"), QStringLiteral("/b") });
        site.links("/a", { QStringLiteral("/c") }, 3000);
        FormFixture fixture;
        TForm1 *form = fixture.create();
        control<QLineEdit>(form, "Edit1")->setText(site.url(QStringLiteral("/")));
        step(form);
        ScopedTestClock clock(0.02); // the page wait becomes 600 ms

        QElapsedTimer took;
        took.start();
        control<QPushButton>(form, "Button3")->click();
        QVERIFY(took.elapsed() < 2500);
        QVERIFY(!control<QTimer>(form, "zhua")->isActive());
        QCOMPARE(form->grabSession()->GrabIndex, 0);
        QCOMPARE(form->grabList().size(), 2);
        QVERIFY2(fixture.lastLog().contains(QStringLiteral("未加载完成")), qPrintable(fixture.lastLog()));
        QVERIFY(fixture.lastLog().endsWith(site.url(QStringLiteral("/a"))));
        QVERIFY(fixture.boxes.isEmpty());

        // Clicking again resumes at the same page; the abandoned load does not end the new wait early.
        clock.setTimerScale(1.0);
        site.links("/a", { QStringLiteral("/c") });
        step(form);
        QCOMPARE(form->grabList().last(), site.url(QStringLiteral("/c")));
        QCOMPARE(form->grabSession()->GrabIndex, 1);
    }

    void windowClosedDuringPageWait_stepEndsQuietly()
    {
        GrabSite site;
        site.links("/", { QStringLiteral("/a"), QStringLiteral("/b") }, 2000);
        FormFixture fixture;
        TForm1 *form = fixture.create(true);
        control<QLineEdit>(form, "Edit1")->setText(site.url(QStringLiteral("/")));
        QTimer::singleShot(200, form, [form]() { form->close(); });

        QElapsedTimer took;
        took.start();
        control<QPushButton>(form, "Button3")->click();
        QVERIFY(took.elapsed() < 1500);
        QVERIFY(form->grabList().isEmpty());
        QVERIFY(!control<QTimer>(form, "zhua")->isActive());
        QVERIFY(fixture.boxes.isEmpty());
        QVERIFY(!fixture.lastLog().contains(QStringLiteral("未加载完成")));
    }

    void webControl_newWindowNotCancelled_opensInTheControl()
    {
        GrabSite site;
        site.page("/",
            QStringLiteral("<!doctype html><html><body><a id=\"blank\" href=\"/target\" target=\"_blank\">t</a>"
                           "</body></html>"));
        site.links("/target", {});
        WebControl control;
        QSignalSpy complete(&control, &WebControl::documentComplete);
        control.navigate(site.url(QStringLiteral("/")));
        QVERIFY(complete.wait(20000));
        control.view()->page()->runJavaScript(QStringLiteral("document.getElementById('blank').click();"));
        QTRY_COMPARE_WITH_TIMEOUT(control.view()->url(), QUrl(site.url(QStringLiteral("/target"))), 20000);
    }

    void clickDuringPageWait_isIgnored()
    {
        GrabSite site;
        site.links("/", { QStringLiteral("/a"), QStringLiteral("/b") }, 400);
        FormFixture fixture;
        TForm1 *form = fixture.create();
        control<QLineEdit>(form, "Edit1")->setText(site.url(QStringLiteral("/")));
        QTimer::singleShot(100, form, [form]() { control<QPushButton>(form, "Button3")->click(); });

        step(form);
        QCOMPARE(site.requestsFor("/"), size_t(1));
        QCOMPARE(form->grabList().size(), 2);
        QCOMPARE(control<QLabel>(form, "Label9")->text(), status(2, 0));
    }

    void notAnHtmlDocument_reportsAutomationError()
    {
        GrabSite site;
        ScriptedReply xml;
        xml.contentType = "application/xml";
        xml.body = "<?xml version=\"1.0\"?><root><a href=\"/x\">x</a></root>";
        site.set("/data.xml", xml);
        FormFixture fixture;
        TForm1 *form = fixture.create();
        control<QLineEdit>(form, "Edit1")->setText(site.url(QStringLiteral("/data.xml")));

        control<QPushButton>(form, "Button3")->click();
        QCOMPARE(fixture.boxes.size(), 1);
        QVERIFY(fixture.boxes.at(0).error);
        QCOMPARE(fixture.boxes.at(0).text, QStringLiteral("Method 'links' not supported by automation object."));
        QVERIFY(!control<QTimer>(form, "zhua")->isActive());
        QVERIFY(form->grabList().isEmpty());
    }

    void startAddressWithoutHost_failsOnlyOnAPageWithLinks()
    {
        GrabSite site;
        site.links("/empty", {});
        site.links("/a", { QStringLiteral("/b") });
        FormFixture fixture;
        TForm1 *form = fixture.create();
        form->grabList() = { site.url(QStringLiteral("/empty")), site.url(QStringLiteral("/a")) };
        control<QLineEdit>(form, "Edit1")->setText(QStringLiteral("nohost"));

        step(form);
        QVERIFY(fixture.boxes.isEmpty());
        QCOMPARE(form->grabSession()->GrabIndex, 1);

        control<QPushButton>(form, "Button3")->click();
        QCOMPARE(fixture.boxes.size(), 1);
        QVERIFY(fixture.boxes.at(0).error);
        QCOMPARE(fixture.boxes.at(0).text, QStringLiteral("List index out of bounds (2)"));
        QCOMPARE(form->grabSession()->GrabIndex, 1);
        QCOMPARE(form->grabList().size(), 2);
        QVERIFY(!control<QTimer>(form, "zhua")->isActive());
    }

    void nonWebEntry_isNotLoaded_countsAsVisited()
    {
        GrabSite site;
        site.links("/", {});
        FormFixture fixture;
        TForm1 *form = fixture.create();
        fixture.writeFile(QStringLiteral("local.html"), "<a href=\"http://127.0.0.1/secret\">s</a>");
        control<QLineEdit>(form, "Edit1")->setText(site.url(QStringLiteral("/")));
        form->grabList() = { QUrl::fromLocalFile(fixture.path(QStringLiteral("local.html"))).toString()
                + QStringLiteral("?127.0.0.1"),
            site.url(QStringLiteral("/")) };

        step(form);
        QCOMPARE(form->grabSession()->GrabIndex, 1);
        QCOMPARE(form->grabList().size(), 2);
        QVERIFY(!control<WebControl>(form, "Web1")->hasView());
    }
};

MORVELLO_BROWSER_TEST_MAIN(TestGrabber)
#include "tst_grabber.moc"
