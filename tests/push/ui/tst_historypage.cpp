// The push history on the window: skipping what was accepted, the service's own answers in the log, and the page
// "推送记录" with its table, look-up, export and clearing.
#include "app/form1.h"
#include "common/clock.h"
#include "push/historysitemodel.h"
#include "push/pushhistory.h"
#include "push/pushrun.h"
#include "push/ui/historypage.h"
#include "support/localserver.h"
#include "support/ui/formfixture.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {
constexpr int Wait = 10000;
const QString Done = QStringLiteral(" 本次推送完成!");

int urlCount(const std::string &body)
{
    return body.empty() ? 0 : int(QByteArray::fromStdString(body).count("\r\n")) + 1;
}

QStringList sentUrls(const LocalServer &server)
{
    QStringList out;
    for (const RecordedRequest &r : server.requests())
        out += QString::fromStdString(r.body).split(QStringLiteral("\r\n"));
    return out;
}

QByteArray listFile(int first, int count)
{
    QByteArray bytes;
    for (int i = first; i < first + count; ++i)
        bytes += QStringLiteral("http://a.example/u%1\r\n").arg(i).toUtf8();
    return bytes;
}

// A window in its own folder with one interface for a.example against a local service that takes everything.
struct HistoryWindow {
    HistoryWindow()
    {
        server.setHandler([](const RecordedRequest &r) {
            return ScriptedReply::json(
                QStringLiteral(R"({"remain":100000,"success":%1})").arg(urlCount(r.body)).toStdString());
        });
        fixture.writeFile(QStringLiteral("接口.txt"),
            (server.url(QStringLiteral("/urls?site=a.example&token=Tk9x")) + QStringLiteral("|a.txt\r\n")).toUtf8());
    }
    ~HistoryWindow() { close(); }

    void open()
    {
        form = fixture.create();
        control<QLineEdit>(form, "jian")->setText(QStringLiteral("1"));
    }
    void close()
    {
        if (form)
            (void)QTest::qWaitFor([this]() { return !form->pushRun()->requestInFlight(); }, Wait);
        form = nullptr;
        fixture.closeForm();
    }
    void pick()
    {
        control<QComboBox>(form, "jiekou")->setCurrentIndex(0);
        Q_EMIT control<QComboBox>(form, "jiekou")->activated(0);
    }
    // Picks the interface and pushes its list to the end.
    bool pushAll()
    {
        pick();
        const qsizetype before = fixture.logMessages().count(Done);
        control<QPushButton>(form, "Button1")->click();
        return QTest::qWaitFor([&]() { return fixture.logMessages().count(Done) > before; }, Wait);
    }
    bool logged(const QString &message) const { return fixture.logMessages().contains(message); }

    LocalServer server;
    FormFixture fixture;
    TForm1 *form = nullptr;
};
} // namespace

class TestHistoryPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void page_comesAfterThePushPagesWithSkipOff();
    void skip_data();
    void skip();
    void restart_keepsHistoryAndSkipSetting();
    void serviceAnswers_loggedAfterRunLines_data();
    void serviceAnswers_loggedAfterRunLines();
    void page_showsSitesLooksUpExportsAndClears();
    void page_showsSitesWholeAndSelectsTheFirst();
};

void TestHistoryPage::init()
{
    Clock::setTimerScale(0.05);
}

void TestHistoryPage::cleanup()
{
    Clock::setTimerScale(1.0);
    HistoryPage::setSavePathForTesting({});
    MessageBox::setNextAnswer(false);
}

void TestHistoryPage::page_comesAfterThePushPagesWithSkipOff()
{
    HistoryWindow w;
    w.open();
    QTabWidget *pages = control<QTabWidget>(w.form, "PageControl1");
    QCOMPARE(pages->indexOf(w.form->historyPage()), pages->count() - 1);
    QCOMPARE(pages->indexOf(w.form->historyPage()), pages->indexOf(control<QWidget>(w.form, "TabSheet7")) + 1);
    QCOMPARE(pages->tabText(pages->count() - 1), QStringLiteral("推送记录"));
    QVERIFY(pages->isTabVisible(pages->count() - 1));
    QVERIFY(w.form->historyPage()->isAncestorOf(control<QCheckBox>(w.form, "skipPushed")));
    QCOMPARE(control<QCheckBox>(w.form, "skipPushed")->text(), QStringLiteral("跳过已推送的网址"));
    QVERIFY(!control<QCheckBox>(w.form, "skipPushed")->isChecked());
}

