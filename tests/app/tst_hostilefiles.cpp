#include "app/form1.h"
#include "push/pushrun.h"
#include "common/programdir.h"
#include "support/ui/formfixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

namespace
{
const QByteArray Api = "http://127.0.0.1:9/urls?site=www.a.com&token=T";
}

class TestHostileFiles final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void interfaceFile_20000Lines_refusedWithMessage();
    void interfaceFile_oneHugeLine_loads();
    void interfaceFile_binaryGarbage_survives();
    void pushList_millionLines_switches();
    void pushList_isFolder_errorKeepsCounters();
    void programFolder_unwritable_startUpReportsAndStops();
};

void TestHostileFiles::interfaceFile_20000Lines_refusedWithMessage()
{
    FormFixture f;
    QByteArray text;
    for (int i = 0; i < 20000; ++i)
        text += Api + "&n=" + QByteArray::number(i) + "|a.txt\r\n";
    f.writeFile("接口.txt", text);
    TForm1 *form = f.create();
    QCOMPARE(f.boxes.size(), 1);
    QVERIFY(f.boxes[0].error);
    QVERIFY2(f.boxes[0].text.contains(QStringLiteral("20000")), qPrintable(f.boxes[0].text));
    QCOMPARE(control<QComboBox>(form, "jiekou")->count(), 0);
    QCOMPARE(f.readFile("接口.txt"), text);
}

void TestHostileFiles::interfaceFile_oneHugeLine_loads()
{
    FormFixture f;
    const QByteArray huge = Api + "&pad=" + QByteArray(10 * 1024 * 1024, 'x');
    f.writeFile("接口.txt", huge + "|a.txt\r\n");
    f.writeFile("a.txt", "http://www.a.com/1.html\r\n");
    TForm1 *form = f.create();
    QVERIFY(f.boxes.isEmpty());
    QCOMPARE(control<QComboBox>(form, "jiekou")->count(), 1);
    form->SelectInterface(0);
    QCOMPARE(form->pushRun()->endpoint().size(), huge.size());
    QCOMPARE(control<QLineEdit>(form, "zong")->text(), QStringLiteral("0"));
}

void TestHostileFiles::interfaceFile_binaryGarbage_survives()
{
    for (quint32 seed = 1; seed <= 20; ++seed) {
        FormFixture f;
        QRandomGenerator random(seed);
        QByteArray garbage(4096, '\0');
        for (char &c : garbage)
            c = char(random.bounded(256));
        f.writeFile("接口.txt", garbage);
        TForm1 *form = f.create();
        for (const MessageBox::Shown &box : std::as_const(f.boxes))
            QVERIFY(box.error || box.caption == QStringLiteral("接口配置提示:"));
        for (int i = 0; i < control<QComboBox>(form, "jiekou")->count(); ++i)
            form->SelectInterface(form->itemSlots().at(i));
        QCOMPARE(f.readFile("接口.txt"), garbage);
    }
}

void TestHostileFiles::pushList_millionLines_switches()
{
    FormFixture f;
    f.writeFile("接口.txt", Api + "|big.txt\r\n");
    QByteArray list;
    list.reserve(40 * 1000000);
    for (int i = 0; i < 1000000; ++i)
        list += "http://www.a.com/p" + QByteArray::number(i) + ".html\r\n";
    f.writeFile("big.txt", list);
    TForm1 *form = f.create();
    form->SelectInterface(0);
    QCOMPARE(control<QLineEdit>(form, "zong")->text(), QStringLiteral("999999"));
    QCOMPARE(form->pushRun()->list().size(), 1000000);
    QCOMPARE(form->pushRun()->list().last(), QStringLiteral("http://www.a.com/p999999.html"));
}

void TestHostileFiles::pushList_isFolder_errorKeepsCounters()
{
    FormFixture f;
    f.writeFile("接口.txt", Api + "|a.txt\r\n" + Api + "&q=1&r=2|folder\r\n");
    f.writeFile("a.txt", "http://www.a.com/1.html\r\nhttp://www.a.com/2.html\r\n");
    QVERIFY(QDir(f.dir()).mkdir(QStringLiteral("folder")));
    TForm1 *form = f.create();
    form->SelectInterface(0);
    form->SelectInterface(1);
    QCOMPARE(f.boxes.size(), 1);
    QVERIFY(f.boxes[0].error);
    QCOMPARE(control<QLineEdit>(form, "zong")->text(), QStringLiteral("1"));
    QCOMPARE(form->pushRun()->endpoint(), QString::fromUtf8(Api));
    QVERIFY(QFileInfo(f.path("folder")).isDir());
}

void TestHostileFiles::programFolder_unwritable_startUpReportsAndStops()
{
    FormFixture f;
    // A program folder that cannot be written to, whoever runs the test: its path runs through a file.
    f.writeFile("blocker", "x");
    setProgramDirForTesting(f.path("blocker"));
    TForm1 *form = f.create();
    QCOMPARE(f.boxes.size(), 1);
    QVERIFY(f.boxes[0].error);
    QVERIFY2(f.boxes[0].text.contains(QStringLiteral("接口.txt")), qPrintable(f.boxes[0].text));
    QVERIFY(!control<QTimer>(form, "hides")->isActive());
    QVERIFY(!control<QTimer>(form, "timer_config")->isActive());
    QCOMPARE(f.readFile("blocker"), QByteArray("x"));
}

QTEST_MAIN(TestHostileFiles)
#include "tst_hostilefiles.moc"
