// Interface files made from the domain list: the lines of one domain, SortUnique and the three files.
#include "common/apperror.h"
#include "common/listfile.h"
#include "push/interfacetable.h"
#include "sitetools/interfacegenerator.h"
#include "sitetools/sitelist.h"
#include "sitetools/sortunique.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString S = QStringLiteral("push.example");

// Holds one temporary directory per test; every accessor joins dir() with a bare file name, so all
// files of one test sit together and go away with the Folder.
class Folder {
public:
    // Ends with a slash so file names can be appended directly. generateInterfaceFiles receives
    // this same slash-terminated string.
    QString dir() const { return m_dir.path() + QLatin1Char('/'); }
    void write(const QString &name, const QStringList &lines) const { writeListFile(dir() + name, lines); }
    QStringList read(const QString &name) const { return readListFile(dir() + name); }
    bool exists(const QString &name) const { return QFile::exists(dir() + name); }
    // Gives the raw file content, so encoding and line ends can be checked where read() would hide
    // them. A file that cannot be opened yields an empty QByteArray, the same as an empty file.
    QByteArray bytes(const QString &name) const
    {
        QFile f(dir() + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};
} // namespace

class TestInterfaceGenerator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstLabel_data();
    void firstLabel();
    void firstLabel_noLabel_throws_data();
    void firstLabel_noLabel_throws();
    void linesFor_data();
    void linesFor();
    void sortUnique_data();
    void sortUnique();
    void generate_oneDomain_addsFourLinesInThreeFiles();
    void generate_secondRun_addsNothing();
    void generate_keepsExistingLinesAndMergesCaseDuplicates();
    void generate_missingDomainList_resortsAndCreatesCompanions();
    void generate_missingInterfaceFile_throwsAndWritesNothing();
    void generate_emptyDomainLine_throwsAndWritesNothing();
    void generate_domainMakingOutsideListName_throwsAndWritesNothing_data();
    void generate_domainMakingOutsideListName_throwsAndWritesNothing();
    void generate_gb18030Files_writtenBackInGb18030();
};

void TestInterfaceGenerator::firstLabel_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("label");
    QTest::newRow("host") << QStringLiteral("www.a.com") << QStringLiteral("www");
    QTest::newRow("no dot") << QStringLiteral("localhost") << QStringLiteral("localhost");
    QTest::newRow("https: scheme left out") << QStringLiteral("https://m.b.cn") << QStringLiteral("m");
    QTest::newRow("HTTPS in capitals") << QStringLiteral("HTTPS://m.b.cn") << QStringLiteral("m");
    QTest::newRow("leading spaces skipped") << QStringLiteral("  c.com") << QStringLiteral("c");
    QTest::newRow("space ends the label") << QStringLiteral("d e.com") << QStringLiteral("d");
}

void TestInterfaceGenerator::firstLabel()
{
    QFETCH(QString, domain);
    QFETCH(QString, label);
    QCOMPARE(::firstLabel(domain), label);
}

// Inputs that leave nothing before the first dot once blanks and the scheme are removed. Each must
// raise AppError instead of returning an empty label.
void TestInterfaceGenerator::firstLabel_noLabel_throws_data()
{
    QTest::addColumn<QString>("domain");
    QTest::newRow("empty") << QString();
    QTest::newRow("spaces and tabs") << QStringLiteral(" \t ");
    QTest::newRow("scheme alone") << QStringLiteral("https://");
    QTest::newRow("leading dot") << QStringLiteral(".a.com");
}

void TestInterfaceGenerator::firstLabel_noLabel_throws()
{
    QFETCH(QString, domain);
    QVERIFY_THROWS_EXCEPTION(AppError, ::firstLabel(domain));
}

void TestInterfaceGenerator::linesFor_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QStringList>("lines"); // push, mip, grab, generation
    QTest::newRow("http entry") << QStringLiteral("www.a.com") << QStringLiteral("T0k")
                                << QStringList {
                                       QStringLiteral("https://push.example/urls?site=www.a.com&token=T0k|www.txt"),
                                       QStringLiteral(
                                           " https://push.example/urls?site=www.a.com&token=T0k&type=mip|www.txt"),
                                       QStringLiteral("http://www.a.com|www.txt"),
                                       QStringLiteral("www.a.com|www.txt"),
                                   };
    QTest::newRow("https entry") << QStringLiteral("https://m.b.cn") << QStringLiteral("T")
                                 << QStringList {
                                        QStringLiteral("https://push.example/urls?site=https://m.b.cn&token=T|m.txt"),
                                        QStringLiteral(
                                            " https://push.example/urls?site=https://m.b.cn&token=T&type=mip|m.txt"),
                                        QStringLiteral("http://https://m.b.cn|m.txt"),
                                        QStringLiteral("https://m.b.cn|m.txt"),
                                    };
    // An empty token is not rejected; it leaves "token=" with nothing after it in both push lines.
    QTest::newRow("empty token") << QStringLiteral("c.com") << QString()
                                 << QStringList {
                                        QStringLiteral("https://push.example/urls?site=c.com&token=|c.txt"),
                                        QStringLiteral(" https://push.example/urls?site=c.com&token=&type=mip|c.txt"),
                                        QStringLiteral("http://c.com|c.txt"),
                                        QStringLiteral("c.com|c.txt"),
                                    };
}

