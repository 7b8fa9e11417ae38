#include "app/singleinstance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

namespace
{
bool nameTaken()
{
    QLocalSocket socket;
    socket.connectToServer(SingleInstance::name());
    return socket.waitForConnected(200);
}

// The program copied into a folder of its own, so that its program folder is that folder.
QString copyProgram(const QTemporaryDir &dir)
{
    const QString target = dir.filePath(QStringLiteral("morvello"));
    if (!QFile::copy(QStringLiteral(MORVELLO_PROGRAM), target))
        return QString();
    return target;
}
} // namespace

class TestSingleInstance final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void secondClaim_asksFirstAndGivesWay();
    void release_letsNextCopyClaim();
    void secondProcess_endsAndFirstKeepsRunning();
};

void TestSingleInstance::initTestCase()
{
    QVERIFY2(!nameTaken(), "another copy of the program is running");
}

void TestSingleInstance::secondClaim_asksFirstAndGivesWay()
{
    SingleInstance first;
    QVERIFY(first.claim());
    int raised = 0;
    connect(&first, &SingleInstance::raiseRequested, this, [&raised]() { ++raised; });

    std::atomic<int> secondResult{-1};
    std::thread second([&secondResult]() {
        SingleInstance later;
        secondResult = later.claim() ? 1 : 0;
    });
    QTRY_VERIFY_WITH_TIMEOUT(secondResult != -1, 5000);
    second.join();
    QCOMPARE(secondResult.load(), 0);
    QCOMPARE(raised, 1);
}

void TestSingleInstance::release_letsNextCopyClaim()
{
    SingleInstance first;
    QVERIFY(first.claim());
    first.release();
    QVERIFY(!nameTaken());
    SingleInstance next;
    QVERIFY(next.claim());
}

void TestSingleInstance::secondProcess_endsAndFirstKeepsRunning()
{
    QTemporaryDir dir;
    const QString program = copyProgram(dir);
    QVERIFY(!program.isEmpty());

    QProcess first;
    first.setProgram(program);
    first.setWorkingDirectory(dir.path());
    first.start();
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(nameTaken(), 15000);

    QProcess second;
    second.setProgram(program);
    second.start();
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    // The first copy wrote its sample interface file; the second copy, which gave way, wrote nothing else.
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("接口.txt"))));

    first.terminate();
    QVERIFY(first.waitForFinished(10000));
}

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
