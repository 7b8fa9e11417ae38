// The headless runner's walk, side by side with a shell loop of curl posting the same lists.
//
//   headless_walk [--interfaces N] [--urls N] [--runs N] [--program PATH]
//
// --program runs another build of the program (an earlier one, to compare) instead of this build's.
// A local link-submission service runs in a child process of its own (see localservice.h). A program folder gets an
// interface file of N interfaces (default 1,000), each with a list of its own of M URLs (default 1,000), so that each
// list goes in one request. Then, in the same run:
//  - "morvello --headless --once --interval 0" walks the folder; its memory is read from /proc while it works, after
//    the first 100 interfaces and at the end of the walk, and its CPU time and peak memory come from the kernel's
//    account of the finished process;
//  - /bin/sh runs a loop that posts every list file with curl, as an operator's script would.
// The walk records every accepted URL in the push history ("推送记录.db" in the folder), as the program does by
// default; each run starts with no history. Both sides run N times (default 3), alternating.
// Printed: CPU seconds of each side and their ratio (target: Morvello at most 0.25x the curl loop), Morvello's peak
// memory (target: at most 60 MB) and its memory after the walk against after the first 100 interfaces (target:
// within 5 MB), each as the median of the runs with their range.
#include "common/listfile.h"
#include "localservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>

using BenchService::failBench;

namespace {
struct Usage {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    long peakKib = 0;
};

// The median of the values and their range, as "median (min-max)".
std::string spread(std::vector<double> values, const char *format)
{
    std::sort(values.begin(), values.end());
    char buffer[128];
    const std::string f = std::string(format) + " (" + format + "-" + format + ")";
    std::snprintf(buffer, sizeof buffer, f.c_str(), values[values.size() / 2], values.front(), values.back());
    return buffer;
}

Usage usageOf(const rusage &ru, double wallSeconds)
{
    return Usage { double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6,
        wallSeconds, ru.ru_maxrss };
}

// The resident memory of a running process, in KiB; -1 once it is gone.
long residentKib(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Runs program to its end, reaping it with its own resource account; onLine sees every line it writes.
template<typename OnLine>
Usage runChild(const QString &program, const QStringList &arguments, OnLine onLine)
{
    int out[2];
    if (pipe(out) != 0)
        failBench("no pipe");
    QByteArray file = QFile::encodeName(program);
    std::vector<QByteArray> args { file };
    for (const QString &a : arguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    QElapsedTimer wall;
    wall.start();
    const pid_t pid = fork();
    if (pid < 0)
        failBench("no process");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        execv(file.constData(), argv.data());
        _exit(127);
    }
    BenchService::children().push_back(pid);
    close(out[1]);
    std::FILE *lines = fdopen(out[0], "r");
    char *line = nullptr;
    size_t size = 0;
    while (getline(&line, &size, lines) >= 0)
        onLine(pid, QString::fromUtf8(line));
    std::free(line);
    std::fclose(lines);
    int status = 0;
    rusage ru {};
    wait4(pid, &status, 0, &ru);
    auto &pids = BenchService::children();
    pids.erase(std::remove(pids.begin(), pids.end(), pid), pids.end());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s ended with status %d\n", qPrintable(program), status);
        failBench("a side of the benchmark failed");
    }
    return usageOf(ru, double(wall.nsecsElapsed()) / 1e9);
}
} // namespace

