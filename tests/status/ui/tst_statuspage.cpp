// The status page in the embedded browser, offscreen: it shows the runner's numbers, draws the chart with Debian's
// Chart.js and follows a new state without reloading.
#include "push/historylocation.h"
#include "push/pushhistory.h"
#include "status/runnerstatus.h"
#include "status/statusserver.h"
#include "support/ui/browsertest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {
const QString Token = QStringLiteral("SeCrEtPuShToKeN42");

InterfaceStatus baidu(const QString &site, const QString &type = {})
{
    QString url = QStringLiteral("http://data.zz.baidu.com/urls?site=%1&token=%2").arg(site, Token);
    if (!type.isEmpty())
        url += QStringLiteral("&type=") + type;
    return InterfaceStatus::forEndpoint(url, {}, QStringLiteral("baidu"));
}

RunnerStatus sampleStatus()
{
    RunnerStatus status;
    status.started = QDateTime::currentDateTimeUtc().addSecs(-3600);
    status.current = 0;
    InterfaceStatus a = baidu(QStringLiteral("https://www.a.com"));
    a.listSize = 100;
    a.done = 40;
    a.acceptedToday = 40;
    a.acceptedTotal = 900;
    a.quotaRemaining = 60;
    a.lastStatus = 200;
    a.next = QStringLiteral("推送下一批");
    InterfaceStatus b = baidu(QStringLiteral("https://b.com"));
    b.listSize = 5;
    b.lastStatus = 401;
    b.lastMessage = QStringLiteral("token is not valid");
    b.lastError = QStringLiteral("token 无效");
    b.lastErrorAt = QDateTime::currentDateTimeUtc();
    status.interfaces = { a, b };
    return status;
}
} // namespace

class tst_StatusPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsTheRunnersState();

private:
    // The value of a script in the page, waited for at most ten seconds.
    QVariant evaluate(QWebEnginePage *page, const QString &script);
};

QVariant tst_StatusPage::evaluate(QWebEnginePage *page, const QString &script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        qWarning("no answer from the page to: %s", qPrintable(script));
    return result;
}

