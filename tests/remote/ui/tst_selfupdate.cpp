// The program updates itself end to end: two real copies of it, the old one and the one it downloads.
#include "app/singleinstance.h"
#include "support/localserver.h"
#include "support/testsigning.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>

namespace {
const QString OldName = QStringLiteral("morvello");
const QString NewName = QStringLiteral("morvello-1.27");

QByteArray jpeg()
{
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return buffer.data();
}

// The processes whose executable is path.
QList<qint64> processesRunning(const QString &path)
{
    QList<qint64> pids;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry));
        if (!exe.isEmpty() && (exe == path || exe == canonical))
            pids.append(pid);
    }
    return pids;
}

// Asks the copy that holds the single-instance name in the runtime folder socketDir to come forward; true when it
// answers.
bool instanceAnswers(const QString &socketDir)
{
    QLocalSocket socket;
    socket.connectToServer(socketDir + u'/' + QFileInfo(SingleInstance::name()).fileName());
    if (!socket.waitForConnected(2000))
        return false;
    socket.write("2", 1);
    socket.flush();
    return socket.waitForReadyRead(3000) && socket.read(1) == "1";
}
} // namespace

class tst_SelfUpdate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void update_newProgramReplacesOldAndRunsAlone();
};

void tst_SelfUpdate::update_newProgramReplacesOldAndRunsAlone()
{
    QTemporaryDir programDir;
    // The copies' single-instance names live in a temporary folder of their own, apart from any other copy.
    QTemporaryDir socketDir;
    const QString oldProgram = programDir.filePath(OldName);
    const QString newProgram = programDir.filePath(NewName);
    QVERIFY(QFile::copy(QStringLiteral(MORVELLO_UPDATETEST_PROGRAM), oldProgram));
    // The operator's interface file is in place (the first start's sample would ask for it in a box next time).
    QFile interfaces(programDir.filePath(QStringLiteral("接口.txt")));
    QVERIFY(interfaces.open(QIODevice::WriteOnly));
    interfaces.close();

    // The same build stands in for the new version; once it has been downloaded, the server calls it the newest.
    QFile build(QStringLiteral(MORVELLO_UPDATETEST_PROGRAM));
    QVERIFY(build.open(QIODevice::ReadOnly));
    const QByteArray programBytes = build.readAll();
    // Signed as a release is: this program, as version 27, under the new name.
    const std::string signature = signRelease(27, NewName, programBytes).toStdString();
    const std::string picture = jpeg().toStdString();
    std::atomic<bool> downloaded { false };

    LocalServer server(LocalServer::Tls::TrustedByTests, MORVELLO_UPDATETEST_PORT);
    QVERIFY2(server.port() > 0, "the test program's port is taken");
    server.setHandler([&](const RecordedRequest &request) {
        const std::string base = server.baseUrl().toStdString();
        if (request.path == "/config.ini")
            return ScriptedReply::text("[配置]\r\n程序文件名=" + NewName.toStdString() + "\r\n更新版本号="
                + (downloaded ? "26" : "27") + "\r\n程序更新地址=" + base + "/program\r\n图片地址0=" + base
                + "/picture.jpg\r\n更新日志=" + base + "/changelog.txt\r\n程序签名=" + signature + "\r\n");
        if (request.path == "/program") {
            downloaded = true;
            return ScriptedReply::text(programBytes.toStdString());
        }
        if (request.path == "/picture.jpg")
            return ScriptedReply::text(picture);
        if (request.path == "/changelog.txt")
            return ScriptedReply::text("\xEF\xBB\xBFv1.27 更新\r\n");
        return ScriptedReply::text("not found", 404);
    });

    QProcess old;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TMPDIR"), socketDir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), socketDir.path());
    old.setProcessEnvironment(env);
    old.setProgram(oldProgram);
    // The copies write into a file, not into this test's output, which the new copy would otherwise keep open.
    const QString output = socketDir.filePath(QStringLiteral("output.txt"));
    old.setStandardOutputFile(output);
    old.setStandardErrorFile(output);
    const auto stopAll = qScopeGuard([&]() {
        for (const QString &program : { oldProgram, newProgram }) {
            for (const qint64 pid : processesRunning(program))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        QFile log(output);
        if (log.open(QIODevice::ReadOnly) && QTest::currentTestFailed())
            qWarning().noquote() << "program output:" << log.readAll();
    });
    old.start();
    QVERIFY(old.waitForStarted());

    // The old copy downloads, verifies, starts the new one and closes.
    QVERIFY2(old.waitForFinished(30000), "the old program did not close");
    QCOMPARE(old.exitStatus(), QProcess::NormalExit);
    QCOMPARE(old.exitCode(), 0);
    QVERIFY(downloaded);
    QVERIFY(QFileInfo(newProgram).isExecutable());

    // The new copy finds itself up to date: it removes the old program and the record, then loads the news.
    const auto paths = [&server]() {
        std::vector<std::string> requested;
        for (const RecordedRequest &r : server.requests())
            requested.push_back(r.path);
        return requested;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(paths().size() >= 5 && paths().back() == "/changelog.txt",
        QByteArray::fromStdString(
            std::to_string(paths().size()) + " requests, last " + (paths().empty() ? std::string() : paths().back())),
        30000);
    QCOMPARE(paths(),
        std::vector<std::string>({ "/config.ini", "/program", "/config.ini", "/picture.jpg", "/changelog.txt" }));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(oldProgram), 5000);
    QVERIFY(!QFile::exists(programDir.filePath(QStringLiteral("垃圾.ini"))));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(programDir.filePath(QStringLiteral("logs.txt"))), 5000);

    // Exactly one copy runs, the new one, and it holds the single-instance name.
    const QList<qint64> running = processesRunning(newProgram);
    QCOMPARE(running.size(), 1);
    QVERIFY(processesRunning(oldProgram).isEmpty());
    QVERIFY(instanceAnswers(socketDir.path()));

    ::kill(static_cast<pid_t>(running.front()), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(processesRunning(newProgram).isEmpty(), 10000);
}

QTEST_MAIN(tst_SelfUpdate)
#include "tst_selfupdate.moc"