void TestInterfaceGenerator::linesFor()
{
    QFETCH(QString, domain);
    QFETCH(QString, token);
    QFETCH(QStringList, lines);
    const DomainInterfaceLines made = interfaceLinesFor(domain, token, S);
    // The struct's fields are packed in the same push, mip, grab, generation order as the data
    // column, so one comparison checks all four.
    QCOMPARE((QStringList { made.push, made.mip, made.grab, made.generation }), lines);
}

// SortUnique orders lines ignoring case and drops lines equal ignoring case. In the space row, the
// leading space of the mip line puts it ahead of the push line, because a space sorts before any
// letter.
void TestInterfaceGenerator::sortUnique_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty") << QStringList() << QStringList();
    QTest::newRow("case-insensitive order") << QStringList { QStringLiteral("b"), QStringLiteral("C"),
        QStringLiteral("a") } << QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("C") };
    // "Abc" survives although "ABC" and "abc" follow it, so the first occurrence in input order is
    // kept, not the smallest in code order.
    QTest::newRow("case-only duplicates: the first stays") << QStringList { QStringLiteral("x"), QStringLiteral("Abc"),
        QStringLiteral("ABC"), QStringLiteral("abc") } << QStringList { QStringLiteral("Abc"), QStringLiteral("x") };
    QTest::newRow("leading space sorts first")
        << QStringList { QStringLiteral("http://s/urls?site=a"), QStringLiteral(" http://s/urls?site=a&type=mip") }
        << QStringList { QStringLiteral(" http://s/urls?site=a&type=mip"), QStringLiteral("http://s/urls?site=a") };
    // Duplicates are removed even when they are not next to each other in the input.
    QTest::newRow("exact duplicates apart")
        << QStringList { QStringLiteral("q"), QStringLiteral("p"), QStringLiteral("q"), QStringLiteral("p") }
        << QStringList { QStringLiteral("p"), QStringLiteral("q") };
}

void TestInterfaceGenerator::sortUnique()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);
    // Works in place: lines is both the input and the result.
    SortUnique(lines);
    QCOMPARE(lines, expected);
}

// One domain adds two interface lines (push and mip) and one line each to the generation and grab
// files, hence the counts 2, 1 and 1. The mip line is listed first because of its leading space.
void TestInterfaceGenerator::generate_oneDomain_addsFourLinesInThreeFiles()
{
    Folder f;
    f.write(domainListFileName(), { QStringLiteral("www.a.com") });
    // The interface file must exist, even empty; without it generation throws (see the
    // missing-interface test).
    f.write(interfaceFileName(), {});
    const GeneratedInterfaceFiles counts = generateInterfaceFiles(f.dir(), QStringLiteral("T"), S);
    QCOMPARE(counts.interfaces, 2);
    QCOMPARE(counts.generation, 1);
    QCOMPARE(counts.grab, 1);
    QCOMPARE(f.read(interfaceFileName()),
        (QStringList { QStringLiteral(" https://push.example/urls?site=www.a.com&token=T&type=mip|www.txt"),
            QStringLiteral("https://push.example/urls?site=www.a.com&token=T|www.txt") }));
    QCOMPARE(f.read(generationInterfaceFileName()), QStringList { QStringLiteral("www.a.com|www.txt") });
    QCOMPARE(f.read(grabInterfaceFileName()), QStringList { QStringLiteral("http://www.a.com|www.txt") });
    // Written as list files: no byte-order mark, CR LF after the last line too.
    QCOMPARE(f.bytes(generationInterfaceFileName()), QByteArray("www.a.com|www.txt\r\n"));
    QVERIFY(!f.exists(QStringLiteral("www.txt")));
}

