// The auto mode's list refresh from a sitemap of 50,000 URLs (the protocol's most per file), plain and gzipped,
// side by side with a Python script doing the same with urllib and xml.etree.
//
//   sitemap [--runs N]
//
// A local site (cpp-httplib, the server library of the tests) runs in a child process of its own, so that its work
// is not counted, and serves the sitemap as /sitemap.xml and gzipped as /sitemap.xml.gz over plain HTTP. Each row
// fetches the sitemap, inflates it where gzipped, reads it and writes the list file, N times after a warm-up. The two
// sides take turns run by run (who goes first alternating), so that a change in the machine's load falls on both
// alike; the Python script stays started between its runs and times each inside (its interpreter's start is not
// counted). Each row ends by checking that both sides wrote the same list, byte for byte. Printed are the median and
// the range of the wall time per refresh, and the median CPU time (user + system, all threads of the client's
// process; the site's process is not counted), which a loaded machine disturbs less.
//
// A last row reads a sitemap index of 100 files of 50,000 URLs each, 5,000,000 in all (the most one source may hold),
// once, in a child process of its own, and prints the child's peak memory against the list it wrote; the bound is
// 64 MB plus 200 bytes per URL written.
//
// Figures are printed only when every run wrote the list it should: a failed run (ours, the Python script's, the
// child's) or a wrong list ends the benchmark with status 1 and no figures. Status 2: a target was missed.
#include "common/listfile.h"
#include "lists/sitemapfetch.h"
#include "support/gzipdata.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <httplib.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {
constexpr int UrlCount = 50000;
constexpr int WarmUp = 2;
constexpr int IndexFiles = 100; // of UrlCount URLs each

// The index's files are made as they are asked for; each page's address has its file and place in it.
std::string indexUrl(int file, int entry)
{
    char url[96];
    std::snprintf(url, sizeof url, "https://www.example.com/f%03d/page-%05d.html", file, entry);
    return url;
}

std::string makeIndexFile(int file)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    xml.reserve(size_t(UrlCount) * 80);
    for (int i = 0; i < UrlCount; ++i)
        xml += "<url><loc>" + indexUrl(file, i) + "</loc></url>\n";
    return xml + "</urlset>\n";
}

std::string makeIndex(int port)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (int f = 0; f < IndexFiles; ++f)
        xml += "<sitemap><loc>http://127.0.0.1:" + std::to_string(port) + "/part-" + std::to_string(f)
            + ".xml</loc></sitemap>\n";
    return xml + "</sitemapindex>\n";
}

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
        server.Get("/index.xml", [port](const httplib::Request &, httplib::Response &res) {
            res.set_content(makeIndex(port), "application/octet-stream");
        });
        server.Get(R"(/part-(\d+)\.xml)", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(makeIndexFile(std::stoi(req.matches[1])), "application/octet-stream");
        });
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

// What the benchmark prints, held back until every run has been checked.
std::string g_report;

[[gnu::format(printf, 1, 2)]] void report(const char *format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_report += line;
}

[[noreturn]] void quit(const char *why)
{
    std::fprintf(stderr, "%s\n", why);
    std::exit(1);
}

// One refresh by this program; false when it did not write the whole list.
bool ourRun(const QString &url, const QString &listPath, Runs &out)
{
    QElapsedTimer timer;
    const double cpuBefore = cpuMs();
    timer.start();
    QString said;
    const SitemapRefresh outcome = refreshListFromSitemap(url, listPath, [&said](const QString &m) { said = m; });
    out.wall.push_back(double(timer.nsecsElapsed()) / 1e6);
    out.cpu.push_back(cpuMs() - cpuBefore);
    if (outcome == SitemapRefresh::Written && readListFile(listPath).size() == UrlCount)
        return true;
    std::fprintf(stderr, "the refresh from %s failed:%s\n", qPrintable(url), qPrintable(said));
    return false;
}

// The Python script, started once and driven one run at a time.
class PythonSide {
public:
    PythonSide()
    {
        const QString script = QStringLiteral(MORVELLO_SOURCE_DIR "/bench/sitemap_baseline.py");
        m_python.start(QStringLiteral("python3"), { script });
        if (!m_python.waitForStarted(30000))
            quit("python3 did not start");
    }
    ~PythonSide()
    {
        m_python.closeWriteChannel();
        m_python.waitForFinished(30000);
    }

    void run(const QString &url, const QString &listPath, Runs &out)
    {
        m_python.write((url + u'\t' + listPath + u'\n').toUtf8());
        while (!m_python.canReadLine()) {
            if (!m_python.waitForReadyRead(600000)) {
                std::fprintf(stderr, "the Python baseline failed: %s\n", m_python.readAllStandardError().constData());
                std::exit(1);
            }
        }
        const QList<QByteArray> fields = m_python.readLine().trimmed().split(' ');
        if (fields.size() != 2 || !fields[0].startsWith("seconds=") || !fields[1].startsWith("cpu_seconds="))
            quit("the Python baseline printed no times");
        out.wall.push_back(fields[0].mid(8).toDouble() * 1000);
        out.cpu.push_back(fields[1].mid(12).toDouble() * 1000);
        if (readListFile(listPath).size() != UrlCount)
            quit("the Python baseline wrote a wrong list");
    }

private:
    QProcess m_python;
};

