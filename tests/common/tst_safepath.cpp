/*
 * Checks checkListPath and listFilePath, which decide whether a list-file name, taken relative to
 * the program folder, may be used. checkListPath returns an empty string for an allowed name and a
 * reason text otherwise. listFilePath returns the folder and name joined, or throws AppError whose
 * message quotes the source, the name and the reason. initTestCase builds one fixed tree of
 * folders, files and symbolic links. The data-driven slots then check plain names against that
 * tree, as well as names that pass through links pointing inside or outside the program folder.
 */
#include "common/apperror.h"
#include "common/safepath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The program folder is "prog" inside a temporary folder; "outside.txt" and the folder "elsewhere" lie beside it.
class TestSafePath final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void names_data();
    void names();
    void links_data();
    void links();
    void listFilePath_namesWhereAndWhy();

private:
    // The program folder path, written without a trailing separator.
    QString prog() const { return m_dir.filePath(QStringLiteral("prog")); }
    // Holds the whole tree; as a QTemporaryDir it is removed with its contents when the test
    // object is destroyed.
    QTemporaryDir m_dir;
};

void TestSafePath::initTestCase()
{
    QDir root(m_dir.path());
    // mkpath creates "prog" and "prog/sub" in one call.
    QVERIFY(root.mkpath(QStringLiteral("prog/sub")));
    QVERIFY(root.mkpath(QStringLiteral("elsewhere")));
    QFile outside(m_dir.filePath(QStringLiteral("outside.txt")));
    // Opening for writing creates the empty file that links point at; it is closed when the QFile
    // goes out of scope.
    QVERIFY(outside.open(QIODevice::WriteOnly));
    QFile inside(m_dir.filePath(QStringLiteral("prog/a.txt")));
    QVERIFY(inside.open(QIODevice::WriteOnly));
    // Every link is created inside "prog", so a relative target is resolved from there:
    // "../outside.txt" reaches the file beside the folder.
    const auto link = [this](const QString &target, const QString &name) {
        return QFile::link(target, m_dir.filePath(QStringLiteral("prog/") + name));
    };
    QVERIFY(link(QStringLiteral("../outside.txt"), QStringLiteral("out.txt")));
    // The same outside file reached through an absolute target.
    QVERIFY(link(m_dir.filePath(QStringLiteral("outside.txt")), QStringLiteral("outabs.txt")));
    // A link to a folder outside; names that go through it must be refused even when the file they
    // name does not exist.
    QVERIFY(link(QStringLiteral("../elsewhere"), QStringLiteral("outdir")));
    // Dangling links: one points into the existing outside folder, the other into a folder that
    // does not exist at all.
    QVERIFY(link(QStringLiteral("../elsewhere/new.txt"), QStringLiteral("dangling.txt")));
    QVERIFY(link(QStringLiteral("../nowhere/new.txt"), QStringLiteral("nowhere.txt")));
    // These three links stay inside "prog": one to a file, one dangling into "sub", and one to the
    // "sub" folder itself.
    QVERIFY(link(QStringLiteral("a.txt"), QStringLiteral("in.txt")));
    QVERIFY(link(QStringLiteral("sub/new.txt"), QStringLiteral("indangling.txt")));
    QVERIFY(link(QStringLiteral("sub"), QStringLiteral("indir")));
    // The two links point at each other, so following them never ends; loop1.txt must be refused
    // rather than followed forever.
    QVERIFY(link(QStringLiteral("loop2.txt"), QStringLiteral("loop1.txt")));
    QVERIFY(link(QStringLiteral("loop1.txt"), QStringLiteral("loop2.txt")));
}

