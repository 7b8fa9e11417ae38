// Generation speed and memory of the list generator against the plain Python baseline, side by side.
//
//   bench_listgenerator [--repeats R] [--script PATH] [--python PYTHON]
//
// For 100,001 and 1,000,001 URLs of the default rule, runs each side R times in a fresh process (so that every
// run's peak memory is its own) and prints the medians: URLs per second, the growth of the resident size during
// the generation (peak after it minus the size before it), and the size of the finished text as held in memory.
// `--child COUNT` is the C++ side of one run.
#include "lists/listgenerator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {
const QString DefaultRule = QStringLiteral("http://{泛随机}{泛顺序}.example.com/{目录顺序}{目录随机}/{文件随机}.html");

qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int runChild(int count)
{
    const qint64 base = statusKiB("VmRSS");
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = processCpuSeconds();
    const std::optional<QString> text = generateList({ DefaultRule, QStringLiteral("5"), QString::number(count) });
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double cpuSeconds = processCpuSeconds() - cpuStart;
    const qint64 peak = statusKiB("VmHWM");
    if (!text)
        return 1;
    // The parent checks the count of lines the run really made.
    const qsizetype lines
        = text->count(QLatin1Char('\n')) + (text->isEmpty() || text->endsWith(QLatin1Char('\n')) ? 0 : 1);
    std::printf("urls=%lld seconds=%.6f cpu_seconds=%.6f base_kib=%lld peak_kib=%lld text_bytes=%lld\n",
        static_cast<long long>(lines), seconds, cpuSeconds, static_cast<long long>(base), static_cast<long long>(peak),
        static_cast<long long>(text->size() * qsizetype(sizeof(QChar))));
    return 0;
}

struct Run {
    double wallRate = 0; // URLs per second of wall time
    double cpuRate = 0; // URLs per second of process CPU time
    double growthMiB = 0;
    double peakMiB = 0;
    double textMiB = 0;
};

// One run of a side; nothing when it failed or made another number of URLs than expected.
std::optional<Run> runOnce(const QString &program, const QStringList &arguments, int expectedUrls)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s (exit code %d)\n", qPrintable(program), qPrintable(process.errorString()),
            process.exitCode());
        return std::nullopt;
    }
    static const QRegularExpression line(QStringLiteral("urls=(\\d+) seconds=([0-9.]+) cpu_seconds=([0-9.]+) "
                                                        "base_kib=(\\d+) peak_kib=(\\d+) text_bytes=(\\d+)"));
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(process.readAllStandardOutput()));
    if (!m.hasMatch()) {
        std::fprintf(stderr, "%s printed no result line\n", qPrintable(program));
        return std::nullopt;
    }
    if (m.captured(1).toInt() != expectedUrls) {
        std::fprintf(stderr, "%s made %s URLs, not %d\n", qPrintable(program), qPrintable(m.captured(1)), expectedUrls);
        return std::nullopt;
    }
    Run run;
    run.wallRate = m.captured(1).toDouble() / m.captured(2).toDouble();
    run.cpuRate = m.captured(1).toDouble() / std::max(1e-6, m.captured(3).toDouble());
    run.growthMiB = (m.captured(5).toDouble() - m.captured(4).toDouble()) / 1024;
    run.peakMiB = m.captured(5).toDouble() / 1024;
    run.textMiB = m.captured(6).toDouble() / (1024 * 1024);
    return run;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

struct Summary {
    double wallRate, minWallRate, maxWallRate, cpuRate, growthMiB, peakMiB, textMiB;
};

std::optional<Summary> measure(const QString &program, const QStringList &arguments, int repeats, int expectedUrls)
{
    QList<double> wall, cpu, growth, peak, text;
    for (int i = 0; i < repeats; ++i) {
        const std::optional<Run> run = runOnce(program, arguments, expectedUrls);
        if (!run)
            return std::nullopt;
        wall.append(run->wallRate);
        cpu.append(run->cpuRate);
        growth.append(run->growthMiB);
        peak.append(run->peakMiB);
        text.append(run->textMiB);
    }
    return Summary { median(wall), *std::min_element(wall.cbegin(), wall.cend()),
        *std::max_element(wall.cbegin(), wall.cend()), median(cpu), median(growth), median(peak), median(text) };
}

QString findScript(const QString &given)
{
    QStringList candidates;
    if (!given.isEmpty())
        candidates.append(given);
    candidates.append(QStringLiteral(MORVELLO_SOURCE_DIR "/bench/generate_baseline.py"));
    for (const QString &candidate : std::as_const(candidates)) {
        if (QFileInfo::exists(candidate))
            return QFileInfo(candidate).canonicalFilePath();
    }
    return QString();
}

void printRow(const char *side, const Summary &s)
{
    std::printf("  %-6s %9.0f URLs/s wall (min %.0f, max %.0f), %9.0f URLs/s CPU; peak growth %6.1f MiB, "
                "peak RSS %6.1f MiB, text %6.1f MiB, growth/text %.2f\n",
        side, s.wallRate, s.minWallRate, s.maxWallRate, s.cpuRate, s.growthMiB, s.peakMiB, s.textMiB,
        s.growthMiB / s.textMiB);
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption childOption(
        QStringLiteral("child"), QStringLiteral("One C++ run."), QStringLiteral("count"));
    const QCommandLineOption repeatsOption(
        QStringLiteral("repeats"), QStringLiteral("Runs per side."), QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption scriptOption(
        QStringLiteral("script"), QStringLiteral("The Python baseline."), QStringLiteral("path"));
    const QCommandLineOption pythonOption(QStringLiteral("python"), QStringLiteral("The Python interpreter."),
        QStringLiteral("program"), QStringLiteral("python3"));
    parser.addOptions({ childOption, repeatsOption, scriptOption, pythonOption });
    parser.process(app);

    if (parser.isSet(childOption))
        return runChild(parser.value(childOption).toInt());

    const QString script = findScript(parser.value(scriptOption));
    if (script.isEmpty()) {
        std::fputs("generate_baseline.py not found: pass --script PATH\n", stderr);
        return 2;
    }
    const int repeats = std::max(1, parser.value(repeatsOption).toInt());
    std::printf("Default rule, random length 5, %d runs per side, medians. Targets: C++ >= 20x the script's "
                "URLs/s; peak growth < 2x the finished text.\n",
        repeats);
    for (int count : { 100000, 1000000 }) {
        const QString n = QString::number(count);
        const std::optional<Summary> cpp
            = measure(QCoreApplication::applicationFilePath(), { QStringLiteral("--child"), n }, repeats, count + 1);
        const std::optional<Summary> python = measure(parser.value(pythonOption), { script, n }, repeats, count + 1);
        if (!cpp || !python) {
            std::fputs("a run failed\n", stderr);
            return 1;
        }
        std::printf("%d URLs\n", count + 1);
        printRow("C++", *cpp);
        printRow("Python", *python);
        std::printf("  C++/Python: %.1fx by wall time, %.1fx by CPU time (target >= 20x); C++ peak growth / text "
                    "%.2f (target < 2)\n",
            cpp->wallRate / python->wallRate, cpp->cpuRate / python->cpuRate, cpp->growthMiB / cpp->textMiB);
        std::fflush(stdout);
    }
    return 0;
}
