// The shared history's connection on a real PostgreSQL server: verified TLS with a test certificate authority,
// client certificates, the password from libpq's own places, and a password that no message, log line or process
// listing shows.
#include "common/apperror.h"
#include "push/historydatabase.h"
#include "push/historylocation.h"
#include "push/pushhistory.h"
#include "support/localpostgres.h"
#include "support/localserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <mutex>

namespace {
// A password with every character a URL gives a meaning to.
const QString Password = QStringLiteral("x/y@z:w/q");
const QString EncodedPassword = QString::fromLatin1(QUrl::toPercentEncoding(Password));
const QStringList Secrets { Password, EncodedPassword, QStringLiteral("y@z"), QStringLiteral("z:w"),
    QStringLiteral("x%2Fy") };

QString tlsFile(const QString &name)
{
    return QStringLiteral(MORVELLO_TEST_DATA_DIR "/tls/") + name;
}

bool showsPassword(const QString &text, const QStringList &secrets = Secrets)
{
    for (const QString &secret : secrets) {
        if (text.contains(secret))
            return true;
    }
    return false;
}

// Every message the program logs while a test looks.
class LogCapture {
public:
    LogCapture() { m_previous = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    static QStringList lines()
    {
        const std::lock_guard lock(s_lock);
        return s_lines;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        const std::lock_guard lock(s_lock);
        s_lines.append(message);
    }

    QtMessageHandler m_previous = nullptr;
    static inline std::mutex s_lock;
    static inline QStringList s_lines;
};

// One value a query on the history's own connection answers.
QString answer(const QString &connection, const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!query.exec(sql) || !query.next())
        return QStringLiteral("(no answer)");
    return query.value(0).toString();
}

HistoryRecord acceptedRecord(const QString &site)
{
    HistoryRecord record;
    record.site = site;
    record.time = QDateTime::currentDateTime();
    record.interfaceName = QStringLiteral("http://data.zz.baidu.com/urls?site=") + site;
    record.endpointKind = QStringLiteral("urls");
    record.urlsSent = 1;
    record.status = 200;
    record.success = 1;
    record.accepted = { QStringLiteral("http://") + site + QStringLiteral("/a.html") };
    return record;
}

bool runOpenssl(const QStringList &arguments, QString *output)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    const bool ok = openssl.waitForFinished(60000) && openssl.exitCode() == 0;
    *output += QString::fromLocal8Bit(openssl.readAll());
    return ok;
}
} // namespace

class TestHistoryPostgresTls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void verifyFull_connectsOverTls_data();
    void verifyFull_connectsOverTls();
    void refused_neitherMessageNorLogShowsPassword_data();
    void refused_neitherMessageNorLogShowsPassword();
    void passwordFromLibpqPlaces_data();
    void passwordFromLibpqPlaces();
    void clientCertificate_fromSslcertAndSslkey();
    void programs_passwordGoneFromArguments_data();
    void programs_passwordGoneFromArguments();

private:
    // "postgresql://USERINFO@HOST:PORT/DATABASE?PARAMETERS" for the TLS server, trusting the test authority.
    QString tlsUrl(const QString &userInfo, const QString &host = QStringLiteral("localhost"),
        const QString &parameters = {}, const QString &database = QStringLiteral("postgres")) const;

    LocalPostgres m_tls;
    LocalPostgres m_plain;
    QTemporaryDir m_files;
    QString m_clientCertificate;
    QString m_clientKey;
};

QString TestHistoryPostgresTls::tlsUrl(
    const QString &userInfo, const QString &host, const QString &parameters, const QString &database) const
{
    // One pass: a "%2F" of a password is no place marker.
    return QStringLiteral("postgresql://%1@%2:%3/%4?sslmode=verify-full&sslrootcert=%5%6")
        .arg(userInfo, host, QString::number(m_tls.port()), database, tlsFile(QStringLiteral("ca.pem")), parameters);
}

