#include "app/form1.h"
#include "push/pushrun.h"
#include "support/ui/formfixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace {
const QByteArray Api = "http://127.0.0.1:9/urls?site=www.a.com&token=T";

QByteArray lines(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "http://www.a.com/" + QByteArray::number(i) + ".html\r\n";
    return text;
}
} // namespace

class TestInterfaceSelection final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void load_skipsEmptyLines();
    void pick_switchesAndLogsPosition();
    void pick_emptyList_zongMinusOne();
    void switch_endpointKind_data();
    void switch_endpointKind();
    void switch_missingListFile_keepsCounters();
    void switch_rereadsInterfaceFile();
    void pick_afterPlaceholder_switchesToPickedLine();
    void pick_duplicateApiUrls_switchesToPickedLine();
    void selectInterface_placeholderSlot_changesNothing();
    void typing_logsPleaseChoose();
};

void TestInterfaceSelection::load_skipsEmptyLines()
{
    FormFixture f;
    f.writeFile("接口.txt", Api + "|a.txt\r\n\r\n" + Api + "&type=mip|b.txt\r\n");
    TForm1 *form = f.create();
    QCOMPARE(control<QComboBox>(form, "jiekou")->count(), 2);
    QCOMPARE(control<QComboBox>(form, "jiekou")->itemText(1), QString::fromUtf8(Api + "&type=mip"));
    QCOMPARE(form->pushRun()->interfaces().lastIndex(), 1);
    QVERIFY(form->pushRun()->list().isEmpty());
    QVERIFY(form->pushRun()->endpoint().isEmpty());
    QVERIFY(control<QComboBox>(form, "jiekou")->currentText().startsWith(QStringLiteral("下拉选择")));
}

void TestInterfaceSelection::pick_switchesAndLogsPosition()
{
    FormFixture f;
    // Five fields at "=": the default push endpoint.
    f.writeFile("接口.txt", Api + "|a.txt\r\n" + Api + "&x=1&y=2|b.txt\r\n");
    f.writeFile("b.txt", lines(100));
    TForm1 *form = f.create();
    control<QLineEdit>(form, "cheng")->setText(QStringLiteral("17"));
    control<QLineEdit>(form, "jin")->setText(QStringLiteral("5"));
    form->SelectInterface(1);
    QCOMPARE(f.logMessages(),
        (QStringList {
            QStringLiteral(" 当前选择的接口序号为:1"), QStringLiteral(" 系统检测到当前接口为默认推送接口!") }));
    QCOMPARE(control<QLineEdit>(form, "zong")->text(), QStringLiteral("99"));
    QCOMPARE(control<QLineEdit>(form, "jin")->text(), QStringLiteral("0"));
    QCOMPARE(control<QLineEdit>(form, "cheng")->text(), QStringLiteral("17"));
    QCOMPARE(control<QLineEdit>(form, "Edit6")->text(), QStringLiteral("2000"));
    QCOMPARE(form->pushRun()->endpoint(), QString::fromUtf8(Api + "&x=1&y=2"));
    QCOMPARE(form->pushRun()->list().size(), 100);
    QCOMPARE(control<QComboBox>(form, "jiekou")->currentText(), QString::fromUtf8(Api + "&x=1&y=2"));
    QCOMPARE(form->pushRun()->interfaces().currentIndex(), 1);
}

void TestInterfaceSelection::pick_emptyList_zongMinusOne()
{
    FormFixture f;
    f.writeFile("接口.txt", Api + "|a.txt\r\n");
    f.writeFile("a.txt", "");
    TForm1 *form = f.create();
    control<QComboBox>(form, "jiekou")->setCurrentIndex(0);
    Q_EMIT control<QComboBox>(form, "jiekou")->activated(0);
    QCOMPARE(control<QLineEdit>(form, "zong")->text(), QStringLiteral("-1"));
    QVERIFY(form->pushRun()->list().isEmpty());
    QCOMPARE(form->pushRun()->endpoint(), QString::fromUtf8(Api));
}

void TestInterfaceSelection::switch_endpointKind_data()
{
    QTest::addColumn<QByteArray>("suffix");
    QTest::addColumn<QString>("perRequest");
    QTest::addColumn<QString>("message");
    QTest::newRow("default") << QByteArray() << "2000" << QStringLiteral(" 系统检测到当前接口为默认推送接口!");
    QTest::newRow("mip") << QByteArray("&type=mip") << "10" << QStringLiteral(" 系统检测到当前接口为MIP接口!");
    QTest::newRow("batch") << QByteArray("&type=batch") << "2000"
                           << QStringLiteral(" 系统检测到当前接口为狗熊号周级接口!");
    QTest::newRow("realtime") << QByteArray("&type=realtime") << "1"
                              << QStringLiteral(" 系统检测到当前接口为狗熊号天级接口!");
    QTest::newRow("unknown type") << QByteArray("&type=news") << "77" << QString();
}

void TestInterfaceSelection::switch_endpointKind()
{
    QFETCH(QByteArray, suffix);
    QFETCH(QString, perRequest);
    QFETCH(QString, message);
    FormFixture f;
    f.writeFile("接口.txt", Api + suffix + "|a.txt\r\n");
    f.writeFile("a.txt", lines(3));
    TForm1 *form = f.create();
    control<QLineEdit>(form, "Edit6")->setText(QStringLiteral("77"));
    form->SelectInterface(0);
    QCOMPARE(control<QLineEdit>(form, "Edit6")->text(), perRequest);
    QStringList expected { QStringLiteral(" 当前选择的接口序号为:0") };
    if (!message.isEmpty())
        expected.append(message);
    QCOMPARE(f.logMessages(), expected);
}

