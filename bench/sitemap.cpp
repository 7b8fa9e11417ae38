// The auto mode's list refresh from a sitemap of 50,000 URLs (the protocol's most per file), plain and gzipped,
// side by side with a Python script doing the same with urllib and xml.etree.
//
//   sitemap [--runs N]
//
// A local site (cpp-httplib, the server library of the tests) runs in a child process of its own, so that its work
// is not counted, and serves the sitemap as /sitemap.xml and gzipped as /sitemap.xml.gz over plain HTTP. Each row
// fetches the sitemap, inflates it where gzipped, reads it and writes the list file, N times after a warm-up; the
// Python side's times are measured inside the script (its interpreter's start is not counted). Printed are the
// median and the range of the wall time per refresh, and the median CPU time (user + system, all threads of the
// client's process; the site's process is not counted), which a loaded machine disturbs less.
#include "common/listfile.h"
#include "lists/sitemapfetch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <httplib.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {
constexpr int UrlCount = 50000;
constexpr int WarmUp = 2;

std::string makeSitemap()
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    char entry[256];
    for (int i = 0; i < UrlCount; ++i) {
        std::snprintf(entry, sizeof entry,
            "  <url>\n    <loc>https://www.example.com/articles/%d/%02d/page-%05d.html</loc>\n"
            "    <lastmod>2026-%02d-%02d</lastmod>\n    <changefreq>weekly</changefreq>\n"
            "    <priority>0.8</priority>\n  </url>\n",
            2020 + i % 7, i % 12 + 1, i, i % 12 + 1, i % 28 + 1);
        xml += entry;
    }
    return xml + "</urlset>\n";
}

std::string gzip(const std::string &data)
{
    z_stream stream {};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, uLong(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

struct Site {
    pid_t pid = 0;
    int port = 0;
};

// Starts the site in a child process (before any thread of this process exists) and returns its port.
Site startSite(const std::string &plain, const std::string &gzipped)
{
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        prctl(PR_SET_PDEATHSIG, SIGTERM); // the site ends with the benchmark, however that ends
        httplib::Server server;
        server.Get("/sitemap.xml", [&plain](const httplib::Request &, httplib::Response &res) {
            // As stored, uncompressed: the server library would compress an XML type on the fly.
            res.set_content(plain, "application/octet-stream");
        });
        server.Get("/sitemap.xml.gz", [&gzipped](const httplib::Request &, httplib::Response &res) {
            res.set_content(gzipped, "application/x-gzip");
        });
        int port = server.bind_to_any_port("127.0.0.1");
        if (write(fds[1], &port, sizeof port) != sizeof port)
            _exit(1);
        close(fds[1]);
        server.listen_after_bind();
        _exit(0);
    }
    close(fds[1]);
    Site site;
    site.pid = pid;
    if (read(fds[0], &site.port, sizeof site.port) != sizeof site.port) {
        std::fprintf(stderr, "the site did not start\n");
        std::exit(1);
    }
    close(fds[0]);
    return site;
}

struct Figures {
    double median = 0;
    double low = 0;
    double high = 0;
};

Figures figures(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    return { n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2, ms.front(), ms.back() };
}

double cpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Runs {
    std::vector<double> wall;
    std::vector<double> cpu;
};

Runs morvelloRuns(const QString &url, const QString &listPath, int runs)
{
    Runs out;
    for (int i = 0; i < WarmUp + runs; ++i) {
        QElapsedTimer timer;
        const double cpuBefore = cpuMs();
        timer.start();
        QString said;
        const SitemapRefresh outcome = refreshListFromSitemap(url, listPath, [&said](const QString &m) { said = m; });
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        const double cpu = cpuMs() - cpuBefore;
        if (outcome != SitemapRefresh::Written || readListFile(listPath).size() != UrlCount) {
            std::fprintf(stderr, "the refresh from %s failed:%s\n", qPrintable(url), qPrintable(said));
            std::exit(1);
        }
        if (i >= WarmUp) {
            out.wall.push_back(elapsed);
            out.cpu.push_back(cpu);
        }
    }
    return out;
}

Runs pythonRuns(const QString &url, const QString &listPath, int runs)
{
    const QString script = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/sitemap_baseline.py");
    QProcess python;
    python.start(QStringLiteral("python3"), { script, url, listPath, QString::number(WarmUp + runs) });
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        std::fprintf(stderr, "the Python baseline failed: %s\n", python.readAllStandardError().constData());
        std::exit(1);
    }
    Runs out;
    const QList<QByteArray> lines = python.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 2 && fields[0].startsWith("seconds=") && fields[1].startsWith("cpu_seconds=")) {
            out.wall.push_back(fields[0].mid(8).toDouble() * 1000);
            out.cpu.push_back(fields[1].mid(12).toDouble() * 1000);
        }
    }
    if (readListFile(listPath).size() != UrlCount) {
        std::fprintf(stderr, "the Python baseline wrote a wrong list\n");
        std::exit(1);
    }
    if (out.wall.size() != size_t(WarmUp + runs)) {
        std::fprintf(stderr, "the Python baseline printed no times\n");
        std::exit(1);
    }
    out.wall.erase(out.wall.begin(), out.wall.begin() + WarmUp);
    out.cpu.erase(out.cpu.begin(), out.cpu.begin() + WarmUp);
    return out;
}
} // namespace

int main(int argc, char **argv)
{
    int runs = 21;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    const std::string plain = makeSitemap();
    const std::string gzipped = gzip(plain);
    const Site site = startSite(plain, gzipped); // before Qt makes any thread

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString listPath = dir.filePath(QStringLiteral("list.txt"));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(site.port);

    std::printf("Sitemap of %d URLs (%zu bytes, %zu gzipped) to a list file, %d runs per row after %d warm-up:\n",
        UrlCount, plain.size(), gzipped.size(), runs, WarmUp);
    std::printf("%-8s %-9s %10s %22s %8s %13s\n", "", "client", "wall ms", "wall range ms", "target", "CPU ms");
    bool met = true;
    for (const auto &[name, path, target] :
        { std::tuple { "plain", "/sitemap.xml", 150.0 }, std::tuple { "gzipped", "/sitemap.xml.gz", 250.0 } }) {
        const QString url = base + QLatin1String(path);
        const Runs oursRuns = morvelloRuns(url, listPath, runs);
        const Runs pythonSide = pythonRuns(url, listPath, runs);
        const Figures ours = figures(oursRuns.wall);
        const Figures python = figures(pythonSide.wall);
        const double oursCpu = figures(oursRuns.cpu).median;
        const double pythonCpu = figures(pythonSide.cpu).median;
        const double ratio = python.median / ours.median;
        std::printf("%-8s %-9s %10.1f %10.1f .. %8.1f %8s %13.1f\n", name, "morvello", ours.median, ours.low, ours.high,
            ours.median < target ? "met" : "MISSED", oursCpu);
        std::printf("%-8s %-9s %10.1f %10.1f .. %8.1f %8s %13.1f\n", name, "python", python.median, python.low,
            python.high, "", pythonCpu);
        std::printf("%-8s python / morvello: wall %.1fx (target >= 5x: %s), CPU %.1fx\n", name, ratio,
            ratio >= 5 ? "met" : "MISSED", pythonCpu / oursCpu);
        met = met && ours.median < target && ratio >= 5;
    }
    kill(site.pid, SIGTERM);
    waitpid(site.pid, nullptr, 0);
    return met ? 0 : 2;
}
