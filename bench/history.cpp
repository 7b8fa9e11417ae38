// The push history's costs on the SQLite store, the program's default.
//
//   history [--runs N]
//
// A history of 1,000,000 accepted URLs for one site (52 characters each) is
// built in a temporary folder. Then, N times each:
//  - skip: leaving the accepted URLs out of a 100,000-URL list of that site (half of it accepted), as a switch
//    with "跳过已推送的网址" does it on the store's thread: the look-up and the removal from the list; target 300 ms;
//  - record: recording a reply of 2,000 newly accepted URLs in its one transaction; target 20 ms;
//  - enqueue: what the window's thread itself spends handing that record to the store's thread;
//  - open: opening the store again (its quick check and schema version included); target 1 s.
// Printed are the median, minimum and maximum of each, as wall time and as the thread's CPU time (which leaves out
// other programs on a loaded machine), and the store's size per accepted URL.
#include "push/historydatabase.h"
#include "push/pushhistory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The calling thread's CPU time in milliseconds: on a loaded machine the wall time also counts other programs.
double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

QString url(qint64 i)
{
    return QStringLiteral("http://www.example-site.com/news/2026/%1.html").arg(i, 9, 10, QLatin1Char('0'));
}

HistoryRecord reply(qint64 first, int count)
{
    HistoryRecord record;
    record.site = QStringLiteral("www.example-site.com");
    record.time = QDateTime::currentDateTime();
    record.interfaceName = QStringLiteral("http://data.zz.baidu.com/urls?site=www.example-site.com");
    record.endpointKind = QStringLiteral("urls");
    record.urlsSent = count;
    record.status = 200;
    record.success = count;
    record.remain = 100000;
    for (qint64 i = first; i < first + count; ++i)
        record.accepted.append(url(i));
    return record;
}

void print(const char *name, std::vector<double> ms, double target)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-8s median %8.2f ms   min %8.2f   max %8.2f   (target < %.0f ms, %zu runs)\n", name,
        ms[ms.size() / 2], ms.front(), ms.back(), target, ms.size());
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 7;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs")); at >= 0 && at + 1 < args.size())
        runs = std::max(1, args.at(at + 1).toInt());

    QTemporaryDir dir;
    HistoryLocation location;
    location.filePath = dir.filePath(historyFileName());
    HistoryDatabase db(QStringLiteral("bench"));
    db.open(location);

    constexpr qint64 HistorySize = 1000000;
    const auto building = Clock::now();
    for (qint64 first = 0; first < HistorySize; first += 2000)
        db.record(reply(first, 2000));
    std::printf(
        "history of %lld URLs built in %.1f s\n", static_cast<long long>(HistorySize), msSince(building) / 1000);

    // Half of the list was accepted before, half is new.
    QStringList list;
    for (qint64 i = 0; i < 100000; ++i)
        list.append(url(i % 2 == 0 ? i * 10 : HistorySize * 10 + i));
    const QString site = QStringLiteral("www.example-site.com");

    std::vector<double> skip;
    std::vector<double> skipCpu;
    std::vector<double> record;
    std::vector<double> recordCpu;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        const double cpu = threadCpuMs();
        const QList<int> positions = db.acceptedAmong(site, list);
        const QStringList left = removePositions(list, positions);
        skip.push_back(msSince(start));
        skipCpu.push_back(threadCpuMs() - cpu);
        if (left.size() != 50000) {
            std::fprintf(stderr, "wrong result: %lld left\n", static_cast<long long>(left.size()));
            return 1;
        }
        const HistoryRecord fresh = reply(HistorySize * 100 + run * 2000, 2000);
        const auto recording = Clock::now();
        const double recordingCpu = threadCpuMs();
        db.record(fresh);
        record.push_back(msSince(recording));
        recordCpu.push_back(threadCpuMs() - recordingCpu);
    }
    print("skip", skip, 300);
    print("skip cpu", skipCpu, 300);
    print("record", record, 20);
    print("rec cpu", recordCpu, 20);

    // Opening the store again, its check and schema version read included.
    std::vector<double> reopen;
    for (int run = 0; run < runs; ++run) {
        db.close();
        const auto start = Clock::now();
        db.open(location);
        reopen.push_back(msSince(start));
    }
    print("open", reopen, 1000);

    const qint64 accepted = HistorySize + qint64(runs) * 2000;
    qint64 bytes = 0;
    for (const QFileInfo &file : QDir(dir.path()).entryInfoList(QDir::Files))
        bytes += file.size();
    std::printf("store    %.1f MB for %lld accepted URLs: %.1f bytes per URL (URL text %lld bytes)\n",
        double(bytes) / 1e6, static_cast<long long>(accepted), double(bytes) / double(accepted),
        static_cast<long long>(url(0).size()));
    db.close();

    // The window's side of a record: handing it over to the store's thread.
    PushHistory history(location);
    std::vector<double> enqueue;
    for (int run = 0; run < runs; ++run) {
        const HistoryRecord fresh = reply(HistorySize * 200 + run * 2000, 2000);
        const auto start = Clock::now();
        history.record(fresh);
        enqueue.push_back(msSince(start));
    }
    (void)history.sites().result();
    print("enqueue", enqueue, 20);
    return 0;
}
