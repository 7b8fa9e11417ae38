#include "app/form1.h"
#include "common/programdir.h"
#include "push/pushrun.h"
#include "support/ui/formfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

namespace {
const QByteArray Api = "http://127.0.0.1:9/urls?site=www.a.com&token=T";
}

class TestHostileFiles final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void interfaceFile_20000Lines_refusedWithMessage();
    void interfaceFile_oneHugeLine_loads();
    void interfaceFile_binaryGarbage_survives();
    void pushList_millionLines_switches();
    void pushList_isFolder_errorKeepsCounters();
    void programFolder_unwritable_startUpReportsAndStops();
    void switch_listOutsideProgramFolder_refusedNamingLine();
    void autoMode_listOutsideProgramFolder_notWritten();
    void filesFromWindows_gb18030_interfaceAndListRead();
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

// The program folder is "prog" inside the fixture's folder, so that "secret.txt" beside it is outside.
void TestHostileFiles::switch_listOutsideProgramFolder_refusedNamingLine()
{
    FormFixture f;
    QVERIFY(QDir(f.dir()).mkdir(QStringLiteral("prog")));
    setProgramDirForTesting(f.path("prog"));
    f.writeFile("secret.txt", "http://secret/1\r\nhttp://secret/2\r\nhttp://secret/3\r\n");
    QVERIFY(QFile::link(QStringLiteral("../secret.txt"), f.path("prog/link.txt")));
    const QByteArray secret = f.path("secret.txt").toUtf8();
    // Line 2 is empty: the lines keep their numbers in the file.
    f.writeFile("prog/接口.txt",
        Api + "|a.txt\r\n\r\n" + Api + "&n=1|../secret.txt\r\n" + Api + "&n=2|" + secret + "\r\n" + Api
            + "&n=3|link.txt\r\n" + Api + "&n=4|sub/../../secret.txt\r\n");
    f.writeFile("prog/a.txt", "http://www.a.com/1.html\r\nhttp://www.a.com/2.html\r\n");
    TForm1 *form = f.create();
    form->SelectInterface(0);
    QVERIFY(f.boxes.isEmpty());
    QCOMPARE(control<QLineEdit>(form, "zong")->text(), QStringLiteral("1"));
    const QStringList list = form->pushRun()->list();
    for (int slot = 1; slot <= 4; ++slot) {
        f.boxes.clear();
        form->SelectInterface(slot);
        QCOMPARE(f.boxes.size(), 1);
        QVERIFY(f.boxes[0].error);
        QVERIFY2(
            f.boxes[0].text.contains(QStringLiteral("接口.txt 第 %1 行").arg(slot + 2)), qPrintable(f.boxes[0].text));
        QCOMPARE(form->pushRun()->list(), list);
        QCOMPARE(control<QLineEdit>(form, "zong")->text(), QStringLiteral("1"));
        QCOMPARE(form->pushRun()->endpoint(), QString::fromUtf8(Api));
    }
}

void TestHostileFiles::autoMode_listOutsideProgramFolder_notWritten()
{
    FormFixture f;
    QVERIFY(QDir(f.dir()).mkdir(QStringLiteral("prog")));
    setProgramDirForTesting(f.path("prog"));
    f.writeFile(
        "prog/接口.txt", Api + "|good.txt|abc\r\n" + Api + "|../x.sh|\"text\"\r\n" + Api + "|after.txt|abc\r\n");
    TForm1 *form = f.create();
    control<QLineEdit>(form, "Edit5")->setText(QStringLiteral("0"));
    control<QCheckBox>(form, "rad1")->click();
    QCOMPARE(f.readFile("prog/good.txt"), QByteArray("abc\r\n"));
    QVERIFY(!QFile::exists(f.path("x.sh")));
    QCOMPARE(f.boxes.size(), 1);
    QVERIFY(f.boxes[0].error);
    QVERIFY2(f.boxes[0].text.contains(QStringLiteral("接口.txt 第 2 行")), qPrintable(f.boxes[0].text));
    QVERIFY2(f.boxes[0].text.contains(QStringLiteral("../x.sh")), qPrintable(f.boxes[0].text));
    // The refresh stops at the refused line, as at any error.
    QVERIFY(!QFile::exists(f.path("prog/after.txt")));
}

void TestHostileFiles::filesFromWindows_gb18030_interfaceAndListRead()
{
    FormFixture f;
    // "接口.txt" naming "列表.txt", and that list with a Chinese URL, both in Windows' Chinese code page.
    f.writeFile("接口.txt", Api + "|\xC1\xD0\xB1\xED.txt\r\n");
    f.writeFile("列表.txt", "http://www.a.com/\xD6\xD0\xCE\xC4.html\r\nhttp://www.a.com/2.html\r\n");
    TForm1 *form = f.create();
    form->SelectInterface(0);
    QVERIFY(f.boxes.isEmpty());
    QCOMPARE(form->pushRun()->list(),
        QStringList({ QStringLiteral("http://www.a.com/中文.html"), QStringLiteral("http://www.a.com/2.html") }));
}

QTEST_MAIN(TestHostileFiles)
#include "tst_hostilefiles.moc"