void TestHistoryPostgresTls::initTestCase()
{
    if (!LocalPostgres::available())
        QSKIP("the PostgreSQL server programs are not installed");
    QVERIFY(m_files.isValid());
    // The server's certificate names 127.0.0.1 and localhost; it also listens on 127.0.0.2, a name the certificate
    // does not hold. It takes no connection without TLS, and one to template1 only with a client certificate.
    LocalPostgresSettings tls;
    tls.password = Password;
    tls.listenAddresses = QStringList { QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2") };
    tls.certificate = tlsFile(QStringLiteral("server.pem"));
    tls.key = tlsFile(QStringLiteral("server.key"));
    tls.authority = tlsFile(QStringLiteral("ca.pem"));
    tls.hbaLines = QStringList { QStringLiteral("hostssl template1 morvello 127.0.0.0/8 cert"),
        QStringLiteral("hostssl all morvello 127.0.0.0/8 scram-sha-256"),
        QStringLiteral("hostnossl all all 0.0.0.0/0 reject") };
    QVERIFY2(m_tls.start(tls), qPrintable(m_tls.output()));
    LocalPostgresSettings plain;
    plain.password = Password;
    QVERIFY2(m_plain.start(plain), qPrintable(m_plain.output()));

    // A client certificate for the user, from the test authority, its key readable by its owner only (libpq
    // refuses any other).
    m_clientKey = m_files.filePath(QStringLiteral("client.key"));
    m_clientCertificate = m_files.filePath(QStringLiteral("client.pem"));
    const QString request = m_files.filePath(QStringLiteral("client.csr"));
    QString output;
    QVERIFY2(runOpenssl({ QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"),
                            QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"),
                            QStringLiteral("-nodes"), QStringLiteral("-keyout"), m_clientKey, QStringLiteral("-subj"),
                            QStringLiteral("/CN=morvello"), QStringLiteral("-out"), request },
                 &output),
        qPrintable(output));
    QVERIFY2(runOpenssl({ QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
                            QStringLiteral("-CA"), tlsFile(QStringLiteral("ca.pem")), QStringLiteral("-CAkey"),
                            tlsFile(QStringLiteral("ca.key")), QStringLiteral("-CAcreateserial"),
                            QStringLiteral("-CAserial"), m_files.filePath(QStringLiteral("ca.srl")),
                            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-out"), m_clientCertificate },
                 &output),
        qPrintable(output));
    QVERIFY(QFile::setPermissions(m_clientKey, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

void TestHistoryPostgresTls::verifyFull_connectsOverTls_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("password as it is") << Password;
    QTest::newRow("password percent-encoded") << EncodedPassword;
}

void TestHistoryPostgresTls::verifyFull_connectsOverTls()
{
    QFETCH(QString, password);
    const QString url = tlsUrl(QStringLiteral("morvello:") + password, QStringLiteral("localhost"),
        QStringLiteral("&application_name=morvello-tls-test"));
    HistoryDatabase db(QStringLiteral("tls"));
    try {
        db.open(parseHistoryLocation(url));
        db.record(acceptedRecord(QStringLiteral("tls.example")));
        QCOMPARE(db.acceptedUrls(QStringLiteral("tls.example")).size(), 1);
    } catch (const AppError &e) {
        QFAIL(qPrintable(e.message()));
    }
    // The session is encrypted, named as the URL says, and its statements have a time limit.
    QCOMPARE(answer(QStringLiteral("tls"), QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")),
        QStringLiteral("true"));
    QCOMPARE(
        answer(QStringLiteral("tls"), QStringLiteral("SHOW application_name")), QStringLiteral("morvello-tls-test"));
    QCOMPARE(answer(QStringLiteral("tls"), QStringLiteral("SHOW statement_timeout")), QStringLiteral("5min"));
}

void TestHistoryPostgresTls::refused_neitherMessageNorLogShowsPassword_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("reason"); // part of the message
    QTest::addColumn<QStringList>("secrets");
    QTest::newRow("authority not trusted")
        << QStringLiteral("postgresql://morvello:%1@localhost:%2/postgres?sslmode=verify-full&sslrootcert=%3")
               .arg(Password, QString::number(m_tls.port()), tlsFile(QStringLiteral("untrusted.pem")))
        << "certificate verify failed" << Secrets;
    QTest::newRow("host name not in the certificate")
        << tlsUrl(QStringLiteral("morvello:") + Password, QStringLiteral("127.0.0.2")) << "127.0.0.2" << Secrets;
    QTest::newRow("require, server without TLS")
        << QStringLiteral("postgresql://morvello:%1@127.0.0.1:%2/postgres?sslmode=require")
               .arg(EncodedPassword, QString::number(m_plain.port()))
        << "SSL" << Secrets;
    QTest::newRow("TLS refused, server takes TLS only")
        << QStringLiteral("postgresql://morvello:%1@127.0.0.1:%2/postgres?sslmode=disable")
               .arg(Password, QString::number(m_tls.port()))
        << "no encryption" << Secrets;
    const QString wrong = QStringLiteral("v/r@o:n%2Fg");
    QTest::newRow("wrong password") << tlsUrl(QStringLiteral("morvello:") + wrong) << "password authentication failed"
                                    << QStringList { wrong, QStringLiteral("v/r@o:n/g"), QStringLiteral("r@o"),
                                           QStringLiteral("o:n") };
}

void TestHistoryPostgresTls::refused_neitherMessageNorLogShowsPassword()
{
    QFETCH(QString, url);
    QFETCH(QString, reason);
    QFETCH(QStringList, secrets);
    const LogCapture log;
    const qsizetype logged = LogCapture::lines().size();
    QString message;
    {
        PushHistory history(parseHistoryLocation(url));
        QSignalSpy notices(&history, &PushHistory::notice);
        QVERIFY2(notices.wait(30000), "waited 30 s for the history to report the refused connection");
        message = notices.at(0).at(0).toString();
    }
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("postgresql://morvello@")), qPrintable(message));
    QVERIFY2(!showsPassword(message, secrets), qPrintable(message));
    const QStringList lines = LogCapture::lines().mid(logged);
    QVERIFY2(!lines.isEmpty(), "the failure was logged");
    for (const QString &line : lines)
        QVERIFY2(!showsPassword(line, secrets), qPrintable(line));
}

void TestHistoryPostgresTls::passwordFromLibpqPlaces_data()
{
    QTest::addColumn<QString>("place"); // PGPASSWORD, PGPASSFILE, HOME or none
    QTest::addColumn<int>("fileMode"); // of the password file
    QTest::addColumn<bool>("connects");
    QTest::newRow("PGPASSWORD") << "PGPASSWORD" << 0 << true;
    QTest::newRow("PGPASSFILE, mode 0600") << "PGPASSFILE" << 0600 << true;
    QTest::newRow("~/.pgpass, mode 0600") << "HOME" << 0600 << true;
    QTest::newRow("PGPASSFILE that others may read") << "PGPASSFILE" << 0644 << false;
    QTest::newRow("nowhere") << "none" << 0 << false;
}

void TestHistoryPostgresTls::passwordFromLibpqPlaces()
{
    QFETCH(QString, place);
    QFETCH(int, fileMode);
    QFETCH(bool, connects);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const auto restore = qScopeGuard([&savedHome]() {
        qputenv("HOME", savedHome);
        qunsetenv("PGPASSWORD");
        qunsetenv("PGPASSFILE");
    });
    if (place == QLatin1String("PGPASSWORD")) {
        qputenv("PGPASSWORD", Password.toUtf8());
    } else if (place != QLatin1String("none")) {
        // host:port:database:user:password, a ":" or "\" in a field escaped with "\".
        const QString path = place == QLatin1String("HOME") ? home.filePath(QStringLiteral(".pgpass"))
                                                            : home.filePath(QStringLiteral("history.pgpass"));
        QString escaped = Password;
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char(':'), QStringLiteral("\\:"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral("localhost:%1:postgres:morvello:%2\n").arg(QString::number(m_tls.port()), escaped).toUtf8());
        file.close();
        QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (fileMode & 0044)
            permissions |= QFileDevice::ReadGroup | QFileDevice::ReadOther;
        QVERIFY(QFile::setPermissions(path, permissions));
        if (place == QLatin1String("PGPASSFILE"))
            qputenv("PGPASSFILE", QFile::encodeName(path));
    }

    const HistoryLocation location = parseHistoryLocation(tlsUrl(QStringLiteral("morvello")));
    QVERIFY(location.password.isEmpty());
    HistoryDatabase db(QStringLiteral("passwordless"));
    try {
        db.open(location);
        db.record(acceptedRecord(QStringLiteral("pgpass.example")));
        QVERIFY2(connects, "connected without a password");
    } catch (const AppError &e) {
        QVERIFY2(!connects, qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("password")), qPrintable(e.message()));
    }
}

void TestHistoryPostgresTls::clientCertificate_fromSslcertAndSslkey()
{
    // template1 takes only a client certificate the server's authority signed for the user.
    const QString without
        = tlsUrl(QStringLiteral("morvello"), QStringLiteral("localhost"), {}, QStringLiteral("template1"));
    HistoryDatabase db(QStringLiteral("certificate"));
    try {
        db.open(parseHistoryLocation(without));
        QFAIL("connected without a client certificate");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("certificate")), qPrintable(e.message()));
    }
    const QString with = tlsUrl(QStringLiteral("morvello"), QStringLiteral("localhost"),
        QStringLiteral("&sslcert=%1&sslkey=%2")
            .arg(QString::fromLatin1(QUrl::toPercentEncoding(m_clientCertificate)),
                QString::fromLatin1(QUrl::toPercentEncoding(m_clientKey))),
        QStringLiteral("template1"));
    try {
        db.open(parseHistoryLocation(with));
    } catch (const AppError &e) {
        QFAIL(qPrintable(e.message()));
    }
    QCOMPARE(answer(QStringLiteral("certificate"),
                 QStringLiteral("SELECT client_dn FROM pg_stat_ssl WHERE pid = pg_backend_pid()")),
        QStringLiteral("/CN=morvello"));
}