// Three domains give 6 interface lines and 3 in each companion. The second run adds the same lines
// again and SortUnique removes them, so all bytes stay identical. The counts are therefore totals
// in the files after the run, not lines added by it.
void TestInterfaceGenerator::generate_secondRun_addsNothing()
{
    Folder f;
    f.write(
        domainListFileName(), { QStringLiteral("b.com"), QStringLiteral("https://a.com"), QStringLiteral("c.com") });
    f.write(interfaceFileName(), {});
    generateInterfaceFiles(f.dir(), QStringLiteral("T"), S);
    const QByteArray interfaces = f.bytes(interfaceFileName());
    const QByteArray grab = f.bytes(grabInterfaceFileName());
    const QByteArray generation = f.bytes(generationInterfaceFileName());
    const GeneratedInterfaceFiles again = generateInterfaceFiles(f.dir(), QStringLiteral("T"), S);
    QCOMPARE(again.interfaces, 6);
    QCOMPARE(again.generation, 3);
    QCOMPARE(again.grab, 3);
    QCOMPARE(f.bytes(interfaceFileName()), interfaces);
    QCOMPARE(f.bytes(grabInterfaceFileName()), grab);
    QCOMPARE(f.bytes(generationInterfaceFileName()), generation);
}

void TestInterfaceGenerator::generate_keepsExistingLinesAndMergesCaseDuplicates()
{
    Folder f;
    // The second domain differs only in case, so its lines merge with those of the first.
    f.write(domainListFileName(), { QStringLiteral("www.a.com"), QStringLiteral("WWW.A.COM") });
    f.write(interfaceFileName(),
        { QStringLiteral("https://other/urls?site=z.com&token=T|z.txt"),
            QStringLiteral("HTTPS://PUSH.EXAMPLE/URLS?SITE=WWW.A.COM&TOKEN=T|WWW.TXT") });
    f.write(generationInterfaceFileName(), { QStringLiteral("old.com|old.txt") });
    // The existing upper-case push line is kept and the new lower-case one dropped, so existing
    // lines come before new ones when duplicates are removed. The result is ordered ignoring case:
    // space, then "other", then "PUSH". Counts are 3 interface lines, 2 generation lines (old plus
    // new) and 1 grab line.
    const GeneratedInterfaceFiles counts = generateInterfaceFiles(f.dir(), QStringLiteral("T"), S);
    QCOMPARE(f.read(interfaceFileName()),
        (QStringList { QStringLiteral(" https://push.example/urls?site=www.a.com&token=T&type=mip|www.txt"),
            QStringLiteral("https://other/urls?site=z.com&token=T|z.txt"),
            QStringLiteral("HTTPS://PUSH.EXAMPLE/URLS?SITE=WWW.A.COM&TOKEN=T|WWW.TXT") }));
    QCOMPARE(f.read(generationInterfaceFileName()),
        (QStringList { QStringLiteral("old.com|old.txt"), QStringLiteral("www.a.com|www.txt") }));
    QCOMPARE(counts.interfaces, 3);
    QCOMPARE(counts.generation, 2);
    QCOMPARE(counts.grab, 1);
}

// With no domain list, nothing is added, but the interface file is still sorted and deduplicated:
// three lines become two, "A" before "b". The grab and generation files are created empty, and the
// domain list itself is not created.
void TestInterfaceGenerator::generate_missingDomainList_resortsAndCreatesCompanions()
{
    Folder f;
    f.write(interfaceFileName(), { QStringLiteral("b|b.txt"), QStringLiteral("A|a.txt"), QStringLiteral("b|b.txt") });
    const GeneratedInterfaceFiles counts = generateInterfaceFiles(f.dir(), QStringLiteral("T"), S);
    QCOMPARE(f.read(interfaceFileName()), (QStringList { QStringLiteral("A|a.txt"), QStringLiteral("b|b.txt") }));
    QCOMPARE(counts.interfaces, 2);
    QCOMPARE(counts.generation, 0);
    QCOMPARE(counts.grab, 0);
    QVERIFY(f.exists(grabInterfaceFileName()));
    QCOMPARE(f.bytes(generationInterfaceFileName()), QByteArray());
    QVERIFY(!f.exists(domainListFileName()));
}

// A missing interface file is an error, and neither it nor either companion is created.
void TestInterfaceGenerator::generate_missingInterfaceFile_throwsAndWritesNothing()
{
    Folder f;
    f.write(domainListFileName(), { QStringLiteral("a.com") });
    QVERIFY_THROWS_EXCEPTION(AppError, generateInterfaceFiles(f.dir(), QStringLiteral("T"), S));
    QVERIFY(!f.exists(interfaceFileName()));
    QVERIFY(!f.exists(grabInterfaceFileName()));
    QVERIFY(!f.exists(generationInterfaceFileName()));
}