void tst_StatusPage::showsTheRunnersState()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    HistoryLocation location;
    location.filePath = dir.filePath(QStringLiteral("history.db"));
    PushHistory history(location);
    HistoryRecord record;
    record.site = QStringLiteral("https://www.a.com");
    record.time = QDateTime(QDate::currentDate().addDays(-2), QTime(10, 0));
    record.interfaceName = QStringLiteral("http://data.zz.baidu.com/urls?site=https://www.a.com");
    record.endpointKind = QStringLiteral("urls");
    record.urlsSent = 3;
    record.status = 200;
    record.success = 3;
    record.remain = 97;
    record.accepted = { QStringLiteral("https://www.a.com/1"), QStringLiteral("https://www.a.com/2"),
        QStringLiteral("https://www.a.com/3") };
    history.record(record);

    StatusBoard board;
    board.publish(sampleStatus());
    board.appendLog(QStringLiteral("12-01 09:00:00 开始推送"));
    board.appendLog(QStringLiteral("12-01 09:00:01 成功推送 40 条"));
    board.setDaysSource(
        [&history](const QString &site, QDate last, int count) { return history.days(site, last, count).result(); });
    StatusServer server(board);
    StatusServerSettings settings;
    settings.address = { QStringLiteral("127.0.0.1"), 0 };
    QString error;
    QVERIFY2(server.start(settings, &error), qPrintable(error));

    QWebEngineView view;
    view.resize(1200, 900);
    view.show();
    QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
    view.load(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.port())));
    QVERIFY2(loaded.wait(20000), "waiting for the status page to load");
    QCOMPARE(loaded.first().first().toBool(), true);
    QWebEnginePage *page = view.page();
    QCOMPARE(page->title(), QStringLiteral("Morvello 运行状态"));

    // The numbers as the runner knows them.
    const QString text = QStringLiteral("document.getElementById('%1').textContent");
    QTRY_COMPARE_WITH_TIMEOUT(
        evaluate(page, text.arg(QStringLiteral("acceptedTotal"))).toString(), QStringLiteral("900"), 10000);
    QCOMPARE(evaluate(page, text.arg(QStringLiteral("interfaceCount"))).toString(), QStringLiteral("2"));
    QCOMPARE(evaluate(page, text.arg(QStringLiteral("withErrors"))).toString(), QStringLiteral("1"));
    const QString rows = QStringLiteral("JSON.stringify(Array.from(document.querySelectorAll('#interfaces tbody tr'))"
                                        ".map(r => Array.from(r.cells).map(c => c.textContent)))");
    QJsonArray table = QJsonDocument::fromJson(evaluate(page, rows).toString().toUtf8()).array();
    QCOMPARE(table.size(), 2);
    const QJsonArray a = table.at(0).toArray();
    QCOMPARE(a.at(0).toString(), QStringLiteral("https://www.a.com"));
    QCOMPARE(a.at(1).toString(), QStringLiteral("baidu"));
    QCOMPARE(a.at(2).toString(), QStringLiteral("40 / 100"));
    QCOMPARE(a.at(5).toString(), QStringLiteral("60"));
    QCOMPARE(a.at(6).toString(), QStringLiteral("200"));
    QCOMPARE(a.at(8).toString(), QStringLiteral("推送下一批"));
    const QJsonArray b = table.at(1).toArray();
    QCOMPARE(b.at(5).toString(), QStringLiteral("未知"));
    QCOMPARE(b.at(6).toString(), QStringLiteral("401"));
    QCOMPARE(b.at(7).toString(), QStringLiteral("token is not valid"));
    QVERIFY(b.at(9).toString().startsWith(QStringLiteral("token 无效")));
    QVERIFY(!evaluate(page, QStringLiteral("document.body.innerHTML")).toString().contains(Token));
    QTRY_COMPARE_WITH_TIMEOUT(
        evaluate(page, QStringLiteral("document.getElementById('log').childElementCount")).toInt(), 2, 10000);

    // The chart: Debian's Chart.js loaded, the site's 30 days in it, pixels on the canvas.
    QTRY_VERIFY_WITH_TIMEOUT(
        evaluate(page, QStringLiteral("typeof Chart !== 'undefined' && !!Chart.getChart('chart')")).toBool(), 10000);
    const QJsonArray accepted = QJsonDocument::fromJson(
        evaluate(page, QStringLiteral("JSON.stringify(Chart.getChart('chart').data.datasets[0].data)"))
            .toString()
            .toUtf8())
                                    .array();
    QCOMPARE(accepted.size(), 30);
    QCOMPARE(accepted.at(27).toInt(), 3);
    const QString painted
        = QStringLiteral("(() => { const c = document.getElementById('chart');"
                         " const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
                         " let n = 0; for (let i = 3; i < d.length; i += 4) if (d[i] !== 0) ++n; return n; })()");
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(page, painted).toInt() > 1000, 10000);

    // A new state shows without a reload: a mark left in the page stays.
    evaluate(page, QStringLiteral("window.notReloaded = true"));
    board.update([](RunnerStatus &status) {
        status.interfaces[0].done = 60;
        status.interfaces[0].acceptedTotal = 920;
    });
    board.appendLog(QStringLiteral("12-01 09:00:04 成功推送 20 条"));
    QTRY_COMPARE_WITH_TIMEOUT(
        evaluate(page, text.arg(QStringLiteral("acceptedTotal"))).toString(), QStringLiteral("920"), 15000);
    table = QJsonDocument::fromJson(evaluate(page, rows).toString().toUtf8()).array();
    QCOMPARE(table.at(0).toArray().at(2).toString(), QStringLiteral("60 / 100"));
    QTRY_COMPARE_WITH_TIMEOUT(
        evaluate(page, QStringLiteral("document.getElementById('log').childElementCount")).toInt(), 3, 10000);
    QCOMPARE(evaluate(page, QStringLiteral("window.notReloaded === true")).toBool(), true);
}

MORVELLO_BROWSER_TEST_MAIN(tst_StatusPage)
#include "tst_statuspage.moc"
