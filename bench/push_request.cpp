// Client-side cost of one push request, side by side with curl posting the same body to the same local service.
//
//   push_request [--requests N]
//
// A local link-submission service (cpp-httplib, the server library of the tests) runs in a child process of its
// own, so that its work is not counted, and answers every POST with a quota reply. Over plain HTTP and over HTTPS,
// each side sends the same 2000-URL body N times (after a few warm-up requests). Morvello's side is one push as the
// program makes it: choosing the batch, joining its text, building and sending the request, waiting for the reply
// and reading the quota from it. curl's side is one curl process posting the body from a file. Printed are the
// medians of the CPU time per request (user + system, all threads) and of the wall time.
#include "common/httpclient.h"
#include "common/texttoint.h"
#include "localservice.h"
#include "push/pushbatch.h"
#include "push/pushrequest.h"
#include "push/quotareply.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <httplib.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int UrlCount = 2000;
constexpr int WarmUp = 3;

using BenchService::failBench;

qint64 processCpuNs()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 wallNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

struct Sample {
    double cpuMs = 0;
    double wallMs = 0;
};

// One push as the program makes it, from choosing the batch to reading the quota from the reply.
Sample pushOnce(const QStringList &list, const QString &endpoint)
{
    const qint64 cpu0 = processCpuNs();
    const qint64 wall0 = wallNs();

    const PushBatch batch = choosePushBatch(0, int(list.size()) - 1, UrlCount);
    HttpResult result;
    {
        QEventLoop loop;
        QObject context;
        HttpClient::send(makePushRequest(endpoint, pushBatchText(list, batch)), &context, [&](const HttpResult &r) {
            result = r;
            loop.quit();
        });
        loop.exec();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the request's client goes too
    const QString text = pushReplyText(result);
    if (isPushRequestError(result) || !isSuccessReply(text)) {
        std::fprintf(stderr, "push failed: %d %s\n", result.status, qPrintable(result.error));
        failBench("the push failed");
    }
    const QuotaReply quota = readQuotaReply(text);
    if (TextToInt(quota.success) != batch.count || TextToInt(quota.remain) != 99998) {
        std::fprintf(stderr, "unexpected reply %s\n", qPrintable(text));
        failBench("the reply was not the service's");
    }

    return Sample { double(processCpuNs() - cpu0) / 1e6, double(wallNs() - wall0) / 1e6 };
}

// One curl process posting the body file; its CPU time comes from the kernel's account of the child.
Sample curlOnce(const QString &bodyFile, const QString &endpoint, bool tls)
{
    std::vector<std::string> args { "curl", "-s", "-S", "-o", "/dev/null", "--http1.1", "-X", "POST", "-A",
        "curl/7.12.1", "-H", "Content-Type: text/plain", "--data-binary", "@" + bodyFile.toStdString(),
        endpoint.toStdString() };
    if (tls) {
        args.push_back("--cacert");
        args.push_back(QFile::encodeName(BenchService::tlsDir() + QStringLiteral("ca.pem")).toStdString());
    }
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const qint64 wall0 = wallNs();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp("curl", argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    const qint64 wall = wallNs() - wall0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "curl failed (status %d)\n", status);
        failBench("curl failed");
    }
    const double cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return Sample { cpuMs, double(wall) / 1e6 };
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template<typename Run>
Sample medianOf(int requests, Run run)
{
    for (int i = 0; i < WarmUp; ++i)
        run();
    std::vector<double> cpu, wall;
    for (int i = 0; i < requests; ++i) {
        const Sample s = run();
        cpu.push_back(s.cpuMs);
        wall.push_back(s.wallMs);
    }
    return Sample { median(cpu), median(wall) };
}
} // namespace

int main(int argc, char **argv)
{
    int requests = 50;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--requests")
            requests = std::max(1, std::atoi(argv[i + 1]));
    }
    // Both services start before Qt makes any thread.
    const BenchService::Service http = BenchService::start(false);
    const BenchService::Service https = BenchService::start(true);

    QCoreApplication app(argc, argv);
    HttpClient::setExtraTrustedCertificatesForTesting(
        QSslCertificate::fromPath(BenchService::tlsDir() + QStringLiteral("ca.pem")));

    QStringList list;
    for (int i = 0; i < UrlCount; ++i)
        list.append(QStringLiteral("http://www.example.com/news/%1/article-%2.html").arg(i / 100).arg(i));
    const PushBatch batch = choosePushBatch(0, UrlCount - 1, UrlCount);
    const QByteArray body = makePushRequest(QString(), pushBatchText(list, batch)).body;
    QTemporaryDir dir;
    const QString bodyFile = dir.filePath(QStringLiteral("body.txt"));
    {
        QFile file(bodyFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size())
            failBench("the body file could not be written");
    }

    std::printf("One push request of %d URLs (%lld bytes), %d requests per row after %d warm-up, medians:\n", UrlCount,
        static_cast<long long>(body.size()), requests, WarmUp);
    std::printf("%-6s %-9s %16s %16s\n", "", "client", "CPU ms/request", "wall ms/request");
    for (const auto &[name, service, tls] :
        { std::tuple { "http", http, false }, std::tuple { "https", https, true } }) {
        const QString endpoint = QStringLiteral("%1://127.0.0.1:%2/urls?site=www.example.com&token=Tk9x")
                                     .arg(QLatin1String(tls ? "https" : "http"))
                                     .arg(service.port);
        const Sample ours = medianOf(requests, [&]() { return pushOnce(list, endpoint); });
        const Sample curl = medianOf(requests, [&]() { return curlOnce(bodyFile, endpoint, tls); });
        std::printf("%-6s %-9s %16.3f %16.3f\n", name, "Morvello", ours.cpuMs, ours.wallMs);
        std::printf("%-6s %-9s %16.3f %16.3f\n", name, "curl", curl.cpuMs, curl.wallMs);
        std::printf("%-6s CPU per request, Morvello / curl: %.2f (target: at most 1)\n", name, ours.cpuMs / curl.cpuMs);
    }
    BenchService::stop(http);
    BenchService::stop(https);
    return 0;
}