int main(int argc, char **argv)
{
    int interfaces = 1000;
    int urlsPerList = 1000;
    int runs = 3;
    QString program = QStringLiteral(MORVELLO_PROGRAM);
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--interfaces")
            interfaces = std::max(100, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--urls")
            urlsPerList = std::max(1, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--program")
            program = QString::fromLocal8Bit(argv[i + 1]);
    }
    const BenchService::Service service = BenchService::start(false);
    QCoreApplication app(argc, argv);

    QTemporaryDir dir;
    if (!dir.isValid())
        failBench("no temporary folder");
    QStringList interfaceLines;
    QStringList curlLoop;
    for (int k = 0; k < interfaces; ++k) {
        const QString site = QStringLiteral("site%1.example.com").arg(k);
        const QString endpoint
            = QStringLiteral("http://127.0.0.1:%1/urls?site=%2&token=Tk9x").arg(service.port).arg(site);
        const QString listName = QStringLiteral("list%1.txt").arg(k);
        QStringList list;
        list.reserve(urlsPerList);
        for (int i = 0; i < urlsPerList; ++i)
            list.append(QStringLiteral("https://%1/news/%2/article-%3.html").arg(site).arg(i / 100).arg(i));
        writeListFile(dir.filePath(listName), list);
        interfaceLines.append(endpoint + QLatin1Char('|') + listName);
        curlLoop.append(QStringLiteral("curl -s -S -o /dev/null --http1.1 -A curl/7.12.1 -H 'Content-Type: text/plain' "
                                       "--data-binary @%1 '%2' || exit 1")
                            .arg(listName, endpoint));
    }
    writeListFile(dir.filePath(QStringLiteral("接口.txt")), interfaceLines);
    {
        QFile script(dir.filePath(QStringLiteral("curl-loop.sh")));
        if (!script.open(QIODevice::WriteOnly))
            failBench("the curl loop could not be written");
        script.write(("cd '" + dir.path() + "' || exit 1\n" + curlLoop.join(QLatin1Char('\n')) + '\n').toUtf8());
    }

    std::vector<double> ourCpu, ourWall, ourPeak, curlCpu, curlWall, ratio, after100Mb, afterWalkMb, growthMb;
    for (int run = 0; run < runs; ++run) {
        // Every run records into a history of its own.
        for (const char *suffix : { "", "-wal", "-shm" })
            QFile::remove(dir.filePath(QStringLiteral("推送记录.db") + QLatin1String(suffix)));
        long after100 = -1;
        long afterWalk = -1;
        int pushed = 0;
        int selected = 0;
        const Usage ours = runChild(program,
            { QStringLiteral("--headless"), QStringLiteral("--once"), QStringLiteral("--interval"), QStringLiteral("0"),
                QStringLiteral("--dir"), dir.path() },
            [&](pid_t pid, const QString &line) {
                if (line.contains(QStringLiteral(" 本次提交成功")))
                    ++pushed;
                if (line.contains(QStringLiteral(" 当前选择的接口序号为:")) && ++selected == 101)
                    after100 = residentKib(pid);
                if (line.contains(QStringLiteral(" 所有接口已推送一遍")))
                    afterWalk = residentKib(pid);
            });
        if (pushed != interfaces)
            failBench("the walk did not push every list once");
        if (after100 < 0 || afterWalk < 0)
            failBench("the walk's memory was not read after 100 interfaces and at its end");
        if (!QFileInfo(dir.filePath(QStringLiteral("推送记录.db"))).isFile())
            failBench("the walk left no push history");
        const Usage curl = runChild(
            QStringLiteral("/bin/sh"), { dir.filePath(QStringLiteral("curl-loop.sh")) }, [](pid_t, const QString &) {});
        std::printf("  run %d: morvello CPU %.2f s, curl loop CPU %.2f s: %.3f\n", run + 1, ours.cpuSeconds,
            curl.cpuSeconds, ours.cpuSeconds / curl.cpuSeconds);
        std::fflush(stdout);
        ourCpu.push_back(ours.cpuSeconds);
        ourWall.push_back(ours.wallSeconds);
        ourPeak.push_back(ours.peakKib / 1024.0);
        curlCpu.push_back(curl.cpuSeconds);
        curlWall.push_back(curl.wallSeconds);
        ratio.push_back(ours.cpuSeconds / curl.cpuSeconds);
        after100Mb.push_back(after100 / 1024.0);
        afterWalkMb.push_back(afterWalk / 1024.0);
        growthMb.push_back((afterWalk - after100) / 1024.0);
    }
    BenchService::stop(service);

    std::printf("A walk of %d interfaces, one request of %d URLs each, against a local service, history recorded; "
                "median (range) of %d runs:\n",
        interfaces, urlsPerList, runs);
    std::printf("  %-28s CPU %s s  wall %s s  peak memory %s MB\n", "morvello --headless --once",
        spread(ourCpu, "%.2f").c_str(), spread(ourWall, "%.2f").c_str(), spread(ourPeak, "%.1f").c_str());
    std::printf("  %-28s CPU %s s  wall %s s\n", "shell loop of curl", spread(curlCpu, "%.2f").c_str(),
        spread(curlWall, "%.2f").c_str());
    std::printf("  client CPU, Morvello / curl loop: %s (target: at most 0.25)\n", spread(ratio, "%.3f").c_str());
    std::printf("  peak memory: %s MB (target: at most 60 MB)\n", spread(ourPeak, "%.1f").c_str());
    std::printf("  memory after the first 100 interfaces %s MB, after the walk %s MB: %s MB (target: within 5 MB)\n",
        spread(after100Mb, "%.1f").c_str(), spread(afterWalkMb, "%.1f").c_str(), spread(growthMb, "%+.1f").c_str());
    return 0;
}
