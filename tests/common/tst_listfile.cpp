#include "common/apperror.h"
#include "common/listfile.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

class TestListFile final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_data();
    void read();
    void write_crlfAfterEveryLineNoBom();
    void write_replacesWholeFile();
    void roundTrip_keepsLines();
    void read_missingFile_throws();
    void write_intoMissingFolder_throwsAndLeavesNothing();

private:
    QTemporaryDir m_dir;
};

void TestListFile::read_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << QByteArray() << QStringList();
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
    QTest::newRow("lf") << QByteArray("a\nb") << QStringList{"a", "b"};
    QTest::newRow("cr") << QByteArray("a\rb\r") << QStringList{"a", "b"};
    QTest::newRow("mixed") << QByteArray("a\r\n\nb\rc") << QStringList{"a", "", "b", "c"};
    QTest::newRow("blank lines kept") << QByteArray("\r\n\r\n") << QStringList{"", ""};
    QTest::newRow("spaces kept") << QByteArray(" a \r\n") << QStringList{" a "};
    QTest::newRow("utf8 bom") << QByteArray("\xEF\xBB\xBF\xE6\x8E\xA5\xE5\x8F\xA3\r\n") << QStringList{QStringLiteral("接口")};
    QTest::newRow("utf8 no bom (locale)") << QByteArray("\xE6\x8E\xA5\r\n") << QStringList{QStringLiteral("接")};
    QTest::newRow("utf16le bom") << QByteArray("\xFF\xFE" "a\0\r\0\n\0b\0", 10) << QStringList{"a", "b"};
    QTest::newRow("utf16be bom") << QByteArray("\xFE\xFF\0a\0\n\0b", 8) << QStringList{"a", "b"};
}

void TestListFile::read()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    const QString path = m_dir.filePath(QStringLiteral("in.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QCOMPARE(readListFile(path), lines);
}

void TestListFile::write_crlfAfterEveryLineNoBom()
{
    const QString path = m_dir.filePath(QStringLiteral("out.txt"));
    writeListFile(path, {QStringLiteral("接口1"), QString(), QStringLiteral("b")});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("\xE6\x8E\xA5\xE5\x8F\xA3" "1\r\n\r\nb\r\n"));
}

void TestListFile::write_replacesWholeFile()
{
    const QString path = m_dir.filePath(QStringLiteral("replace.txt"));
    writeListFile(path, {QStringLiteral("a long first line"), QStringLiteral("second")});
    writeListFile(path, {QStringLiteral("x")});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("x\r\n"));
    writeListFile(path, {});
    QCOMPARE(QFileInfo(path).size(), 0);
}

void TestListFile::roundTrip_keepsLines()
{
    const QString path = m_dir.filePath(QStringLiteral("round.txt"));
    const QStringList lines{QStringLiteral("http://a.example.com/1.html"), QString(), QStringLiteral(" spaced "),
                            QStringLiteral("中文")};
    writeListFile(path, lines);
    QCOMPARE(readListFile(path), lines);
}

void TestListFile::read_missingFile_throws()
{
    QVERIFY_THROWS_EXCEPTION(AppError, readListFile(m_dir.filePath(QStringLiteral("missing.txt"))));
    // A folder is no list file either.
    QVERIFY_THROWS_EXCEPTION(AppError, readListFile(m_dir.path()));
}

void TestListFile::write_intoMissingFolder_throwsAndLeavesNothing()
{
    const QString path = m_dir.filePath(QStringLiteral("no/such/folder.txt"));
    QVERIFY_THROWS_EXCEPTION(AppError, writeListFile(path, {QStringLiteral("a")}));
    QVERIFY(!QFile::exists(path));
}

QTEST_GUILESS_MAIN(TestListFile)
#include "tst_listfile.moc"