void TestSafePath::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("allowed");
    // Names are given as UTF-8 literals, so the Chinese name reaches the check intact.
    const auto row = [](const char *title, const char *name, bool allowed) {
        QTest::newRow(title) << QString::fromUtf8(name) << allowed;
    };
    row("plain", "list.txt", true);
    row("chinese", "列表.txt", true);
    // Either separator may mark a subfolder, and the subfolder does not have to exist yet.
    row("subfolder", "sub/list.txt", true);
    row("subfolder, windows separator", "sub\\list.txt", true);
    row("missing subfolder", "new/list.txt", true);
    row("current folder", "./list.txt", true);
    row("dots inside a name", "a..b.txt", true);
    row("dot file", ".list", true);
    // From here on every name is refused.
    row("empty", "", false);
    row("parent", "../x.sh", false);
    row("far up", "../../../../etc/passwd", false);
    row("up from a subfolder", "sub/../../x.txt", false);
    // A ".." step is refused even when the name would end inside the folder again. The rows that
    // follow show that "..." and ".. " steps are refused too.
    row("up and back down", "sub/../list.txt", false);
    row("parent, windows separator", "..\\x.sh", false);
    row("three dots", ".../x.txt", false);
    row("dots and a space", ".. /x.txt", false);
    // Absolute, rooted, network and drive-letter names of either case are refused, including
    // drive-relative "C:x", on whatever platform the test runs.
    row("absolute", "/etc/passwd", false);
    row("absolute, windows separator", "\\Windows\\x.txt", false);
    row("network path", "\\\\server\\share\\x.txt", false);
    row("network path, slashes", "//server/share/x.txt", false);
    row("drive letter", "C:\\x.txt", false);
    row("drive-relative", "C:x", false);
    row("lower-case drive", "d:/x.txt", false);
    // A control character inside the name is refused.
    row("control character", "a\nb.txt", false);
}

void TestSafePath::names()
{
    QFETCH(QString, name);
    QFETCH(bool, allowed);
    // An empty reason means the name is allowed; when the check fails, the reason is printed.
    const QString reason = checkListPath(prog(), name);
    QVERIFY2(reason.isEmpty() == allowed, qPrintable(reason));
    // The same with the folder written with its trailing separator, as the program folder is.
    QCOMPARE(checkListPath(prog() + u'/', name), reason);
}

void TestSafePath::links_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("allowed");
    // Here the row title is the name itself.
    const auto row = [](const char *name, bool allowed) { QTest::newRow(name) << QString::fromUtf8(name) << allowed; };
    // These names lead, through a link, outside "prog", into a missing place outside it, or into
    // the link loop.
    row("out.txt", false);
    row("outabs.txt", false);
    row("outdir/new.txt", false);
    row("outdir/sub/new.txt", false);
    row("dangling.txt", false);
    row("nowhere.txt", false);
    row("loop1.txt", false);
    // These resolve, or would resolve once their target is created, inside "prog".
    row("in.txt", true);
    row("indangling.txt", true);
    row("indir/new.txt", true);
}

void TestSafePath::links()
{
    QFETCH(QString, name);
    QFETCH(bool, allowed);
    const QString reason = checkListPath(prog(), name);
    QVERIFY2(reason.isEmpty() == allowed, qPrintable(reason));
}

void TestSafePath::listFilePath_namesWhereAndWhy()
{
    // On success the folder and name are joined with one separator. "sub/a.txt" does not exist, so
    // existence is not required.
    QCOMPARE(
        listFilePath(prog(), QStringLiteral("sub/a.txt"), QStringLiteral("x")), prog() + QStringLiteral("/sub/a.txt"));
    try {
        // The folder is passed with a trailing separator here. The third argument says where the
        // name came from and is only quoted in the message.
        listFilePath(prog() + u'/', QStringLiteral("../x.sh"), QStringLiteral("接口.txt 第 3 行"));
        QFAIL("no error");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("接口.txt 第 3 行")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("../x.sh")), qPrintable(e.message()));
        // Besides the source and the name, the message must carry the reason text for the refused
        // parent-folder step.
        QVERIFY2(e.message().contains(QStringLiteral("上级目录")), qPrintable(e.message()));
    }
}

QTEST_GUILESS_MAIN(TestSafePath)
#include "tst_safepath.moc"
