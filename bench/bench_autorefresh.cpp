// The auto-mode refresh of one 3-field line with a count of 100,000, through the window's handler: 100,001 URLs
// generated and the list file written. It runs on the GUI thread; target: under 150 ms.
#include "app/form1.h"
#include "app/messagebox.h"
#include "common/listfile.h"
#include "common/programdir.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {
bool g_failed = false; // a run wrote the wrong list: no figure of this benchmark stands

void BM_AutoRefresh_GenerateLine100k(benchmark::State &state)
{
    QTemporaryDir dir;
    setProgramDirForTesting(dir.path());
    MessageBox::setAnswerer([](const MessageBox::Shown &box) {
        if (box.error)
            qFatal("%s", qPrintable(box.text));
    });
    writeListFile(dir.filePath(QStringLiteral("接口.txt")),
        { QStringLiteral("http://api.example.com/urls?site=www.example.com&token=x|list.txt|"
                         "http://{随机字符5}.example.com/{随机字符3}/{随机字符8}.html") });
    {
        TForm1 form;
        form.findChild<QLineEdit *>(QStringLiteral("Edit5"))->setText(QStringLiteral("100000"));
        form.findChild<QCheckBox *>(QStringLiteral("rad1"))->setChecked(true);
        for (auto _ : state)
            form.shengcheng();
    }
    // The refresh writes the rule's 100,000 URLs and one more, as the window's generator counts.
    if (readListFile(dir.filePath(QStringLiteral("list.txt"))).size() != 100001) {
        g_failed = true;
        state.SkipWithError("the refresh did not write the list's 100,001 URLs");
    }
    state.counters["file_bytes"] = double(QFileInfo(dir.filePath(QStringLiteral("list.txt"))).size());
    MessageBox::setAnswerer({});
    setProgramDirForTesting(QString());
}
} // namespace

BENCHMARK(BM_AutoRefresh_GenerateLine100k)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_failed) {
        std::fputs("bench_autorefresh: a run failed; its figures are not valid\n", stderr);
        return 1;
    }
    return 0;
}
