// The browser-emulation registry file written by the grab page's button.
#include "app/form1.h"
#include "common/programdir.h"
#include "support/ui/browsertest.h"
#include "support/ui/formfixture.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QPushButton>
#include <QUrl>

// Stands in for the desktop's handler of files.
class OpenRecorder final : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class TestRegistryFile final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void button_writesFileShowsMessageThenOpensIt()
    {
        OpenRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        FormFixture fixture;
        TForm1 *form = fixture.create();
        fixture.writeFile(QStringLiteral("注册表.reg"), "something else, longer than the file itself ...............");
        const QByteArray name = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
        QCOMPARE(name, QByteArray("tst_registryfile"));
        const QByteArray expected = "Windows Registry Editor Version 5.00\r\n"
                                    "\r\n"
                                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Internet Explorer\\MAIN\\"
                                    "FeatureControl\\FEATURE_BROWSER_EMULATION]\r\n"
                                    "\""
            + name
            + "\"=dword:00002AF8\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet Explorer\\MAIN\\"
              "FeatureControl\\FEATURE_BROWSER_EMULATION]\r\n"
              "\""
            + name + "\"=dword:00002AF8\r\n";
        // The message's punctuation as bytes: ASCII comma, U+3002, U+FF0C, U+FF01, ASCII "!", " !".
        const QByteArray message
            = "\xe8\xaf\xb7\xe7\xa1\xae\xe4\xbf\x9d\xe6\x9c\xac\xe6\x9c\xba"
              "ie"
              "\xe5\xb7\xb2\xe5\x8d\x87\xe7\xba\xa7\xe5\x88\xb0"
              "ie11,"
              "\xe5\xa6\x82\xe6\x9e\x9c\xe4\xb8\x8d\xe6\x98\xaf"
              "IE11"
              "\xe8\xaf\xb7\xe5\x8d\x87\xe7\xba\xa7"
              "IE11\xe3\x80\x82\r\n"
              "\xe5\xa6\x82\xe6\x9e\x9c\xe8\xa2\xab\xe6\x9d\x80\xe8\xbd\xaf\xe6\x8b\xa6\xe6\x88\xaa"
              "\xef\xbc\x8c\xe8\xaf\xb7\xe6\x9a\x82\xe6\x97\xb6\xe9\x80\x80\xe5\x87\xba\xe6\x9d\x80"
              "\xe8\xbd\xaf\xe5\x86\x8d\xe8\xaf\x95\xef\xbc\x81\r\n"
              "\xe8\xae\xbe\xe7\xbd\xae"
              "IE11"
              "\xe5\x90\x8e\xef\xbc\x8c\xe5\x86\x85\xe7\xbd\xae"
              "\xe6\xb5\x8f\xe8\xa7\x88\xe5\x99\xa8\xe6\x95\x88\xe7\x8e\x87\xe5\x92\x8c\xe6\x80\xa7"
              "\xe8\x83\xbd\xe4\xbc\x9a\xe6\x9c\x89\xe6\x98\x8e\xe6\x98\xbe\xe6\x8f\x90\xe5\x8d\x87!\r\n"
              "\r\n"
              "\xe5\x8f\xaf\xe8\x83\xbd\xe4\xbc\x9a\xe5\xbc\xb9\xe5\x87\xba\xe5\xaf\xb9\xe8\xaf\x9d"
              "\xe6\xa1\x86\xef\xbc\x8c\xe8\xaf\xb7\xe4\xb8\x80\xe5\xbe\x8b\xe7\x82\xb9\xe6\x98\xaf"
              "\xef\xbc\x81\r\n"
              "\xe6\xaf\x8f\xe6\xac\xa1\xe7\xa8\x8b\xe5\xba\x8f\xe5\x8d\x87\xe7\xba\xa7\xe5\x90\x8e"
              "\xef\xbc\x8c\xe9\x83\xbd\xe9\x9c\x80\xe8\xa6\x81\xe8\xae\xbe\xe7\xbd\xae\xe4\xb8\x8b"
              "IE11 !";

        for (int click = 1; click <= 2; ++click) {
            // The file is there when the message shows, and opened only after it closed.
            bool writtenBeforeMessage = false;
            int openedBeforeMessageClosed = -1;
            MessageBox::setAnswerer([&](const MessageBox::Shown &box) {
                fixture.boxes.append(box);
                writtenBeforeMessage = fixture.readFile(QStringLiteral("注册表.reg")) == expected;
                openedBeforeMessageClosed = int(recorder.opened.size());
            });
            control<QPushButton>(form, "Button10")->click();
            QCOMPARE(fixture.readFile(QStringLiteral("注册表.reg")), expected);
            QCOMPARE(fixture.boxes.size(), click);
            QCOMPARE(fixture.boxes.last().caption, QStringLiteral("注册表文件提示:"));
            QCOMPARE(fixture.boxes.last().text.toUtf8(), message);
            QVERIFY(!fixture.boxes.last().error);
            QVERIFY(writtenBeforeMessage);
            QCOMPARE(openedBeforeMessageClosed, click - 1);
            QCOMPARE(recorder.opened.size(), click);
            QCOMPARE(recorder.opened.last(), QUrl::fromLocalFile(fixture.path(QStringLiteral("注册表.reg"))));
        }
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    void folderNotWritable_reportsError_opensNothing()
    {
        OpenRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        FormFixture fixture;
        TForm1 *form = fixture.create();
        setProgramDirForTesting(fixture.path(QStringLiteral("missing")));
        control<QPushButton>(form, "Button10")->click();
        QCOMPARE(fixture.boxes.size(), 1);
        QVERIFY(fixture.boxes.at(0).error);
        QVERIFY(recorder.opened.isEmpty());
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }
};

MORVELLO_BROWSER_TEST_MAIN(TestRegistryFile)
#include "tst_registryfile.moc"
