// Window captions as the desktop shows them.
#include "app/applicationsetup.h"
#include "app/apptitle.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

QT_BEGIN_NAMESPACE
// Declared as Qt's platform layer exports it: the X11 and Wayland platforms hand the window manager this text
// for a window's title.
class QPlatformWindow {
public:
    static QString formatWindowTitle(const QString &title, const QString &separator);
};
QT_END_NAMESPACE

class TestWindowCaptions final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpApplication(); }
    void caption_shownAsGiven_data();
    void caption_shownAsGiven();
};

void TestWindowCaptions::caption_shownAsGiven_data()
{
    QTest::addColumn<QString>("caption");
    QTest::newRow("message box") << QStringLiteral("接口配置提示:");
    QTest::newRow("error box") << applicationTitle();
}

void TestWindowCaptions::caption_shownAsGiven()
{
    QFETCH(QString, caption);
    QMessageBox box(QMessageBox::NoIcon, caption, QStringLiteral("text"), QMessageBox::Ok);
    const QString shown = QPlatformWindow::formatWindowTitle(box.windowTitle(), QStringLiteral(" \u2014 "));
    QCOMPARE(shown, caption);
}

QTEST_MAIN(TestWindowCaptions)
#include "tst_windowcaptions.moc"
