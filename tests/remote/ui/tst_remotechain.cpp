/*
 * Drives the window's remote chain end to end against a local HTTPS server. MakerServer holds a
 * route table that the test can rewrite at any time; publish() turns the current config map into
 * the configuration reply. init() scales the timers down, builds a fresh server and points the
 * chain at its enciphered configuration address, and cleanup() undoes all three, so a test that
 * needs other settings or routes must set them before start() creates the window. Each test then
 * waits on the log, the memo, the picture label, the files in the program folder and the request
 * paths the server recorded.
 */
#include "app/form1.h"
#include "common/clock.h"
#include "common/programdir.h"
#include "remote/stringcipher.h"
#include "remote/ui/remotechain.h"
#include "support/localserver.h"
#include "support/testsigning.h"
#include "support/ui/formfixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <map>
#include <mutex>
#include <optional>

namespace {
// Key enciphers the configuration address and is handed to the chain alongside it in the settings.
const QString Key = QStringLiteral("k7Q");
// When run, the script writes started.txt next to itself; the install test waits for that file as
// proof that the new program really started.
const QByteArray Program = "#!/bin/sh\necho started > \"$(dirname \"$0\")/started.txt\"\n";
// These are the exact log lines, leading space included, that mark the up-to-date branch and the
// updating branch; tests compare whole lines against them.
const QString UpToDate = QStringLiteral(" 当前程序版本为最新版本!");
const QString Updating = QStringLiteral(" 程序发现有新版本,正在自动更新...");

// Encodes a solid image of the given size as JPEG, so a test can check that the label's pixmap has
// the served size, e.g. 40x30.
QByteArray jpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return buffer.data();
}

// A PNG is served in place of the JPEG to show that a picture in another format ends the news
// step.
QByteArray png()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// The maker's server: the configuration, the new program, the picture and the change log, over HTTPS.
class MakerServer {
public:
    MakerServer()
    {
        // The lookup runs under the mutex that route() also takes, so routes can change while
        // requests arrive. A path with no route gets a 404 text reply. This includes /config.ini
        // until publish() is called, which the not-found test relies on.
        m_server.setHandler([this](const RecordedRequest &request) {
            std::lock_guard lock(m_mutex);
            const auto it = m_routes.find(request.path);
            return it == m_routes.end() ? ScriptedReply::text("not found", 404) : it->second;
        });
        // The default configuration reports version 26 and carries a signature over release 27 of
        // Program under the configured file name. A test that only raises the version to 27
        // therefore gets an update that verifies.
        config = { { QStringLiteral("程序文件名"), QStringLiteral("新程序") },
            { QStringLiteral("更新版本号"), QStringLiteral("26") }, { QStringLiteral("程序更新地址"), url("/program") },
            { QStringLiteral("图片地址0"), url("/picture.jpg") }, { QStringLiteral("更新日志"), url("/changelog.txt") },
            { QStringLiteral("程序签名"), QString::fromLatin1(signRelease(27, QStringLiteral("新程序"), Program)) } };
        route("/program", Program);
        route("/picture.jpg", jpeg(40, 30));
        route("/changelog.txt", QStringLiteral("v1.26 更新\r\n修正问题\r\n").toUtf8());
    }

    QString url(const char *path) const { return m_server.url(QLatin1String(path)); }
    // Each call replaces any earlier reply for the path. delayMs holds the reply back, which lets
    // a step outlast its window.
    void route(const std::string &path, const QByteArray &body, int status = 200, int delayMs = 0)
    {
        ScriptedReply reply = ScriptedReply::text(body.toStdString(), status);
        reply.delayMs = delayMs;
        std::lock_guard lock(m_mutex);
        m_routes[path] = reply;
    }
    // Serves the configuration as it now stands.
    void publish()
    {
        // Builds one [配置] section with CRLF line ends and one key=value line per map entry, in the
        // map's sorted key order. A key erased from config simply doesn't appear.
        QString text = QStringLiteral("[配置]\r\n");
        for (const auto &[key, value] : config)
            text += key + u'=' + value + QStringLiteral("\r\n");
        route("/config.ini", text.toUtf8());
    }
    RemoteSettings settings() const
    {
        // The settings carry the configuration address enciphered with Key at 128 bits, then Key
        // itself, then the test public key for checking signatures.
        return { EncipherText(url("/config.ini"), Key, KeySize::Bits128), Key, testPublicKeyBody() };
    }
    QStringList paths() const
    {
        // Returns the paths in the order the requests arrived, so tests can assert both which
        // steps ran and their sequence.
        QStringList paths;
        for (const RecordedRequest &r : m_server.requests())
            paths.append(QString::fromStdString(r.path));
        return paths;
    }
    size_t requestCount() const { return m_server.requestCount(); }

