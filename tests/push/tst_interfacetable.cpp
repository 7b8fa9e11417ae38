#include "common/apperror.h"
#include "push/interfacetable.h"

#include <QTest>

class TestInterfaceTable final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void load_emptyLinesTakeNoSlot();
    void load_placeholderKeepsItsNumberAndOldSlot();
    void load_shortLine_stopsWithListIndexError();
    void load_noLines_lastIndexMinusOne();
    void load_tooManyLines_refusedWhole();
    void endpoint_data();
    void endpoint();
};

void TestInterfaceTable::load_emptyLinesTakeNoSlot()
{
    InterfaceTable table;
    QList<int> items;
    table.load(
        { "http://s/urls?site=a|a.txt", "", "http://s/urls?site=b|b.txt|rule|grab" }, [](int) { QFAIL("box"); },
        [&](int k) { items.append(k); });
    QCOMPARE(table.lastIndex(), 1);
    QCOMPARE(items, (QList<int> { 0, 1 }));
    QCOMPARE(table.entry(0).apiUrl, QStringLiteral("http://s/urls?site=a"));
    QCOMPARE(table.entry(1).listFile, QStringLiteral("b.txt"));
    QCOMPARE(table.currentIndex(), 0);
}

void TestInterfaceTable::load_placeholderKeepsItsNumberAndOldSlot()
{
    InterfaceTable table;
    table.load(
        { "old|old.txt", "b|b.txt" }, [](int) {}, [](int) {});
    QList<int> placeholders, items;
    table.load(
        { "x|y #note", "b2|b2.txt" }, [&](int k) { placeholders.append(k); }, [&](int k) { items.append(k); });
    QCOMPARE(placeholders, QList<int> { 0 });
    QCOMPARE(items, QList<int> { 1 });
    QCOMPARE(table.lastIndex(), 1);
    // A placeholder line writes nothing: its slot keeps what the earlier load put there.
    QCOMPARE(table.entry(0).apiUrl, QStringLiteral("old"));
    QCOMPARE(table.entry(1).apiUrl, QStringLiteral("b2"));
}

void TestInterfaceTable::load_shortLine_stopsWithListIndexError()
{
    InterfaceTable table;
    QList<int> items;
    try {
        table.load(
            { "a|a.txt", "lonely", "c|c.txt" }, [](int) {}, [&](int k) { items.append(k); });
        QFAIL("no error");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), QStringLiteral("List index out of bounds (1)"));
    }
    QCOMPARE(items, QList<int> { 0 });
    QCOMPARE(table.lastIndex(), 2);
    QVERIFY_THROWS_EXCEPTION(AppError,
        table.load(
            { " \t " }, [](int) {}, [](int) {}));
}

void TestInterfaceTable::load_noLines_lastIndexMinusOne()
{
    InterfaceTable table;
    table.load(
        { "", "" }, [](int) {}, [](int) {});
    QCOMPARE(table.lastIndex(), -1);
}

void TestInterfaceTable::load_tooManyLines_refusedWhole()
{
    InterfaceTable table;
    QStringList lines;
    for (int i = 0; i <= InterfaceTable::SlotCount; ++i)
        lines.append(QStringLiteral("u%1|l.txt").arg(i));
    int items = 0;
    QVERIFY_THROWS_EXCEPTION(AppError,
        table.load(
            lines, [](int) {}, [&](int) { ++items; }));
    QCOMPARE(items, 0);
    lines.removeLast();
    table.load(
        lines, [](int) {}, [&](int) { ++items; });
    QCOMPARE(items, InterfaceTable::SlotCount);
    QCOMPARE(table.entry(InterfaceTable::SlotCount - 1).apiUrl, QStringLiteral("u9999"));
}

void TestInterfaceTable::endpoint_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("perRequest");
    const QString base = QStringLiteral("http://data.zz.baidu.com/urls?site=www.a.com&token=T");
    QTest::newRow("default push") << base << QStringList { "2000" };
    QTest::newRow("mip") << base + "&type=mip" << QStringList { "10" };
    QTest::newRow("amp") << base + "&type=amp" << QStringList { "10" };
    QTest::newRow("batch") << base + "&type=batch" << QStringList { "2000" };
    QTest::newRow("realtime") << base + "&type=realtime" << QStringList { "1" };
    QTest::newRow("unknown type") << base + "&type=other" << QStringList {};
    QTest::newRow("five fields") << base + "&type=mip&x=1" << QStringList { "2000" };
    QTest::newRow("update") << QStringLiteral("http://h/update?site=a&token=t") << QStringList { "1000" };
    QTest::newRow("del") << QStringLiteral("http://h/del?site=a&token=t") << QStringList { "1000" };
    QTest::newRow("case matters") << QStringLiteral("http://h/URLS?site=a&token=t") << QStringList {};
    QTest::newRow("several hold, last decides")
        << QStringLiteral("http://h/urls?del?site=a&token=t") << QStringList { "2000", "1000" };
}

void TestInterfaceTable::endpoint()
{
    QFETCH(QString, url);
    QFETCH(QStringList, perRequest);
    QStringList got;
    for (const EndpointKind &kind : recognizeEndpoint(url)) {
        got.append(kind.perRequest);
        QVERIFY(kind.message.startsWith(QStringLiteral(" 系统检测到当前接口为")));
    }
    QCOMPARE(got, perRequest);
}

QTEST_GUILESS_MAIN(TestInterfaceTable)
#include "tst_interfacetable.moc"