// The 5,000,000-URL index, read by this program in a child process (this same program, started to do only that), so
// that the child's peak memory is the refresh's own. Returns the child's peak resident memory in bytes; a failed
// child or a wrong list ends the benchmark.
qint64 indexRunPeak(const QString &url, const QString &listPath)
{
    // Made before the fork: the child only starts the program again.
    const QByteArray urlBytes = url.toLocal8Bit();
    const QByteArray listBytes = listPath.toLocal8Bit();
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/proc/self/exe", "sitemap", "--index-child", urlBytes.constData(), listBytes.constData(),
            static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        quit("the child reading the index failed");
    // The list: every page of every file, in order, one per line ended by CR LF.
    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly))
        quit("the child wrote no list");
    qint64 lines = 0;
    int file = 0;
    int entry = 0;
    for (QByteArray line = list.readLine(); !line.isEmpty(); line = list.readLine(), ++lines) {
        if (line != QByteArray::fromStdString(indexUrl(file, entry)) + "\r\n")
            quit("the child wrote a wrong list");
        if (++entry == UrlCount) {
            entry = 0;
            ++file;
        }
    }
    if (lines != qint64(IndexFiles) * UrlCount)
        quit("the child's list lacks pages");
    return qint64(usage.ru_maxrss) * 1024;
}

// The child: one refresh of the index, status 0 when it wrote the list.
int indexChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString said;
    const SitemapRefresh outcome = refreshListFromSitemap(
        QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), [&said](const QString &m) { said = m; });
    if (outcome == SitemapRefresh::Written)
        return 0;
    std::fprintf(stderr, "the refresh of the index failed:%s\n", qPrintable(said));
    return 1;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void dropWarmUp(Runs &runs)
{
    runs.wall.erase(runs.wall.begin(), runs.wall.begin() + WarmUp);
    runs.cpu.erase(runs.cpu.begin(), runs.cpu.begin() + WarmUp);
}
} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--index-child")
        return indexChild(argc, argv);
    int runs = 21;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    const std::string plain = makeSitemap();
    const std::string gzipped = gzipData(plain, Z_DEFAULT_COMPRESSION);
    const Site site = startSite(plain, gzipped); // before Qt makes any thread

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString listPath = dir.filePath(QStringLiteral("list.txt"));
    const QString pythonListPath = dir.filePath(QStringLiteral("list-python.txt"));
    PythonSide pythonSide;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(site.port);

    report("Sitemap of %d URLs (%zu bytes, %zu gzipped) to a list file, %d runs per row after %d warm-up:\n", UrlCount,
        plain.size(), gzipped.size(), runs, WarmUp);
    report("%-8s %-9s %10s %22s %8s %13s\n", "", "client", "wall ms", "wall range ms", "target", "CPU ms");
    bool met = true;
    for (const auto &[name, path, target] :
        { std::tuple { "plain", "/sitemap.xml", 150.0 }, std::tuple { "gzipped", "/sitemap.xml.gz", 250.0 } }) {
        const QString url = base + QLatin1String(path);
        Runs oursRuns;
        Runs pythonRuns;
        for (int i = 0; i < WarmUp + runs; ++i) {
            if (i % 2)
                pythonSide.run(url, pythonListPath, pythonRuns);
            if (!ourRun(url, listPath, oursRuns))
                return 1;
            if (i % 2 == 0)
                pythonSide.run(url, pythonListPath, pythonRuns);
        }
        if (fileBytes(listPath) != fileBytes(pythonListPath))
            quit("the two sides wrote different lists");
        dropWarmUp(oursRuns);
        dropWarmUp(pythonRuns);
        const Figures ours = figures(oursRuns.wall);
        const Figures python = figures(pythonRuns.wall);
        const double oursCpu = figures(oursRuns.cpu).median;
        const double pythonCpu = figures(pythonRuns.cpu).median;
        const double ratio = python.median / ours.median;
        report("%-8s %-9s %10.1f %10.1f .. %8.1f %8s %13.1f\n", name, "morvello", ours.median, ours.low, ours.high,
            ours.median < target ? "met" : "MISSED", oursCpu);
        report("%-8s %-9s %10.1f %10.1f .. %8.1f %8s %13.1f\n", name, "python", python.median, python.low, python.high,
            "", pythonCpu);
        report("%-8s python / morvello: wall %.1fx (target >= 5x: %s), CPU %.1fx\n", name, ratio,
            ratio >= 5 ? "met" : "MISSED", pythonCpu / oursCpu);
        met = met && ours.median < target && ratio >= 5;
    }

    const QString indexList = dir.filePath(QStringLiteral("index-list.txt"));
    const qint64 peak = indexRunPeak(base + QStringLiteral("/index.xml"), indexList);
    const qint64 urls = qint64(IndexFiles) * UrlCount;
    const qint64 bound = 64LL * 1024 * 1024 + 200 * urls;
    report("index of %d files, %lld URLs: list %.1f MB, peak memory %.1f MB (bound 64 MB + 200 B per URL = %.1f MB: "
           "%s)\n",
        IndexFiles, static_cast<long long>(urls), double(QFileInfo(indexList).size()) / 1048576.0,
        double(peak) / 1048576.0, double(bound) / 1048576.0, peak < bound ? "met" : "MISSED");
    met = met && peak < bound;

    // The site must have stood to the end.
    if (waitpid(site.pid, nullptr, WNOHANG) != 0)
        quit("the site's process ended early");
    kill(site.pid, SIGTERM);
    waitpid(site.pid, nullptr, 0);
    std::fputs(g_report.c_str(), stdout);
    return met ? 0 : 2;
}