    std::map<QString, QString> config;

private:
    LocalServer m_server { LocalServer::Tls::TrustedByTests };
    mutable std::mutex m_mutex;
    std::map<std::string, ScriptedReply> m_routes;
};

// The window of a program folder that holds an (empty) interface file, so the chain's lines are the only ones.
TForm1 *start(FormFixture &fixture)
{
    // The interface file must exist before create(), because creating the window starts the chain.
    fixture.writeFile(QStringLiteral("接口.txt"), QByteArray());
    return fixture.create();
}

int count(const QStringList &lines, const QString &line)
{
    return static_cast<int>(lines.count(line));
}
} // namespace

class tst_RemoteChain : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void upToDate_showsPictureAndChangeLog_data();
    void upToDate_showsPictureAndChangeLog();
    void upToDate_deletesReplacedProgram_data();
    void upToDate_deletesReplacedProgram();
    void newerVersion_installsStartsAndCloses_data();
    void newerVersion_installsStartsAndCloses();
    void newerVersion_chosenFolder_leftToPackageManager();
    void newerVersion_refused_keepsRunning_data();
    void newerVersion_refused_keepsRunning();
    void versionNoNumber_endsSilently_data();
    void versionNoNumber_endsSilently();
    void news_pictureNotJpegOrEmpty_data();
    void news_pictureNotJpegOrEmpty();
    void unreachable_minusOneLinesTidiedAndRetried();
    void notFound_statusLinesStayAndRetry();
    void noAddressBuilt_contactsNothing();
    void windowGone_resultsDropped();

private:
    // The server is held in an optional so that init() can build a fresh one per test and
    // cleanup() can destroy it along with its routes and its request record.
    std::optional<MakerServer> m_maker;
};

void tst_RemoteChain::initTestCase()
{
    LocalServer::trustTestAuthority();
}

void tst_RemoteChain::init()
{
    // A scale of 0.02 makes the chain's timers run fifty times faster, so its retries and delays
    // fit in the tests' timeouts. cleanup() restores 1.
    Clock::setTimerScale(0.02);
    m_maker.emplace();
    // Every window created in the test reads these settings unless the test replaces them first,
    // as the unreachable and no-address tests do.
    RemoteChain::setSettingsForTesting(m_maker->settings());
}

void tst_RemoteChain::cleanup()
{
    RemoteChain::setSettingsForTesting(std::nullopt);
    Clock::setTimerScale(1);
    m_maker.reset();
}

void tst_RemoteChain::upToDate_showsPictureAndChangeLog_data()
{
    QTest::addColumn<QByteArray>("mark");
    // Both rows expect the same memo text. So a leading UTF-8 mark must be dropped, CRLF must
    // become \n, and the blank line must survive.
    QTest::newRow("change log with utf-8 mark") << QByteArray("\xEF\xBB\xBF");
    QTest::newRow("change log without mark") << QByteArray();
}