void TestHistoryPage::skip_data()
{
    QTest::addColumn<bool>("skip");
    QTest::addColumn<int>("secondRunSends");
    QTest::addColumn<QString>("zong");
    QTest::newRow("off: the whole list again") << false << 30 << "29";
    QTest::newRow("on: only what is new") << true << 5 << "4";
}

void TestHistoryPage::skip()
{
    QFETCH(bool, skip);
    QFETCH(int, secondRunSends);
    QFETCH(QString, zong);
    HistoryWindow w;
    w.fixture.writeFile(QStringLiteral("a.txt"), listFile(0, 25));
    w.open();
    control<QCheckBox>(w.form, "skipPushed")->setChecked(skip);
    QVERIFY(w.pushAll());
    QCOMPARE(int(sentUrls(w.server).size()), 25);
    w.server.clearRequests();

    // The list grows by five; the same list goes again.
    w.fixture.writeFile(QStringLiteral("a.txt"), listFile(0, 30));
    QVERIFY(w.pushAll());
    QCOMPARE(control<QLineEdit>(w.form, "zong")->text(), zong);
    QCOMPARE(w.logged(QStringLiteral(" 已跳过已推送的网址25条")), skip);
    QCOMPARE(int(sentUrls(w.server).size()), secondRunSends);
    if (skip)
        QCOMPARE(sentUrls(w.server).first(), QStringLiteral("http://a.example/u25"));

    // Pushed once more with skipping on, the list sends nothing at all.
    if (skip) {
        w.server.clearRequests();
        QVERIFY(w.pushAll());
        QVERIFY(w.logged(QStringLiteral(" 已跳过已推送的网址30条")));
        QCOMPARE(control<QLineEdit>(w.form, "zong")->text(), QStringLiteral("-1"));
        QCOMPARE(w.server.requestCount(), size_t(0));
    }
}

void TestHistoryPage::restart_keepsHistoryAndSkipSetting()
{
    HistoryWindow w;
    w.fixture.writeFile(QStringLiteral("a.txt"), listFile(0, 12));
    w.open();
    control<QCheckBox>(w.form, "skipPushed")->setChecked(true);
    QVERIFY(w.pushAll());
    w.close();

    w.fixture.writeFile(QStringLiteral("a.txt"), listFile(0, 15));
    w.open();
    QVERIFY(control<QCheckBox>(w.form, "skipPushed")->isChecked());
#ifndef Q_OS_WIN
    // The settings file is the operator's own: no one else may read it, nor the store.
    for (const QString &name : { QStringLiteral("推送记录设置.ini"), QStringLiteral("推送记录.db") }) {
        QCOMPARE(QFile::permissions(w.fixture.path(name))
                & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
            QFileDevice::Permissions());
    }
#endif
    w.server.clearRequests();
    QVERIFY(w.pushAll());
    QVERIFY(w.logged(QStringLiteral(" 已跳过已推送的网址12条")));
    QCOMPARE(sentUrls(w.server),
        (QStringList { QStringLiteral("http://a.example/u12"), QStringLiteral("http://a.example/u13"),
            QStringLiteral("http://a.example/u14") }));
}

