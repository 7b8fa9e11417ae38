#include "headlessmain.h"

#include "common/apperror.h"
#include "common/clock.h"
#include "common/listfile.h"
#include "common/programdir.h"
#include "common/runlog.h"
#include "common/terminationsignals.h"
#include "push/commandline.h"
#include "push/headlessrunner.h"
#include "push/historylocation.h"
#include "push/interfacetable.h"
#include "push/pushrun.h"
#include "push/stopdeadline.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QTimer>

#include <cstdio>

namespace {
void printTo(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int refuse(const QString &message)
{
    printTo(stderr, QStringLiteral("morvello: ") + message + QLatin1Char('\n'));
    return 2;
}

// The lock that keeps a second runner off the folder; it goes with the runner, also when the runner crashed.
QString lockFileName()
{
    return QStringLiteral("morvello-headless.lock");
}

// A log line before the runner's own log exists, in the same form.
void logLine(const QString &message)
{
    printTo(stdout, formatLogLine(Clock::now(), message) + QLatin1Char('\n'));
}

// Takes the folder's lock. A lock left by a runner that is gone is taken over with a log line: one that names a
// process no longer running on this host (which the lock file itself sees to), and an empty or unreadable one (a
// crash or a power cut before it was written), unless a live runner still holds it. A lock of another host cannot
// be judged from here and is refused, as is a live one. Returns why it was refused, or an empty text.
QString takeLock(QLockFile &lock)
{
    const QString folder = QDir::toNativeSeparators(QDir::cleanPath(ProgramDir()));
    lock.setStaleLockTime(0); // a live runner's lock never goes stale
    qint64 pid = 0;
    QString host;
    QString application;
    const bool existed = QFileInfo::exists(ProgramDir() + lockFileName());
    const bool readable = existed && lock.getLockInfo(&pid, &host, &application);
    if (lock.tryLock(0)) {
        if (readable)
            logLine(QStringLiteral(" 上次的无界面推送程序(进程%1)已不在运行,已接管此目录: ").arg(pid) + folder);
        return QString();
    }
    if (lock.error() == QLockFile::LockFailedError && existed && !readable && lock.removeStaleLockFile()
        && lock.tryLock(0)) {
        logLine(QStringLiteral(" 锁文件为空或无法读取,已接管此目录: ") + folder);
        return QString();
    }
    if (readable && !host.isEmpty() && host != QSysInfo::machineHostName()) {
        return QStringLiteral("另一台主机 %1 上的无界面推送程序(进程%2)正在使用此目录,本程序退出: ").arg(host).arg(pid)
            + folder;
    }
    return QStringLiteral("另一个无界面推送程序正在使用此目录,本程序退出: ") + folder;
}
} // namespace

int runHeadless(int argc, char *argv[])
{
    // A password in the history's URL is no business of other local users (ps shows them the arguments).
    concealHistoryPasswords(argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Morvello"));
    applyTestTimerScale();

    const CommandLine line = readCommandLine(CommandLineProgram::Headless, QCoreApplication::arguments());
    if (line.action == CommandLine::Action::Help || line.action == CommandLine::Action::Version) {
        printTo(stdout, line.text);
        return 0;
    }
    if (line.action == CommandLine::Action::Refuse) {
        printTo(stderr, QStringLiteral("morvello: ") + line.text);
        return 2;
    }
    const HeadlessOptions &options = line.options;
    if (!options.dir.isEmpty()) {
        if (!QFileInfo(options.dir).isDir())
            return refuse(QStringLiteral("程序目录不存在: ") + QDir::toNativeSeparators(options.dir));
        setProgramDir(options.dir);
    }

    // Nothing is written to the folder before the interface file has been read: no sample for a missing one.
    const QString interfaceFile = ProgramDir() + interfaceFileName();
    if (!QFileInfo(interfaceFile).isFile())
        return refuse(QStringLiteral("找不到接口文件: ") + QDir::toNativeSeparators(interfaceFile));
    try {
        readListFile(interfaceFile);
    } catch (const AppError &e) {
        return refuse(e.message());
    }

    QLockFile lock(ProgramDir() + lockFileName());
    if (const QString refused = takeLock(lock); !refused.isEmpty())
        return refuse(refused);

    // A stop may come at any moment from here on: during the start-up refresh, the first switch or the walk. Once
    // asked for, or once the walk is over, the process ends within the deadline's time, however it is held up.
    StopDeadline deadline(ProgramDir() + lockFileName());
    TerminationSignals stopSignals;
    HeadlessRunner runner(options, [](const QString &logLine) { printTo(stdout, logLine + QLatin1Char('\n')); });
    QObject::connect(&runner, &HeadlessRunner::alert, [](const QString &alertLine) {
        printTo(stderr, QStringLiteral("morvello: ") + alertLine + QLatin1Char('\n'));
    });
    QObject::connect(&stopSignals, &TerminationSignals::received, &runner, [&runner, &deadline]() {
        deadline.setRequestInFlight(runner.run().requestInFlight());
        deadline.arm();
        runner.stop();
    });
    QTimer inFlight;
    QObject::connect(&inFlight, &QTimer::timeout, &runner,
        [&runner, &deadline]() { deadline.setRequestInFlight(runner.run().requestInFlight()); });
    inFlight.start(200);
    try {
        runner.prepare();
    } catch (const AppError &e) {
        return refuse(e.message());
    }
    if (runner.stopping()) {
        runner.endBeforeStart();
        deadline.arm();
        return 0;
    }
    // A loop of its own rather than the application's: ending it leaves any wait under way (a fetch, the store)
    // to finish as it would, where the application's quit would end every loop at once.
    QEventLoop walk;
    QObject::connect(&runner, &HeadlessRunner::finished, &walk, &QEventLoop::quit, Qt::QueuedConnection);
    runner.start();
    const int status = walk.exec();
    deadline.arm();
    // A walk that gave up an interface ends with 3, so cron and scripts can tell it from a whole walk.
    return status == 0 && runner.givenUp() ? 3 : status;
}