void tst_RemoteChain::upToDate_showsPictureAndChangeLog()
{
    QFETCH(QByteArray, mark);
    m_maker->route("/changelog.txt", mark + QStringLiteral("v1.26 更新\r\n\r\n修正问题").toUtf8());
    m_maker->publish();
    FormFixture fixture;
    TForm1 *form = start(fixture);
    // The old memo text shows that the change log replaces the memo rather than being appended to
    // it.
    control<QPlainTextEdit>(form, "Memo2")->setPlainText(QStringLiteral("旧日志"));

    QTRY_COMPARE_WITH_TIMEOUT(
        control<QPlainTextEdit>(form, "Memo2")->toPlainText(), QStringLiteral("v1.26 更新\n\n修正问题"), 10000);
    QCOMPARE(fixture.lastLog(), UpToDate);
    QCOMPARE(control<QLabel>(form, "Image1")->pixmap().size(), QSize(40, 30));
    QCOMPARE(control<QLabel>(form, "Image1")->alignment(), Qt::AlignLeft | Qt::AlignTop);
    // When the program is up to date, news follows the configuration in this order and /program is
    // never requested.
    QCOMPARE(m_maker->paths(),
        QStringList(
            { QStringLiteral("/config.ini"), QStringLiteral("/picture.jpg"), QStringLiteral("/changelog.txt") }));
    // Waiting for the chain to finish means the folder and the timers are checked in their final
    // state.
    QTRY_VERIFY(!form->remoteChain()->busy());
    // The transfer files are gone (the push history keeps its own files beside the interface file).
    QStringList files = QDir(fixture.dir()).entryList(QDir::Files);
    files.removeIf([](const QString &name) { return name.startsWith(QStringLiteral("推送记录")); });
    QCOMPARE(files, QStringList(QStringLiteral("接口.txt")));
    // No timer of the chain is left running.
    QVERIFY(!control<QTimer>(form, "timer_config")->isActive() && !control<QTimer>(form, "timer_update")->isActive()
        && !control<QTimer>(form, "down")->isActive());
    // config().version keeps the raw version text from the configuration.
    QCOMPARE(form->remoteChain()->config().version, QStringLiteral("26"));
}

void tst_RemoteChain::upToDate_deletesReplacedProgram_data()
{
    QTest::addColumn<bool>("record");
    QTest::newRow("no cleanup record") << false;
    QTest::newRow("record names the old program") << true;
}

void tst_RemoteChain::upToDate_deletesReplacedProgram()
{
    QFETCH(bool, record);
    m_maker->publish();
    FormFixture fixture;
    fixture.writeFile(QStringLiteral("旧程序"), "old");
    fixture.writeFile(QStringLiteral("其他.txt"), "keep");
    // The record names the file to delete on an up-to-date start. Unrelated files stay, and the
    // record itself is gone afterwards in both rows.
    if (record)
        fixture.writeFile(QStringLiteral("垃圾.ini"),
            (QStringLiteral("[配置]\r\n垃圾路径=") + fixture.path(QStringLiteral("旧程序"))).toUtf8());
    TForm1 *form = start(fixture);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.logMessages().contains(UpToDate), 10000);
    QCOMPARE(QFile::exists(fixture.path(QStringLiteral("旧程序"))), !record);
    QVERIFY(!QFile::exists(fixture.path(QStringLiteral("垃圾.ini"))));
    QVERIFY(QFile::exists(fixture.path(QStringLiteral("其他.txt"))));
    QTRY_VERIFY_WITH_TIMEOUT(!control<QPlainTextEdit>(form, "Memo2")->toPlainText().isEmpty(), 10000);
}

void tst_RemoteChain::newerVersion_installsStartsAndCloses_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("27") << QStringLiteral("27");
    // The $1B row shows that the hex form is read as 27 in the whole chain too, not only in
    // compareVersion.
    QTest::newRow("$1B is 27") << QStringLiteral("$1B");
}

void tst_RemoteChain::newerVersion_installsStartsAndCloses()
{
    QFETCH(QString, version);
    m_maker->config[QStringLiteral("更新版本号")] = version;
    m_maker->publish();
    FormFixture fixture;
    TForm1 *form = start(fixture);
    QSignalSpy closed(form, &TForm1::closed);

    // The new program ran: it leaves its mark in its folder.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(fixture.path(QStringLiteral("started.txt"))), 10000);
    QCOMPARE(fixture.lastLog(), Updating);
    const QString program = fixture.path(QStringLiteral("新程序"));
    // The new program is saved under the configured file name with exactly the served bytes and
    // the owner-execute bit. The record now names the running program's path, so the new copy can
    // remove the old one on its first up-to-date start.
    QCOMPARE(fixture.readFile(QStringLiteral("新程序")), Program);
    QVERIFY(QFile::permissions(program) & QFile::ExeOwner);
    QCOMPARE(fixture.readFile(QStringLiteral("垃圾.ini")),
        (QStringLiteral("[配置]\r\n垃圾路径=") + ProgramPath() + QStringLiteral("\r\n")).toUtf8());
    // The window closes half a second later, which ends the program.
    QVERIFY(closed.wait(3000));
    // Once an update starts, no news is loaded: only the configuration and the program are
    // requested.
    QCOMPARE(m_maker->paths(), QStringList({ QStringLiteral("/config.ini"), QStringLiteral("/program") }));
}

