// How long the GUI thread is blocked while the generator page makes 100,001 URLs and Memo3 receives them.
//
//   bench_generatorhandover [--repeats R] [--count N]
//
// A 1 ms precise timer on the GUI thread records every gap between its ticks for the whole of each click: a gap
// longer than the interval is time in which the GUI thread could not answer. For each gap the GUI thread's own
// CPU time is taken too, which tells the program's work apart from time the thread merely waited for a core
// (on a shared machine). The gap in which Memo3's text changes, with the gap after it (the first repaint), is
// the hand-over; every other gap counts as "other". Runs with the window shown on the generator page, on the
// offscreen platform unless another one is set.
#include "app/form1.h"
#include "app/messagebox.h"
#include "common/programdir.h"
#include "lists/ui/generatorruns.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {
struct Gap {
    qint64 startNs, endNs, cpuNs;
};

qint64 threadCpuNs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

double worst(const QList<double> &values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.cbegin(), values.cend());
}

// A gap beyond the 1 ms interval, in ms.
double overInterval(qint64 ns)
{
    return std::max(0.0, double(ns - 1'000'000) / 1e6);
}

struct Click {
    double handOverWall = 0, handOverCpu = 0, otherWall = 0, otherCpu = 0;
};

Click analyse(const QList<Gap> &gaps, qint64 changedAt)
{
    Click click;
    qsizetype changeGap = -1;
    for (qsizetype g = 0; g < gaps.size(); ++g) {
        if (gaps[g].startNs <= changedAt && changedAt <= gaps[g].endNs)
            changeGap = g;
    }
    for (qsizetype g = 0; g < gaps.size(); ++g) {
        const double wall = overInterval(gaps[g].endNs - gaps[g].startNs);
        const double cpu = double(gaps[g].cpuNs) / 1e6;
        if (g == changeGap || g == changeGap + 1) {
            click.handOverWall += wall;
            click.handOverCpu += cpu;
        } else {
            click.otherWall = std::max(click.otherWall, wall);
            click.otherCpu = std::max(click.otherCpu, cpu);
        }
    }
    return click;
}
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption repeatsOption(
        QStringLiteral("repeats"), QStringLiteral("Clicks."), QStringLiteral("n"), QStringLiteral("7"));
    const QCommandLineOption countOption(
        QStringLiteral("count"), QStringLiteral("Edit5."), QStringLiteral("n"), QStringLiteral("100000"));
    parser.addOptions({ repeatsOption, countOption });
    parser.process(app);
    const int repeats = std::max(1, parser.value(repeatsOption).toInt());

    QTemporaryDir dir;
    setProgramDirForTesting(dir.path());
    MessageBox::setAnswerer([](const MessageBox::Shown &) {});
    QList<double> handOverWall, handOverCpu, otherWall, otherCpu;
    {
        TForm1 form;
        form.show();
        form.findChild<QTabWidget *>(QStringLiteral("PageControl1"))
            ->setCurrentWidget(form.findChild<QWidget *>(QStringLiteral("TabSheet6")));
        form.findChild<QLineEdit *>(QStringLiteral("Edit5"))->setText(parser.value(countOption));
        QApplication::processEvents();

        QElapsedTimer clock;
        clock.start();
        QList<Gap> gaps;
        qint64 lastTick = 0, lastCpu = 0;
        QTimer watchdog;
        watchdog.setTimerType(Qt::PreciseTimer);
        watchdog.setInterval(1);
        QObject::connect(&watchdog, &QTimer::timeout, [&]() {
            const qint64 now = clock.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            gaps.append({ lastTick, now, cpu - lastCpu });
            lastTick = now;
            lastCpu = cpu;
        });
        qint64 changedAt = -1;
        QObject::connect(form.findChild<QPlainTextEdit *>(QStringLiteral("Memo3")), &QPlainTextEdit::textChanged,
            [&]() { changedAt = clock.nsecsElapsed(); });

        std::printf("Edit5 = %s (%d lines), %d clicks. GUI thread blocked, in ms: wall time of the tick gap beyond "
                    "the 1 ms interval / the GUI thread's CPU time in it\n",
            qPrintable(form.findChild<QLineEdit *>(QStringLiteral("Edit5"))->text()),
            form.findChild<QLineEdit *>(QStringLiteral("Edit5"))->text().toInt() + 1, repeats);
        const int expectedLines = form.findChild<QLineEdit *>(QStringLiteral("Edit5"))->text().toInt() + 1;
        for (int i = 0; i < repeats; ++i) {
            gaps.clear();
            changedAt = -1;
            lastTick = clock.nsecsElapsed();
            lastCpu = threadCpuNs();
            watchdog.start();
            const qint64 clickedAt = clock.nsecsElapsed();
            form.findChild<QPushButton *>(QStringLiteral("Button15"))->click();
            const qint64 deadline = clock.nsecsElapsed() + 120'000'000'000;
            while (changedAt < 0 || form.generatorRuns()->running() > 0) {
                QApplication::processEvents(QEventLoop::WaitForMoreEvents); // the watchdog ticks every 1 ms
                if (clock.nsecsElapsed() > deadline) {
                    std::fprintf(stderr, "click %d: the generator showed no list within two minutes\n", i + 1);
                    return 1;
                }
            }
            // Let the repaint and anything else the new text sets off run under the watchdog too.
            const qint64 settle = clock.nsecsElapsed() + 300'000'000;
            while (clock.nsecsElapsed() < settle)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            watchdog.stop();

            // Only a click that showed the whole list counts.
            const int lines = form.findChild<QPlainTextEdit *>(QStringLiteral("Memo3"))->document()->blockCount();
            if (lines < expectedLines) {
                std::fprintf(
                    stderr, "click %d: Memo3 shows %d lines, not the %d generated\n", i + 1, lines, expectedLines);
                return 1;
            }
            const Click click = analyse(gaps, changedAt);
            handOverWall.append(click.handOverWall);
            handOverCpu.append(click.handOverCpu);
            otherWall.append(click.otherWall);
            otherCpu.append(click.otherCpu);
            std::printf("  click %d: text shown %4.0f ms after the click; hand-over %5.1f / %5.1f; longest other "
                        "%5.1f / %5.1f; Memo3 %d blocks\n",
                i + 1, double(changedAt - clickedAt) / 1e6, click.handOverWall, click.handOverCpu, click.otherWall,
                click.otherCpu, form.findChild<QPlainTextEdit *>(QStringLiteral("Memo3"))->document()->blockCount());
            std::fflush(stdout);
        }
    }
    std::printf("hand-over: median %.1f / %.1f ms, worst %.1f / %.1f (target < 300)\n", median(handOverWall),
        median(handOverCpu), worst(handOverWall), worst(handOverCpu));
    std::printf("longest other block: median %.1f / %.1f ms, worst %.1f / %.1f (target <= 20)\n", median(otherWall),
        median(otherCpu), worst(otherWall), worst(otherCpu));
    MessageBox::setAnswerer({});
    return 0;
}