void TestHistoryPage::serviceAnswers_loggedAfterRunLines_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("tail"); // the last log lines of the reply
    QTest::addColumn<QString>("invalidFile");
    QTest::newRow("over quota") << 400 << R"({"error":400,"message":"over quota"})"
                                << QStringList { QStringLiteral(" 本次提交失败或错误!"),
                                       QStringLiteral(" 百度返回信息:over quota") }
                                << QString();
    QTest::newRow("bad token") << 401 << R"({"error":401,"message":"token is not valid"})"
                               << QStringList { QStringLiteral(" 本次提交失败或错误!"),
                                      QStringLiteral(" 百度返回信息:token is not valid") }
                               << QString();
    QTest::newRow("site init") << 400 << R"({"error":400,"message":"site init fail"})"
                               << QStringList { QStringLiteral(" 本次提交失败或错误!"),
                                      QStringLiteral(" 百度返回信息:site init fail") }
                               << QString();
    QTest::newRow("foreign and invalid URLs")
        << 200
        << R"({"remain":97,"success":1,"not_same_site":["http://a.example/u1"],"not_valid":["http://a.example/u2"]})"
        << QStringList { QStringLiteral(" 本次提交成功1条 剩余配额为97次"),
               QStringLiteral(" 非本站网址1条,不合法网址1条") }
        << QStringLiteral("http://a.example/u1\r\nhttp://a.example/u2\r\n");
}

void TestHistoryPage::serviceAnswers_loggedAfterRunLines()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QStringList, tail);
    QFETCH(QString, invalidFile);
    HistoryWindow w;
    w.server.setHandler(
        [status, body](const RecordedRequest &) { return ScriptedReply::json(body.toStdString(), status); });
    w.fixture.writeFile(QStringLiteral("a.txt"), listFile(0, 3));
    w.open();
    w.pick();
    control<QPushButton>(w.form, "Button1")->click();
    QVERIFY(w.server.waitForRequests(1, Wait));
    QVERIFY(QTest::qWaitFor([&]() { return w.logged(tail.last()); }, Wait));
    const QStringList messages = w.fixture.logMessages();
    const qsizetype at = messages.indexOf(tail.last());
    QCOMPARE(messages.mid(at - tail.size() + 1, tail.size()), tail);
    control<QCheckBox>(w.form, "tingzhi")->click();
    QCOMPARE(QString::fromUtf8(w.fixture.readFile(QStringLiteral("无效网址.txt"))), invalidFile);
}

void TestHistoryPage::page_showsSitesLooksUpExportsAndClears()
{
    HistoryWindow w;
    w.fixture.writeFile(QStringLiteral("a.txt"), listFile(0, 4));
    w.open();
    QVERIFY(w.pushAll());
    HistoryPage *page = w.form->historyPage();
    QTableView *table = control<QTableView>(page, "historySites");
    QTRY_COMPARE(table->model()->rowCount(), 1);
    QCOMPARE(table->model()->index(0, 0).data().toString(), QStringLiteral("a.example"));
    QCOMPARE(table->model()->index(0, 1).data().toLongLong(), 4);
    QCOMPARE(table->model()->index(0, 3).data().toLongLong(), 100000);

    control<QLineEdit>(page, "historyLookup")->setText(QStringLiteral("http://a.example/u2"));
    control<QPushButton>(page, "historyLookupButton")->click();
    QTRY_VERIFY(
        control<QLabel>(page, "historyLookupResult")->text().startsWith(QStringLiteral("a.example: 首次推送成功于")));
    control<QLineEdit>(page, "historyLookup")->setText(QStringLiteral("http://a.example/u9"));
    control<QPushButton>(page, "historyLookupButton")->click();
    QTRY_COMPARE(control<QLabel>(page, "historyLookupResult")->text(), QStringLiteral("此网址没有推送成功的记录"));

    QStringList asked;
    HistoryPage::setSavePathForTesting([&](QWidget *, const QString &caption, const QString &) {
        asked.append(caption);
        return w.fixture.path(QStringLiteral("export-%1.csv").arg(asked.size()));
    });
    control<QPushButton>(page, "historyExportSites")->click();
    QTRY_VERIFY(!w.fixture.readFile(QStringLiteral("export-1.csv")).isEmpty());
    QVERIFY(w.fixture.readFile(QStringLiteral("export-1.csv")).contains("\r\na.example,4,"));
    page->selectSite(QStringLiteral("a.example"));
    control<QPushButton>(page, "historyExportUrls")->click();
    QTRY_VERIFY(!w.fixture.readFile(QStringLiteral("export-2.csv")).isEmpty());
    const QByteArray urls = w.fixture.readFile(QStringLiteral("export-2.csv"));
    for (int i = 0; i < 4; ++i)
        QVERIFY(urls.contains(QStringLiteral("a.example,http://a.example/u%1,").arg(i).toUtf8()));

    // Clearing asks first; No keeps the site.
    const qsizetype boxes = w.fixture.boxes.size();
    control<QPushButton>(page, "historyClear")->click();
    QCOMPARE(w.fixture.boxes.size(), boxes + 1);
    QVERIFY(w.fixture.boxes.last().question);
    QVERIFY(w.fixture.boxes.last().text.contains(QStringLiteral("a.example")));
    QTest::qWait(50);
    QCOMPARE(table->model()->rowCount(), 1);
    MessageBox::setNextAnswer(true);
    control<QPushButton>(page, "historyClear")->click();
    QTRY_COMPARE(table->model()->rowCount(), 0);
    QVERIFY(w.logged(QStringLiteral(" 已清除站点a.example的推送记录!")));
    QVERIFY(w.form->pushHistory()->acceptedUrls(QStringLiteral("a.example")).result().isEmpty());
}