void tst_RemoteChain::newerVersion_chosenFolder_leftToPackageManager()
{
    m_maker->config[QStringLiteral("更新版本号")] = QStringLiteral("27");
    m_maker->publish();
    FormFixture fixture;
    // A program folder chosen on the command line is not the executable's own: the package manager updates.
    setProgramDir(fixture.dir());
    // A chosen program folder turns self-update off. The chain logs the package-manager line once,
    // skips the download and goes on to the news, as the paths below show.
    QVERIFY(!selfUpdateAllowed());
    TForm1 *form = start(fixture);

    QTRY_VERIFY_WITH_TIMEOUT(!control<QPlainTextEdit>(form, "Memo2")->toPlainText().isEmpty(), 10000);
    QTRY_VERIFY(!form->remoteChain()->busy());
    const QStringList lines = fixture.logMessages();
    QCOMPARE(count(lines, QStringLiteral(" 程序由软件包管理器更新,已停用自动更新!")), 1);
    QCOMPARE(count(lines, Updating), 0);
    QCOMPARE(m_maker->paths(),
        QStringList(
            { QStringLiteral("/config.ini"), QStringLiteral("/picture.jpg"), QStringLiteral("/changelog.txt") }));
    QVERIFY(!QFile::exists(fixture.path(QStringLiteral("新程序"))));
    QVERIFY(!QFile::exists(fixture.path(QStringLiteral("垃圾.ini"))));

    // The executable's own folder chosen by name is the program's own folder again.
    setProgramDir(QCoreApplication::applicationDirPath());
    // With the executable's own folder chosen again, whether self-update is allowed depends only
    // on whether that folder is writable.
    QCOMPARE(selfUpdateAllowed(), QFileInfo(QCoreApplication::applicationDirPath()).isWritable());
}

void tst_RemoteChain::newerVersion_refused_keepsRunning_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<int>("programStatus");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("programWritten");
    // Each row breaks one step of the update. message is the expected last log line.
    // programWritten is true only in the row whose program passes verification, is saved and then
    // fails to start.
    const QString name = QStringLiteral("新程序");
    const QString good = QString::fromLatin1(signRelease(27, name, Program));
    QTest::newRow("bad signature") << QStringLiteral("新程序") << Program
                                   << QString::fromLatin1(
                                          signRelease(27, name, Program, QStringLiteral("update/other_ed25519.key")))
                                   << 200 << QStringLiteral(" 新版本程序签名校验失败,已停止更新!") << false;
    // An empty signature gets its own message, distinct from the one for a signature that fails to
    // verify.
    QTest::newRow("missing signature") << QStringLiteral("新程序") << Program << QString() << 200
                                       << QStringLiteral(" 新版本程序没有签名,已停止更新!") << false;
    QTest::newRow("file name with a slash") << QStringLiteral("bin/新程序") << Program << good << 200
                                            << QStringLiteral(" 新版本的程序文件名无效,已停止更新!") << false;
    // A failed download adds no line of its own, so the last log line stays Updating.
    QTest::newRow("download failed") << QStringLiteral("新程序") << Program << good << 404 << Updating << false;
    // Sixty-four copies of one byte, correctly signed, pass verification but are not a program
    // that can be started.
    const QByteArray notAProgram(64, '\x7f');
    QTest::newRow("verified but cannot start")
        << QStringLiteral("新程序") << notAProgram << QString::fromLatin1(signRelease(27, name, notAProgram)) << 200
        << QStringLiteral(" 新版本程序无法启动,继续使用当前版本!") << true;
}

