// Start-up and switch figures of the window.
//   startup            runs both children below side by side, several times, and prints the medians
//   startup --empty    an empty Qt Widgets window built the same way: shows itself and ends
//   startup --window   the program's window with its start-up: shows itself and ends
//   startup --switch   one switch with 10,000 interface lines and a list of 100,000 URLs
#include "app/applicationsetup.h"
#include "app/form1.h"
#include "app/messagebox.h"
#include "common/listfile.h"
#include "common/programdir.h"
#include "push/pushrun.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace {
constexpr const char *ShownLine = "window shown\n";

// Ends the process as soon as the window has been painted once.
class QuitOnPaint final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            // The parent counts a run only when it reads this line: a child that never showed its window prints
            // nothing.
            std::fputs(ShownLine, stdout);
            std::fflush(stdout);
            std::_Exit(0);
        }
        return QObject::eventFilter(watched, event);
    }
};

int showAndQuit(QWidget &window)
{
    QuitOnPaint quit;
    window.installEventFilter(&quit);
    window.show();
    return QApplication::exec();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Run {
    double ms;
    long peakKb;
};

// Says why the benchmark failed and ends it: no figure is printed from a run that did not work.
[[noreturn]] void failBench(const QString &why)
{
    std::fprintf(stderr, "startup: %s\n", qPrintable(why));
    std::exit(1);
}

Run runChild(const QString &mode)
{
    QElapsedTimer timer;
    timer.start();
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), { mode });
    if (!child.waitForFinished(60000))
        failBench(QStringLiteral("the %1 child did not end within a minute: %2").arg(mode, child.errorString()));
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0
        || child.readAllStandardOutput() != ShownLine) {
        failBench(QStringLiteral("the %1 child did not show its window (exit code %2); is there a display? "
                                 "QT_QPA_PLATFORM=offscreen runs it without one")
                      .arg(mode)
                      .arg(child.exitCode()));
    }
    // Peak memory of the children reaped so far: each child is reaped before the next starts, and the
    // figure of this child is read by the caller as the growth of the maximum.
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return { ms, usage.ru_maxrss };
}

int compare()
{
    constexpr int Rounds = 7;
    std::vector<double> empty, window;
    long emptyPeak = 0, windowPeak = 0;
    for (int i = 0; i < Rounds; ++i) {
        const Run e = runChild(QStringLiteral("--empty"));
        empty.push_back(e.ms);
        emptyPeak = std::max(emptyPeak, e.peakKb);
    }
    for (int i = 0; i < Rounds; ++i) {
        const Run w = runChild(QStringLiteral("--window"));
        window.push_back(w.ms);
        windowPeak = std::max(windowPeak, w.peakKb);
    }
    const double e = median(empty), w = median(window);
    std::printf("start-up to window shown, median of %d: empty window %.1f ms, Morvello %.1f ms, ratio %.2f "
                "(target <= 1.5)\n",
        Rounds, e, w, w / e);
    std::printf("peak memory after start-up: empty window %ld KiB, Morvello at most %ld KiB\n", emptyPeak, windowPeak);
    return 0;
}

int switchFigure()
{
    QTemporaryDir dir;
    setProgramDirForTesting(dir.path());
    MessageBox::setAnswerer([](const MessageBox::Shown &) {});
    QStringList interfaces, urls;
    for (int i = 0; i < 10000; ++i)
        interfaces.append(
            QStringLiteral("http://data.zz.baidu.com/urls?site=www.s%1.com&token=T|list%2.txt").arg(i).arg(i % 10));
    for (int i = 0; i < 100000; ++i)
        urls.append(QStringLiteral("http://www.example.com/dir%1/page%2.html").arg(i % 97).arg(i));
    writeListFile(dir.filePath(QStringLiteral("接口.txt")), interfaces);
    for (int i = 0; i < 10; ++i)
        writeListFile(dir.filePath(QStringLiteral("list%1.txt").arg(i)), urls);
    TForm1 form;
    form.findChild<QTimer *>(QStringLiteral("hides"))->stop();
    std::vector<double> times;
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer timer;
        timer.start();
        form.SelectInterface(i * 1000 + 5);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (form.pushRun()->list().size() != 100000 || form.pushRun()->interfaces().currentIndex() != i * 1000 + 5)
            failBench(
                QStringLiteral("the switch to interface %1 did not load its list of 100,000 URLs").arg(i * 1000 + 5));
    }
    std::printf("one switch, 10,000 interface lines and 100,000 URLs: median %.1f ms, max %.1f ms (target < 100 ms)\n",
        median(times), *std::max_element(times.begin(), times.end()));
    return 0;
}
} // namespace

int main(int argc, char *argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode.isEmpty()) {
        QCoreApplication app(argc, argv);
        return compare();
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    setUpApplication();
    if (mode == "--empty") {
        QMainWindow window;
        window.resize(558, 849);
        return showAndQuit(window);
    }
    if (mode == "--window") {
        QTemporaryDir dir;
        setProgramDirForTesting(dir.path());
        TForm1 form;
        return showAndQuit(form);
    }
    if (mode == "--switch")
        return switchFigure();
    return 2;
}