// The blank line fails firstLabel (see the "spaces and tabs" row). Nothing is written even though
// "a.com" before it is valid: the interface bytes are unchanged and both companions are absent.
void TestInterfaceGenerator::generate_emptyDomainLine_throwsAndWritesNothing()
{
    Folder f;
    f.write(domainListFileName(), { QStringLiteral("a.com"), QStringLiteral("  "), QStringLiteral("b.com") });
    f.write(interfaceFileName(), { QStringLiteral("x|x.txt") });
    const QByteArray before = f.bytes(interfaceFileName());
    QVERIFY_THROWS_EXCEPTION(AppError, generateInterfaceFiles(f.dir(), QStringLiteral("T"), S));
    QCOMPARE(f.bytes(interfaceFileName()), before);
    QVERIFY(!f.exists(grabInterfaceFileName()));
    QVERIFY(!f.exists(generationInterfaceFileName()));
}

// Domains whose label would turn the line's file field into a path leading outside the folder: a
// parent path, an absolute path, a drive letter, or a second "|" field. Generation must refuse
// them.
void TestInterfaceGenerator::generate_domainMakingOutsideListName_throwsAndWritesNothing_data()
{
    QTest::addColumn<QString>("domain");
    QTest::newRow("quoted parent path") << QStringLiteral("\"../../x\".com");
    QTest::newRow("quoted absolute path") << QStringLiteral("\"/etc/cron.d/x\".com");
    // The "|" in the quotes makes the line's second field the path after it.
    QTest::newRow("quoted field break") << QStringLiteral("\"a|/etc/x\".com");
    QTest::newRow("quoted drive letter") << QStringLiteral("\"C:x\".com");
}

void TestInterfaceGenerator::generate_domainMakingOutsideListName_throwsAndWritesNothing()
{
    QFETCH(QString, domain);
    Folder f;
    f.write(domainListFileName(), { QStringLiteral("a.com"), domain });
    f.write(interfaceFileName(), { QStringLiteral("x|x.txt") });
    const QByteArray before = f.bytes(interfaceFileName());
    // try/catch is used instead of QVERIFY_THROWS_EXCEPTION so the message can be inspected; QFAIL
    // fails the row if no exception is raised.
    try {
        generateInterfaceFiles(f.dir(), QStringLiteral("T"), S);
        QFAIL("generated");
    } catch (const AppError &e) {
        // The error message must quote the offending domain; it is printed when this check fails.
        QVERIFY2(e.message().contains(domain), qPrintable(e.message()));
    }
    // The refusal leaves the interface file byte-identical and creates no companion, even with the
    // valid "a.com" line before it.
    QCOMPARE(f.bytes(interfaceFileName()), before);
    QVERIFY(!f.exists(grabInterfaceFileName()));
    QVERIFY(!f.exists(generationInterfaceFileName()));
}

void TestInterfaceGenerator::generate_gb18030Files_writtenBackInGb18030()
{
    Folder f;
    // Files from Windows: "接口|列表.txt" in its Chinese code page, the domain list likewise ("中文.com").
    const QByteArray line("\xBD\xD3\xBF\xDA|\xC1\xD0\xB1\xED.txt\r\n");
    QFile interfaces(f.dir() + interfaceFileName());
    QVERIFY(interfaces.open(QIODevice::WriteOnly));
    interfaces.write(line);
    interfaces.close();
    QFile domains(f.dir() + domainListFileName());
    QVERIFY(domains.open(QIODevice::WriteOnly));
    domains.write("\xD6\xD0\xCE\xC4.com\r\n");
    domains.close();
    // Both input files hold only the non-UTF-8 bytes written above, so generation has to read them
    // in that code page.
    generateInterfaceFiles(f.dir(), QStringLiteral("T"), S);
    const QByteArray written = f.bytes(interfaceFileName());
    // The existing line comes back byte for byte, so an interface file is written in the encoding
    // it was read in.
    QVERIFY2(written.contains(line), written.constData());
    // The new push line carries the domain and its label in the same byte form as the domain list,
    // also terminated by CR LF.
    QVERIFY2(written.contains("site=\xD6\xD0\xCE\xC4.com&token=T|\xD6\xD0\xCE\xC4.txt\r\n"), written.constData());
    // Three lines: the original one plus the push and mip lines for the one domain.
    QCOMPARE(f.read(interfaceFileName()).size(), 3);
    // A file that was not there is made in the locale's encoding.
    QVERIFY(f.bytes(generationInterfaceFileName()).contains("\xE4\xB8\xAD\xE6\x96\x87.com|"));
}

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestInterfaceGenerator)
#include "tst_interfacegenerator.moc"
