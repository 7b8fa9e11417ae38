#include "app/form1.h"
#include "lists/ui/generatorruns.h"
#include "support/ui/formfixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QThread>

namespace {
constexpr int GenerationTimeout = 120000; // sanitizer builds are slow with 100,001 URLs

void setFields(TForm1 *form, const QString &rule, const QString &length, const QString &count)
{
    control<QLineEdit>(form, "Edit2")->setText(rule);
    control<QLineEdit>(form, "Edit11")->setText(length);
    control<QLineEdit>(form, "Edit5")->setText(count);
}

// Worker threads of the generator page still alive in this process (Linux names each thread after its QThread).
int generatorThreads()
{
    int count = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "listGenerator")
            ++count;
    }
    return count;
}

// Waits until every generation started so far has ended and delivered its text, if it had one.
bool waitForGenerations(TForm1 *form)
{
    return QTest::qWaitFor(
        [form]() { return form->generatorRuns() && form->generatorRuns()->running() == 0; }, GenerationTimeout);
}
} // namespace

class TestGeneratorPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void click_defaultFields_replacesMemoWith100001Urls();
    void click_countMinusOne_emptiesMemo();
    void click_rejectedField_keepsMemoSilently_data();
    void click_rejectedField_keepsMemoSilently();
    void click_whileGenerationRuns_startsAnother_lastFinishedShown();
    void close_whileGenerationRuns_abandonsIt();
    void runs_destroyedBeforeHandOver_dropTheirTexts();
};

void TestGeneratorPage::click_defaultFields_replacesMemoWith100001Urls()
{
    FormFixture fixture;
    TForm1 *form = fixture.create(true);
    control<QTabWidget>(form, "PageControl1")->setCurrentWidget(control<QWidget>(form, "TabSheet6"));
    control<QPlainTextEdit>(form, "Memo3")->setPlainText(QStringLiteral("old text"));

    QTest::mouseClick(control<QPushButton>(form, "Button15"), Qt::LeftButton);
    // The click returns before the list exists: the memo changes only when the worker hands its text over.
    QCOMPARE(control<QPlainTextEdit>(form, "Memo3")->toPlainText(), QStringLiteral("old text"));
    QVERIFY(control<QPushButton>(form, "Button15")->isEnabled());

    QVERIFY(waitForGenerations(form));
    const QTextDocument *document = control<QPlainTextEdit>(form, "Memo3")->document();
    // 100,001 lines, each ended by a line break, so an empty block follows the last one.
    QCOMPARE(document->blockCount(), 100002);
    QVERIFY(document->lastBlock().text().isEmpty());
    for (int i : { 0, 1, 99999, 100000 }) {
        const QRegularExpression shape(
            QStringLiteral("^http://[a-z0-9]{5}%1\\.example\\.com/%1[a-z0-9]{5}/[a-z0-9]{5}\\.html$").arg(i));
        const QString line = document->findBlockByNumber(i).text();
        QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
    }
    // The memo keeps its own font for the new text.
    QCOMPARE(document->defaultFont(), control<QPlainTextEdit>(form, "Memo3")->font());
    QVERIFY(fixture.boxes.isEmpty());
}

void TestGeneratorPage::click_countMinusOne_emptiesMemo()
{
    FormFixture fixture;
    TForm1 *form = fixture.create();
    control<QPlainTextEdit>(form, "Memo3")->setPlainText(QStringLiteral("old text"));
    // The length is not read for a negative count, so a bad one does not matter.
    setFields(form, QStringLiteral("a{泛随机}"), QStringLiteral("bad"), QStringLiteral("-1"));
    control<QPushButton>(form, "Button15")->click();
    QVERIFY(waitForGenerations(form));
    QCOMPARE(control<QPlainTextEdit>(form, "Memo3")->toPlainText(), QString());
    QVERIFY(fixture.boxes.isEmpty());
}

void TestGeneratorPage::click_rejectedField_keepsMemoSilently_data()
{
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("count");
    QTest::newRow("count letters") << QStringLiteral("5") << QStringLiteral("ten");
    QTest::newRow("count empty") << QStringLiteral("5") << QString();
    QTest::newRow("length letters") << QStringLiteral("five") << QStringLiteral("10");
}