void TestInterfaceSelection::switch_missingListFile_keepsCounters()
{
    FormFixture f;
    f.writeFile("接口.txt", Api + "|a.txt\r\n" + Api + "&type=mip|missing.txt\r\n");
    f.writeFile("a.txt", lines(4));
    TForm1 *form = f.create();
    form->SelectInterface(0);
    control<QLineEdit>(form, "jin")->setText(QStringLiteral("2"));
    f.boxes.clear();
    form->SelectInterface(1);
    QCOMPARE(f.boxes.size(), 1);
    QVERIFY(f.boxes[0].error);
    QVERIFY2(f.boxes[0].text.contains(QStringLiteral("missing.txt")), qPrintable(f.boxes[0].text));
    QCOMPARE(form->pushRun()->list().size(), 4);
    QCOMPARE(control<QLineEdit>(form, "zong")->text(), QStringLiteral("3"));
    QCOMPARE(control<QLineEdit>(form, "jin")->text(), QStringLiteral("2"));
    QCOMPARE(control<QLineEdit>(form, "Edit6")->text(), QStringLiteral("2000"));
    QCOMPARE(form->pushRun()->endpoint(), QString::fromUtf8(Api));
    // The current index already names the new interface.
    QCOMPARE(form->pushRun()->interfaces().currentIndex(), 1);
}

void TestInterfaceSelection::switch_rereadsInterfaceFile()
{
    FormFixture f;
    f.writeFile("接口.txt", Api + "|a.txt\r\n");
    f.writeFile("a.txt", lines(2));
    f.writeFile("c.txt", lines(7));
    TForm1 *form = f.create();
    f.writeFile("接口.txt", Api + "&y=1|c.txt\r\n" + Api + "&z=2|a.txt\r\n");
    form->SelectInterface(0);
    QCOMPARE(control<QComboBox>(form, "jiekou")->count(), 2);
    QCOMPARE(form->pushRun()->list().size(), 7);
    QCOMPARE(form->pushRun()->endpoint(), QString::fromUtf8(Api + "&y=1"));
}

void TestInterfaceSelection::pick_afterPlaceholder_switchesToPickedLine()
{
    FormFixture f;
    f.writeFile("接口.txt", "x|y #todo\r\n" + Api + "|a.txt\r\n" + Api + "&k=1|b.txt\r\n");
    f.writeFile("a.txt", lines(2));
    f.writeFile("b.txt", lines(5));
    TForm1 *form = f.create();
    QCOMPARE(f.boxes.size(), 1);
    QCOMPARE(control<QComboBox>(form, "jiekou")->count(), 2);
    // The operator picks the second item: the line of b.txt, whatever its slot number.
    control<QComboBox>(form, "jiekou")->setCurrentIndex(1);
    Q_EMIT control<QComboBox>(form, "jiekou")->activated(1);
    QCOMPARE(form->pushRun()->list().size(), 5);
    QCOMPARE(form->pushRun()->endpoint(), QString::fromUtf8(Api + "&k=1"));
    QCOMPARE(form->pushRun()->interfaces().currentIndex(), 2);
    QCOMPARE(control<QComboBox>(form, "jiekou")->currentText(), QString::fromUtf8(Api + "&k=1"));
}

void TestInterfaceSelection::pick_duplicateApiUrls_switchesToPickedLine()
{
    FormFixture f;
    f.writeFile("接口.txt", Api + "|a.txt\r\n" + Api + "|b.txt\r\n");
    f.writeFile("a.txt", lines(2));
    f.writeFile("b.txt", lines(5));
    TForm1 *form = f.create();
    form->SelectInterface(1);
    QCOMPARE(form->pushRun()->list().size(), 5);
    QCOMPARE(form->pushRun()->interfaces().currentIndex(), 1);
}

void TestInterfaceSelection::selectInterface_placeholderSlot_changesNothing()
{
    FormFixture f;
    f.writeFile("接口.txt", Api + "|a.txt\r\nx|y #todo\r\n");
    f.writeFile("a.txt", lines(2));
    TForm1 *form = f.create();
    form->SelectInterface(0);
    const QStringList before = f.logMessages();
    form->SelectInterface(1);
    QCOMPARE(f.logMessages(), before);
    QCOMPARE(form->pushRun()->list().size(), 2);
    QCOMPARE(form->pushRun()->endpoint(), QString::fromUtf8(Api));
    QCOMPARE(form->pushRun()->interfaces().currentIndex(), 1);
}

void TestInterfaceSelection::typing_logsPleaseChoose()
{
    FormFixture f;
    f.writeFile("接口.txt", Api + "|a.txt\r\n");
    f.writeFile("a.txt", lines(2));
    TForm1 *form = f.create();
    form->show();
    control<QComboBox>(form, "jiekou")->lineEdit()->setFocus();
    QTest::keyClick(control<QComboBox>(form, "jiekou")->lineEdit(), Qt::Key_A);
    QCOMPARE(f.lastLog(), QStringLiteral(" 请选择下拉列表选择要推送的接口!"));
    QVERIFY(form->pushRun()->endpoint().isEmpty());
}

QTEST_MAIN(TestInterfaceSelection)
#include "tst_interfaceselection.moc"
