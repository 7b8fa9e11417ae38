#include "common/apperror.h"
#include "common/listfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class TestListFile final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void read_data();
    void read();
    void write_crlfAfterEveryLineNoBom();
    void write_replacesWholeFile();
    void roundTrip_keepsLines();
    void read_missingFile_throws();
    void write_intoMissingFolder_throwsAndLeavesNothing();
    void gb18030_readAndWrittenBack();
    void read_notARegularFileOrTooLarge_refusedBeforeReading();
    void write_throughLinkOutOfFolder_refused();
    void writer_linesAsTheyCome_data();
    void writer_linesAsTheyCome();

private:
    QTemporaryDir m_dir;
};

void TestListFile::read_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << QByteArray() << QStringList();
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QStringList { "a", "b" };
    QTest::newRow("lf") << QByteArray("a\nb") << QStringList { "a", "b" };
    QTest::newRow("cr") << QByteArray("a\rb\r") << QStringList { "a", "b" };
    QTest::newRow("mixed") << QByteArray("a\r\n\nb\rc") << QStringList { "a", "", "b", "c" };
    QTest::newRow("blank lines kept") << QByteArray("\r\n\r\n") << QStringList { "", "" };
    QTest::newRow("spaces kept") << QByteArray(" a \r\n") << QStringList { " a " };
    QTest::newRow("utf8 bom") << QByteArray("\xEF\xBB\xBF\xE6\x8E\xA5\xE5\x8F\xA3\r\n")
                              << QStringList { QStringLiteral("接口") };
    QTest::newRow("utf8 no bom (locale)") << QByteArray("\xE6\x8E\xA5\r\n") << QStringList { QStringLiteral("接") };
    QTest::newRow("utf16le bom") << QByteArray("\xFF\xFE"
                                               "a\0\r\0\n\0b\0",
        10) << QStringList { "a", "b" };
    QTest::newRow("utf16be bom") << QByteArray("\xFE\xFF\0a\0\n\0b", 8) << QStringList { "a", "b" };
    // Windows' Chinese code page without a mark: not UTF-8, so GB18030.
    QTest::newRow("gbk no bom") << QByteArray("\xBD\xD3\xBF\xDA|\xC1\xD0\xB1\xED.txt\r\n")
                                << QStringList { QStringLiteral("接口|列表.txt") };
    QTest::newRow("gb18030 four-byte") << QByteArray("\x81\x30\x81\x30\r\n\x95\x32\x82\x36")
                                       << QStringList { QStringLiteral("\u0080"), QStringLiteral("\U00020000") };
    QTest::newRow("utf8 cut off at the end")
        << QByteArray("a\r\n\xE6\x8E") << QStringList { "a", QStringLiteral("\u93BA") };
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
    writeListFile(path, { QStringLiteral("接口1"), QString(), QStringLiteral("b") });
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
        QByteArray("\xE6\x8E\xA5\xE5\x8F\xA3"
                   "1\r\n\r\nb\r\n"));
}

void TestListFile::write_replacesWholeFile()
{
    const QString path = m_dir.filePath(QStringLiteral("replace.txt"));
    writeListFile(path, { QStringLiteral("a long first line"), QStringLiteral("second") });
    writeListFile(path, { QStringLiteral("x") });
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("x\r\n"));
    writeListFile(path, {});
    QCOMPARE(QFileInfo(path).size(), 0);
}

void TestListFile::roundTrip_keepsLines()
{
    const QString path = m_dir.filePath(QStringLiteral("round.txt"));
    const QStringList lines { QStringLiteral("http://a.example.com/1.html"), QString(), QStringLiteral(" spaced "),
        QStringLiteral("中文") };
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
    QVERIFY_THROWS_EXCEPTION(AppError, writeListFile(path, { QStringLiteral("a") }));
    QVERIFY(!QFile::exists(path));
}

