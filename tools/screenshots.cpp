// Saves a picture of every shown page of the window: screenshots DIR [PROGRAM_FOLDER]
#include "app/form1.h"
#include "app/messagebox.h"
#include "common/programdir.h"
#include "common/pumpwait.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTabWidget>
#include <QTimer>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(TForm1::title());
    const QStringList args = QCoreApplication::arguments();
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
    const struct {
        QWidget *page;
        const char *file;
    } pages[] = { { form.findChild<QWidget *>(QStringLiteral("TabSheet1")), "push.png" },
        { form.findChild<QWidget *>(QStringLiteral("TabSheet4")), "grab.png" },
        { form.findChild<QWidget *>(QStringLiteral("TabSheet6")), "generator.png" },
        { form.findChild<QWidget *>(QStringLiteral("TabSheet2")), "instructions.png" },
        { form.findChild<QWidget *>(QStringLiteral("TabSheet5")), "changelog.png" } };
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
