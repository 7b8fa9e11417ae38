// Saves a picture of every shown page of the window: screenshots DIR [PROGRAM_FOLDER] [--demo-history]
// --demo-history first records a month of pushes for three sites in the folder's history, so that the page
// "推送记录" has something to show.
#include "app/form1.h"
#include "app/messagebox.h"
#include "common/programdir.h"
#include "common/pumpwait.h"
#include "push/pushhistory.h"
#include "push/ui/historypage.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTabWidget>
#include <QTimer>

namespace {
void recordDemoHistory(PushHistory &history)
{
    const QStringList sites { QStringLiteral("www.example.com"), QStringLiteral("news.example.com"),
        QStringLiteral("shop.example-store.com.cn") };
    const QDate today = QDate::currentDate();
    for (qsizetype s = 0; s < sites.size(); ++s) {
        for (int day = 29; day >= 0; --day) {
            HistoryRecord record;
            record.site = sites.at(s);
            record.time = QDateTime(today.addDays(-day), QTime(9, 30));
            record.endpointKind = QStringLiteral("默认");
            const int accepted = int(200 + (day * 37 + s * 91) % 300);
            record.urlsSent = accepted;
            record.status = 200;
            record.success = accepted;
            record.remain = 3000 - accepted - day * 20;
            for (int i = 0; i < accepted; ++i)
                record.accepted.append(QStringLiteral("https://%1/%2/%3.html").arg(sites.at(s)).arg(day).arg(i));
            history.record(record);
        }
    }
    history.sites().waitForFinished();
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(TForm1::title());
    QStringList args = QCoreApplication::arguments();
    const bool demoHistory = args.removeAll(QStringLiteral("--demo-history")) > 0;
    if (args.size() < 2) {
        qWarning("usage: screenshots DIR [PROGRAM_FOLDER]");
        return 2;
    }
    const QDir out(args.at(1));
    if (args.size() > 2)
        setProgramDirForTesting(args.at(2));
    MessageBox::setAnswerer([](const MessageBox::Shown &) {});

    TForm1 form;
    form.findChild<QTimer *>(QStringLiteral("hides"))->stop();
    form.show();
    PumpWait(600);
    if (form.findChild<QComboBox *>(QStringLiteral("jiekou"))->count() > 0) {
        form.SelectInterface(0);
    }
    if (demoHistory)
        recordDemoHistory(*form.pushHistory());
    const struct {
        QWidget *page;
        const char *file;
    } pages[] = { { form.findChild<QWidget *>(QStringLiteral("TabSheet1")), "push.png" },
        { form.findChild<QWidget *>(QStringLiteral("TabSheet4")), "grab.png" },
        { form.findChild<QWidget *>(QStringLiteral("TabSheet6")), "generator.png" },
        { form.findChild<QWidget *>(QStringLiteral("TabSheet2")), "instructions.png" },
        { form.findChild<QWidget *>(QStringLiteral("TabSheet5")), "changelog.png" },
        { form.historyPage(), "history.png" } };
    for (const auto &p : pages) {
        form.findChild<QTabWidget *>(QStringLiteral("PageControl1"))->setCurrentWidget(p.page);
        PumpWait(150);
        if (!form.grab().save(out.filePath(QLatin1String(p.file))))
            return 1;
    }
    form.toggleBatchPage();
    PumpWait(150);
    form.grab().save(out.filePath(QStringLiteral("batch.png")));
    return 0;
}