void tst_RemoteChain::newerVersion_refused_keepsRunning()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, program);
    QFETCH(QString, signature);
    QFETCH(int, programStatus);
    QFETCH(QString, message);
    QFETCH(bool, programWritten);
    m_maker->config[QStringLiteral("更新版本号")] = QStringLiteral("27");
    m_maker->config[QStringLiteral("程序文件名")] = fileName;
    m_maker->config[QStringLiteral("程序签名")] = signature;
    m_maker->route("/program", program, programStatus);
    m_maker->publish();
    FormFixture fixture;
    TForm1 *form = start(fixture);
    QSignalSpy closed(form, &TForm1::closed);

    // Every row first logs Updating, because each refusal happens after the version has been
    // judged newer.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.logMessages().contains(Updating), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!form->remoteChain()->busy(), 10000);
    QCOMPARE(fixture.lastLog(), message);
    // Longer than the delayed close: the running program stays, and no news is loaded.
    QTest::qWait(800);
    QCOMPARE(closed.count(), 0);
    // Neither the close timer nor the download timer is left armed, so the refused update can't
    // end the program later.
    QVERIFY(!control<QTimer>(form, "closes")->isActive() && !control<QTimer>(form, "down")->isActive());
    QVERIFY(!QFile::exists(fixture.path(QStringLiteral("垃圾.ini"))));
    QCOMPARE(QFile::exists(fixture.path(QStringLiteral("新程序"))), programWritten);
    QVERIFY(!QFile::exists(fixture.path(QStringLiteral("started.txt"))));
    // A refused update doesn't fall back to loading the news, so the picture is never requested.
    QVERIFY(!m_maker->paths().contains(QStringLiteral("/picture.jpg")));
}

void tst_RemoteChain::versionNoNumber_endsSilently_data()
{
    // The optional lets one row remove the version key entirely and another give it text that is
    // not a number.
    QTest::addColumn<std::optional<QString>>("version");
    QTest::newRow("missing") << std::optional<QString>();
    QTest::newRow("not a number") << std::optional<QString>(QStringLiteral("v27"));
}

void tst_RemoteChain::versionNoNumber_endsSilently()
{
    QFETCH(std::optional<QString>, version);
    if (version)
        m_maker->config[QStringLiteral("更新版本号")] = *version;
    else
        m_maker->config.erase(QStringLiteral("更新版本号"));
    m_maker->publish();
    FormFixture fixture;
    // A record with an empty path is written first; it still exists at the end, because this case
    // ends before any cleanup of the record.
    fixture.writeFile(QStringLiteral("垃圾.ini"), "[配置]\r\n垃圾路径=\r\n");
    TForm1 *form = start(fixture);
    // Only the configuration is fetched. No log line is written, and after the extra wait there is
    // still no retry and no timer running.
    QTRY_VERIFY_WITH_TIMEOUT(m_maker->requestCount() == 1, 10000);
    QTest::qWait(400);
    QVERIFY(!form->remoteChain()->busy());
    QCOMPARE(fixture.logLines(), QStringList());
    QCOMPARE(m_maker->requestCount(), size_t(1));
    QVERIFY(QFile::exists(fixture.path(QStringLiteral("垃圾.ini"))));
    QVERIFY(!control<QTimer>(form, "down")->isActive() && !control<QTimer>(form, "timer_config")->isActive());
}

void tst_RemoteChain::news_pictureNotJpegOrEmpty_data()
{
    QTest::addColumn<bool>("emptyAddress");
    QTest::newRow("picture is a png, no jpeg: news end") << false;
    QTest::newRow("no picture address: empty picture, log loaded") << true;
}

