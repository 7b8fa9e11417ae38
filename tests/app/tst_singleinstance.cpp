#include "app/singleinstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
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

class TestSingleInstance final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void name_inTheUsersRuntimeFolder();
    void secondClaim_asksFirstAndGivesWay();
    void release_letsNextCopyClaim();
    void silentHolder_nameTakenOver();
    void otherUsersHolder_doesNotKeepCopyFromStarting();
    void secondProcess_endsAndFirstKeepsRunning();

private:
    QTemporaryDir m_runtime;
};

void TestSingleInstance::initTestCase()
{
    // A runtime folder of the test's own, also for the program copies it starts.
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    QVERIFY2(!nameTaken(), "another copy of the program is running");
}

void TestSingleInstance::name_inTheUsersRuntimeFolder()
{
    QCOMPARE(QFileInfo(SingleInstance::name()).absolutePath(), QDir(m_runtime.path()).absolutePath());
}

void TestSingleInstance::secondClaim_asksFirstAndGivesWay()
{
    SingleInstance first;
    QVERIFY(first.claim());
    int raised = 0;
    connect(&first, &SingleInstance::raiseRequested, this, [&raised]() { ++raised; });

    std::atomic<int> secondResult { -1 };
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

// A later copy of the same user is answered by the given copy and gives way.
static void checkAnswersLaterCopy(SingleInstance &holder)
{
    int raised = 0;
    QObject::connect(&holder, &SingleInstance::raiseRequested, &holder, [&raised]() { ++raised; });
    std::atomic<int> laterResult { -1 };
    std::thread later([&laterResult]() {
        SingleInstance copy;
        laterResult = copy.claim() ? 1 : 0;
    });
    QTRY_VERIFY_WITH_TIMEOUT(laterResult != -1, 5000);
    later.join();
    QCOMPARE(laterResult.load(), 0);
    QCOMPARE(raised, 1);
}

void TestSingleInstance::silentHolder_nameTakenOver()
{
    // Holds the name but never answers: nothing here runs its events while the claim waits.
    QLocalServer hung;
    QVERIFY(hung.listen(SingleInstance::name()));

    SingleInstance next;
    QVERIFY(next.claim());
    checkAnswersLaterCopy(next);
}

void TestSingleInstance::otherUsersHolder_doesNotKeepCopyFromStarting()
{
    if (geteuid() != 0)
        QSKIP("needs to start a process as another user");
    // The other user's program listens in a folder it may write to; its socket is then moved under the name.
    QTemporaryDir shared;
    QVERIFY(QFile::setPermissions(shared.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
            | QFileDevice::WriteOther | QFileDevice::ExeOther));
    const QByteArray socketPath = QFile::encodeName(shared.filePath(QStringLiteral("s")));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    QVERIFY(size_t(socketPath.size()) < sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);

    const pid_t holder = fork();
    QVERIFY(holder >= 0);
    if (holder == 0) {
        // Answers every question as a running copy would.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(1);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 4) != 0)
            _exit(1);
        for (;;) {
            const int peer = accept(fd, nullptr, nullptr);
            char c = 0;
            if (peer >= 0 && read(peer, &c, 1) == 1 && write(peer, "1", 1) != 1)
                _exit(1);
            if (peer >= 0)
                close(peer);
        }
    }
    const auto stopHolder = qScopeGuard([holder]() {
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
    });
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(shared.filePath(QStringLiteral("s"))), 5000);
    QCOMPARE(std::rename(socketPath.constData(), QFile::encodeName(SingleInstance::name()).constData()), 0);

    SingleInstance mine;
    QVERIFY(mine.claim());
    checkAnswersLaterCopy(mine);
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