// In the window's width the table keeps every site name and time whole, elides only a name too long for it (the
// tooltip holds it whole), and the first site is selected with its chart drawn.
void TestHistoryPage::page_showsSitesWholeAndSelectsTheFirst()
{
    HistoryWindow w;
    w.open();
    const QString longSite = QStringLiteral("www.a-site-name-far-too-long-for-the-table-of-the-page.example.com");
    const QStringList sites { QStringLiteral("www.a.example.com"), QStringLiteral("www.b.example.com"), longSite };
    for (const QString &site : sites) {
        HistoryRecord record;
        record.site = site;
        record.time = QDateTime(QDate(2026, 12, 13), QTime(10, 20, 30));
        record.endpointKind = QStringLiteral("默认");
        record.urlsSent = 1;
        record.status = 200;
        record.success = 1;
        record.remain = 99;
        record.accepted = { QStringLiteral("http://") + site + QStringLiteral("/a.html") };
        w.form->pushHistory()->record(record);
    }
    w.form->show();
    HistoryPage *page = w.form->historyPage();
    control<QTabWidget>(w.form, "PageControl1")->setCurrentWidget(page);
    QTableView *table = control<QTableView>(page, "historySites");
    QTRY_COMPARE(table->model()->rowCount(), 3);

    QTRY_COMPARE(page->selectedSite(), table->model()->index(0, 0).data().toString());
    QTRY_VERIFY(!control<QChartView>(page, "historyChart")->chart()->series().isEmpty());

    const QFontMetrics metrics = table->fontMetrics();
    const auto fits = [&](int row, int column) {
        const QString text = table->model()->index(row, column).data().toString();
        return metrics.horizontalAdvance(text) <= table->columnWidth(column);
    };
    for (int row = 0; row < 3; ++row) {
        const QString site = table->model()->index(row, 0).data().toString();
        QVERIFY2(fits(row, 2), "the time of the last push is cut off");
        if (site != longSite)
            QVERIFY2(fits(row, 0), qPrintable(site + QStringLiteral(" is cut off")));
        else
            QCOMPARE(table->model()->index(row, 0).data(Qt::ToolTipRole).toString(), longSite);
    }
    QCOMPARE(table->textElideMode(), Qt::ElideMiddle);
    // The site column leaves room for the figures in the window's width.
    int used = 0;
    for (int column = 0; column < HistorySiteModel::LastError; ++column)
        used += table->columnWidth(column);
    QVERIFY2(used < table->viewport()->width(), "the site and figure columns are wider than the page");
}

QTEST_MAIN(TestHistoryPage)
#include "tst_historypage.moc"