void TestGeneratorPage::click_rejectedField_keepsMemoSilently()
{
    QFETCH(QString, length);
    QFETCH(QString, count);
    FormFixture fixture;
    TForm1 *form = fixture.create();
    control<QPlainTextEdit>(form, "Memo3")->setPlainText(QStringLiteral("old text"));
    setFields(form, QStringLiteral("a{泛顺序}"), length, count);
    control<QPushButton>(form, "Button15")->click();
    QVERIFY(waitForGenerations(form));
    QCOMPARE(control<QPlainTextEdit>(form, "Memo3")->toPlainText(), QStringLiteral("old text"));
    QVERIFY(fixture.boxes.isEmpty());
}

void TestGeneratorPage::click_whileGenerationRuns_startsAnother_lastFinishedShown()
{
    FormFixture fixture;
    TForm1 *form = fixture.create();
    QStringList shown; // first line of Memo3 after each replacement
    connect(control<QPlainTextEdit>(form, "Memo3"), &QPlainTextEdit::textChanged, this, [&shown, form]() {
        const QString first = control<QPlainTextEdit>(form, "Memo3")->document()->firstBlock().text();
        if (shown.isEmpty() || shown.last() != first)
            shown.append(first);
    });

    setFields(form, QStringLiteral("big{泛顺序}"), QStringLiteral("5"), QStringLiteral("200000"));
    control<QPushButton>(form, "Button15")->click();
    // The fields are taken at the click: editing them now only affects the next click.
    setFields(form, QStringLiteral("small{泛顺序}"), QStringLiteral("5"), QStringLiteral("2"));
    control<QPushButton>(form, "Button15")->click();
    QCOMPARE(form->generatorRuns()->running(), 2);

    QVERIFY(waitForGenerations(form));
    QStringList both = shown;
    both.sort();
    QCOMPARE(both, (QStringList { QStringLiteral("big0"), QStringLiteral("small0") }));
    // The generation that finished last is what the memo shows.
    QCOMPARE(control<QPlainTextEdit>(form, "Memo3")->document()->firstBlock().text(), shown.last());
    QCOMPARE(control<QPlainTextEdit>(form, "Memo3")->document()->blockCount(),
        shown.last() == QLatin1String("big0") ? 200002 : 4);
    QVERIFY(fixture.boxes.isEmpty());
}

void TestGeneratorPage::close_whileGenerationRuns_abandonsIt()
{
    auto fixture = std::make_unique<FormFixture>();
    TForm1 *form = fixture->create(true);
    setFields(form, QStringLiteral("{泛随机}{目录随机}{文件随机}"), QStringLiteral("20"), QStringLiteral("1000000"));
    control<QPushButton>(form, "Button15")->click();
    QCOMPARE(form->generatorRuns()->running(), 1);
    // The worker names its thread as it starts. Look for it without running the event loop, so the generation
    // cannot be handed over meanwhile; a million URLs of 60 random characters keep it busy far longer.
    QDeadlineTimer deadline(10000);
    while (generatorThreads() == 0 && !deadline.hasExpired())
        QThread::msleep(1);
    QCOMPARE(generatorThreads(), 1);
    form->close();
    // The window goes with the program: the worker is stopped and joined rather than left running (the
    // sanitizer build also reports any leak or use after free here).
    fixture.reset();
    // Joined threads leave the process list a moment after the join returns.
    QTRY_COMPARE_WITH_TIMEOUT(generatorThreads(), 0, 1000);
    QTest::qWait(20);
}

void TestGeneratorPage::runs_destroyedBeforeHandOver_dropTheirTexts()
{
    QPlainTextEdit memo;
    memo.setPlainText(QStringLiteral("old text"));
    auto runs = std::make_unique<GeneratorRuns>(&memo);
    runs->start({ QStringLiteral("x{泛顺序}"), QStringLiteral("5"), QStringLiteral("0") });
    runs->start({ QStringLiteral("{泛随机}"), QStringLiteral("50"), QStringLiteral("1000000") });
    // Without the event loop nothing is handed over: the small text waits for the GUI thread, the large one is
    // still being made.
    QThread::msleep(100);
    runs.reset();
    QTRY_COMPARE_WITH_TIMEOUT(generatorThreads(), 0, 1000);
    QTest::qWait(50);
    QCOMPARE(memo.toPlainText(), QStringLiteral("old text"));
}

QTEST_MAIN(TestGeneratorPage)
#include "tst_generatorpage.moc"