void TestHistoryPostgresTls::programs_passwordGoneFromArguments_data()
{
    QTest::addColumn<bool>("runner");
    QTest::newRow("window") << false;
    QTest::newRow("headless runner") << true;
}

void TestHistoryPostgresTls::programs_passwordGoneFromArguments()
{
#ifndef MORVELLO_PROGRAM
    QSKIP("the program is not built");
#else
    QFETCH(bool, runner);
    const QString name = runner ? QStringLiteral("morvello-check-runner") : QStringLiteral("morvello-check-window");
    QTemporaryDir folder;
    QTemporaryDir runtime;
    QVERIFY(folder.isValid() && runtime.isValid());
    LocalServer service;
    service.setDefault(ScriptedReply::json(R"({"remain":100,"success":1})"));
    QFile list(folder.filePath(QStringLiteral("a.txt")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("http://a.example.com/1.html\r\n");
    list.close();
    QFile interfaces(folder.filePath(QStringLiteral("接口.txt")));
    QVERIFY(interfaces.open(QIODevice::WriteOnly));
    interfaces.write(
        (service.url(QStringLiteral("/urls?site=a.example.com&token=T")) + QStringLiteral("|a.txt\r\n")).toUtf8());
    interfaces.close();

    // The password as it is, the way an operator types it.
    QStringList arguments { QStringLiteral("--dir"), folder.path(), QStringLiteral("--history"),
        tlsUrl(QStringLiteral("morvello:") + Password, QStringLiteral("localhost"),
            QStringLiteral("&application_name=") + name) };
    if (runner)
        arguments.prepend(QStringLiteral("--headless"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    if (runner)
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(MORVELLO_PROGRAM), arguments);
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    auto end = qScopeGuard([&program]() {
        program.terminate();
        if (!program.waitForFinished(20000))
            program.kill();
        program.waitForFinished(5000);
    });

    // The program connects with the URL's password: its session shows on the server.
    HistoryDatabase watch(QStringLiteral("watch"));
    try {
        watch.open(parseHistoryLocation(tlsUrl(QStringLiteral("morvello:") + EncodedPassword)));
    } catch (const AppError &e) {
        QFAIL(qPrintable(e.message()));
    }
    const QString sessions
        = QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE application_name = '%1'").arg(name);
    QTRY_VERIFY2_WITH_TIMEOUT(answer(QStringLiteral("watch"), sessions) == QStringLiteral("1"),
        "waited 60 s for the program's session on the server", 60000);

    // Neither /proc/PID/cmdline nor ps shows another local user the password; the rest of the URL stays.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(program.processId()));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    QByteArray shown = cmdline.readAll();
    shown.replace('\0', ' ');
    QVERIFY2(!showsPassword(QString::fromUtf8(shown)), shown.constData());
    QVERIFY2(shown.contains("postgresql://morvello@localhost:"), shown.constData());
    QProcess ps;
    ps.start(QStringLiteral("ps"),
        { QStringLiteral("-ww"), QStringLiteral("-o"), QStringLiteral("args="), QStringLiteral("-p"),
            QString::number(program.processId()) });
    QVERIFY(ps.waitForFinished(10000));
    const QString listed = QString::fromLocal8Bit(ps.readAllStandardOutput());
    QVERIFY2(listed.contains(QStringLiteral("postgresql://morvello@localhost:")), qPrintable(listed));
    QVERIFY2(!showsPassword(listed), qPrintable(listed));

    end.dismiss();
    program.terminate();
    QVERIFY(program.waitForFinished(20000));
    const QString output = QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
    QVERIFY2(!showsPassword(output), qPrintable(output));
#endif
}

QTEST_GUILESS_MAIN(TestHistoryPostgresTls)
#include "tst_historypostgrestls.moc"