void tst_RemoteChain::news_pictureNotJpegOrEmpty()
{
    QFETCH(bool, emptyAddress);
    if (emptyAddress)
        m_maker->config[QStringLiteral("图片地址0")] = QString();
    else
        m_maker->route("/picture.jpg", png());
    m_maker->publish();
    FormFixture fixture;
    TForm1 *form = start(fixture);
    // A 5x5 picture and old memo text are set beforehand, so the PNG row can show that both are
    // left untouched.
    QPixmap previous(5, 5);
    previous.fill(Qt::blue);
    control<QLabel>(form, "Image1")->setPixmap(previous);
    control<QPlainTextEdit>(form, "Memo2")->setPlainText(QStringLiteral("旧日志"));

    QTRY_VERIFY_WITH_TIMEOUT(fixture.logMessages().contains(UpToDate), 10000);
    // With an empty address the picture is never requested, so the condition is satisfied at once.
    QTRY_VERIFY_WITH_TIMEOUT(m_maker->paths().contains(QStringLiteral("/picture.jpg")) || emptyAddress, 10000);
    if (emptyAddress)
        QTRY_COMPARE_WITH_TIMEOUT(
            control<QPlainTextEdit>(form, "Memo2")->toPlainText(), QStringLiteral("v1.26 更新\n修正问题"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!form->remoteChain()->busy(), 10000);
    // An empty address clears the label to a null pixmap and the change log still loads. A PNG
    // leaves the old picture and the old memo in place, and the change log is never fetched.
    QCOMPARE(control<QLabel>(form, "Image1")->pixmap().isNull(), emptyAddress);
    if (!emptyAddress) {
        QCOMPARE(control<QLabel>(form, "Image1")->pixmap().size(), QSize(5, 5));
        QCOMPARE(control<QPlainTextEdit>(form, "Memo2")->toPlainText(), QStringLiteral("旧日志"));
        QVERIFY(!m_maker->paths().contains(QStringLiteral("/changelog.txt")));
    }
}

void tst_RemoteChain::unreachable_minusOneLinesTidiedAndRetried()
{
    // Attempts 2 s apart, so the one-second tidy-up can be seen between them.
    Clock::setTimerScale(0.4);
    int port = 0;
    {
        // The server is destroyed as soon as its port is read, so nothing listens there and each
        // attempt fails to connect.
        LocalServer gone(LocalServer::Tls::TrustedByTests);
        port = gone.port();
    }
    const QString address = QStringLiteral("https://127.0.0.1:%1/config.ini").arg(port);
    RemoteChain::setSettingsForTesting(RemoteSettings { EncipherText(address, Key, KeySize::Bits128), Key, {} });
    FormFixture fixture;
    TForm1 *form = start(fixture);
    // The -1 line appears, is tidied away, and then appears again when the retry runs.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.logLines(), QStringList(QStringLiteral("-1")), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.logLines(), QStringList(), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.logLines(), QStringList(QStringLiteral("-1")), 5000);
    QCOMPARE(control<QTimer>(form, "timer_config")->interval(), Clock::scaled(5000));
}

void tst_RemoteChain::notFound_statusLinesStayAndRetry()
{
    FormFixture fixture;
    TForm1 *form = start(fixture);
    // The configuration is never published, so every attempt gets a 404 and adds a 404 line.
    QTRY_VERIFY_WITH_TIMEOUT(m_maker->requestCount() >= 3, 10000);
    QTRY_VERIFY(count(fixture.logLines(), QStringLiteral("404")) >= 3);
    const int lines = count(fixture.logLines(), QStringLiteral("404"));
    // Stopping the retry timer ends new attempts. The wait then outlasts the tidy-up, to show that
    // 404 lines are kept and nothing else is logged.
    control<QTimer>(form, "timer_config")->stop();
    QTRY_VERIFY(!form->remoteChain()->busy());
    // The tidy-up leaves them.
    QTest::qWait(1200);
    QVERIFY(count(fixture.logLines(), QStringLiteral("404")) >= lines);
    QCOMPARE(fixture.logLines().size(), count(fixture.logLines(), QStringLiteral("404")));
}

void tst_RemoteChain::noAddressBuilt_contactsNothing()
{
    // Empty settings hold no address, so no request is made, no line is logged and the retry timer
    // never starts.
    RemoteChain::setSettingsForTesting(RemoteSettings {});
    m_maker->publish();
    FormFixture fixture;
    TForm1 *form = start(fixture);
    QTest::qWait(300);
    QCOMPARE(m_maker->requestCount(), size_t(0));
    QCOMPARE(fixture.logLines(), QStringList());
    QVERIFY(!control<QTimer>(form, "timer_config")->isActive() && !form->remoteChain()->busy());
}

void tst_RemoteChain::windowGone_resultsDropped()
{
    // The 300 ms delay makes the reply arrive after the fixture's scope has destroyed the window.
    m_maker->route("/config.ini", "missing", 404, 300);
    {
        FormFixture fixture;
        start(fixture);
        QTRY_VERIFY_WITH_TIMEOUT(m_maker->requestCount() == 1, 10000);
    }
    // The step ends after the window: its status line has nowhere to go.
    QTest::qWait(600);
    // Still one request: once the window is gone there is no retry.
    QCOMPARE(m_maker->requestCount(), size_t(1));
}

QTEST_MAIN(tst_RemoteChain)
#include "tst_remotechain.moc"