void TestListFile::gb18030_readAndWrittenBack()
{
    const QString path = m_dir.filePath(QStringLiteral("gbk.txt"));
    const QByteArray gbk("http://a.com/\xD6\xD0\xCE\xC4.html\r\n");
    writeFileBytes(path, gbk);
    ListText text = readListText(path);
    QCOMPARE(text.lines, QStringList { QStringLiteral("http://a.com/中文.html") });
    QCOMPARE(text.encoding, TextEncoding::Gb18030);
    text.lines.append(QStringLiteral("接口"));
    writeListFile(path, text.lines, text.encoding);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), gbk + "\xBD\xD3\xBF\xDA\r\n");
    // Valid UTF-8 and marked files are read as before and go back in the locale's encoding.
    writeFileBytes(path, "\xEF\xBB\xBF\xD6\xD0\r\n");
    QCOMPARE(readListText(path).encoding, TextEncoding::Locale);
    writeFileBytes(path, "\xE6\x8E\xA5\r\n");
    QCOMPARE(readListText(path).encoding, TextEncoding::Locale);
}

void TestListFile::read_notARegularFileOrTooLarge_refusedBeforeReading()
{
    // A sparse file takes no room on the disk; its size is what counts.
    const QString big = m_dir.filePath(QStringLiteral("big.txt"));
    QFile file(big);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(MaxListFileBytes + 1));
    file.close();
    const QString fifo = m_dir.filePath(QStringLiteral("fifo.txt"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const QStringList refused { big, fifo, QStringLiteral("/dev/zero"), m_dir.path() };
    for (const QString &path : refused) {
        try {
            readListFile(path);
            QFAIL(qPrintable(path + QStringLiteral(" was read")));
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(path == big ? QStringLiteral("超过 512 MB") : QStringLiteral("不是普通文件")),
                qPrintable(e.message()));
        }
    }
}

void TestListFile::write_throughLinkOutOfFolder_refused()
{
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("prog")));
    const QString outside = m_dir.filePath(QStringLiteral("outside.txt"));
    writeFileBytes(outside, "keep\r\n");
    const QString link = m_dir.filePath(QStringLiteral("prog/list.txt"));
    const QString dangling = m_dir.filePath(QStringLiteral("prog/new.txt"));
    QVERIFY(QFile::link(QStringLiteral("../outside.txt"), link));
    QVERIFY(QFile::link(QStringLiteral("../created.txt"), dangling));
    QVERIFY_THROWS_EXCEPTION(AppError, writeListFile(link, { QStringLiteral("x") }));
    QVERIFY_THROWS_EXCEPTION(AppError, writeFileBytes(dangling, "x"));
    QFile kept(outside);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep\r\n"));
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("created.txt"))));
    QVERIFY(QFileInfo(link).isSymLink());

    // A link within the folder is written where it leads.
    const QString inside = m_dir.filePath(QStringLiteral("prog/in.txt"));
    QVERIFY(QFile::link(QStringLiteral("target.txt"), inside));
    writeListFile(inside, { QStringLiteral("y") });
    QFile target(m_dir.filePath(QStringLiteral("prog/target.txt")));
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), QByteArray("y\r\n"));
}

// A list written line by line comes out byte for byte as one written whole, in either encoding, also when it is
// long enough to be written in pieces; without commit() the old file stays, and no temporary file is left.
void TestListFile::writer_linesAsTheyCome_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("encoding");
    QStringList many;
    for (int i = 0; i < 100000; ++i)
        many.append(QStringLiteral("http://a.example.com/页面-%1.html").arg(i));
    QTest::newRow("none") << QStringList() << int(TextEncoding::Locale);
    QTest::newRow("a few, GB18030") << QStringList { QStringLiteral("接口"), QString(), QStringLiteral("a") }
                                    << int(TextEncoding::Gb18030);
    QTest::newRow("many, in pieces") << many << int(TextEncoding::Locale);
}

void TestListFile::writer_linesAsTheyCome()
{
    QFETCH(QStringList, lines);
    QFETCH(int, encoding);
    const QString path = m_dir.filePath(QStringLiteral("streamed.txt"));
    writeListFile(path, { QStringLiteral("old") });
    const QStringList before = QDir(m_dir.path()).entryList(QDir::Files);
    {
        ListFileWriter dropped(path, TextEncoding(encoding));
        for (const QString &line : std::as_const(lines))
            dropped.add(line);
    }
    QCOMPARE(readListFile(path), QStringList { QStringLiteral("old") });
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), before);

    ListFileWriter writer(path, TextEncoding(encoding));
    for (const QString &line : std::as_const(lines))
        writer.add(line);
    writer.commit();
    QCOMPARE(writer.lineCount(), qsizetype(lines.size()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), encodeListText(lines, TextEncoding(encoding)));
}

QTEST_GUILESS_MAIN(TestListFile)
#include "tst_listfile.moc"
