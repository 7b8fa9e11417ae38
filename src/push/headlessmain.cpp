#include "headlessmain.h"

#include "common/apperror.h"
#include "common/listfile.h"
#include "common/programdir.h"
#include "common/terminationsignals.h"
#include "push/headlessoptions.h"
#include "push/headlessrunner.h"
#include "push/historylocation.h"
#include "push/interfacetable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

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
} // namespace

int runHeadless(int argc, char *argv[])
{
    // A password in the history's URL is no business of other local users (ps shows them the arguments).
    concealHistoryPasswords(argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Morvello"));

    const HeadlessCommandLine line = parseHeadlessArguments(QCoreApplication::arguments().mid(1));
    if (line.help) {
        printTo(stdout, headlessUsage());
        return 0;
    }
    if (!line.error.isEmpty()) {
        printTo(stderr, QStringLiteral("morvello: ") + line.error + QLatin1Char('\n') + headlessUsage());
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
    lock.setStaleLockTime(0); // a live runner's lock never goes stale; a dead one's is taken over
    if (!lock.tryLock(0)) {
        return refuse(QStringLiteral("另一个无界面推送程序正在使用此目录,本程序退出: ")
            + QDir::toNativeSeparators(QDir::cleanPath(ProgramDir())));
    }

    HeadlessRunner runner(options, [](const QString &logLine) { printTo(stdout, logLine + QLatin1Char('\n')); });
    TerminationSignals stopSignals;
    QObject::connect(&stopSignals, &TerminationSignals::received, &runner, &HeadlessRunner::stop);
    QObject::connect(&runner, &HeadlessRunner::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    try {
        runner.prepare();
    } catch (const AppError &e) {
        return refuse(e.message());
    }
    runner.start();
    return QCoreApplication::exec();
}
