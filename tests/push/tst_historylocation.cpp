// Where the history is kept: the PostgreSQL URL with libpq's parameters, a password that may hold any character and
// never shows in a message, and a password taken out of the process's arguments.
#include "common/apperror.h"
#include "push/commandline.h"
#include "push/historylocation.h"

#include <QTest>

#include <vector>

namespace {
// The pieces of a password a message could give away.
bool showsPassword(const QString &text, const QStringList &secrets)
{
    for (const QString &secret : secrets) {
        if (text.contains(secret))
            return true;
    }
    return false;
}

QStringList parameterList(const HistoryLocation &location)
{
    QStringList out;
    for (const auto &[name, value] : location.parameters)
        out.append(name + QLatin1Char('=') + value);
    return out;
}

// Arguments laid out as the kernel hands them to a program: one block, each ended by a zero byte.
class ArgumentBlock {
public:
    explicit ArgumentBlock(const QStringList &arguments)
    {
        for (const QString &argument : arguments)
            m_block += argument.toLocal8Bit() + '\0';
        qsizetype at = 0;
        for (const QString &argument : arguments) {
            m_argv.push_back(m_block.data() + at);
            at += argument.toLocal8Bit().size() + 1;
        }
        m_argv.push_back(nullptr);
    }
    int argc() const { return int(m_argv.size()) - 1; }
    char **argv() { return m_argv.data(); }
    // What /proc/PID/cmdline would show.
    const QByteArray &block() const { return m_block; }
    QStringList arguments() const
    {
        QStringList out;
        for (int i = 0; i < argc(); ++i)
            out.append(QString::fromLocal8Bit(m_argv.at(size_t(i))));
        return out;
    }

private:
    QByteArray m_block;
    std::vector<char *> m_argv;
};
} // namespace

class TestHistoryLocation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void serverUrl_parsed_data();
    void serverUrl_parsed();
    void refused_clearMessageWithoutPassword_data();
    void refused_clearMessageWithoutPassword();
    void connectOptions_urlParametersAndTimeOuts();
    void conceal_passwordLeavesArgumentsButStillConnects_data();
    void conceal_passwordLeavesArgumentsButStillConnects();
};

void TestHistoryLocation::serverUrl_parsed_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QStringList>("parameters");
    QTest::newRow("plain") << "postgresql://push:s3cret@db.example:6543/hist"
                           << "push"
                           << "s3cret"
                           << "db.example" << 6543 << "hist" << QStringList();
    QTest::newRow("short scheme, default port") << "POSTGRES://push:s3cret@db.example/hist"
                                                << "push"
                                                << "s3cret"
                                                << "db.example" << 5432 << "hist" << QStringList();
    QTest::newRow("slash, at and colon as they are") << "postgresql://push:a/b@c:d%2Fe@db.example/hist"
                                                     << "push"
                                                     << "a/b@c:d/e"
                                                     << "db.example" << 5432 << "hist" << QStringList();
    QTest::newRow("percent-encoded") << "postgresql://push:a%2Fb%40c%3Ad%252Fe@db.example/hist"
                                     << "push"
                                     << "a/b@c:d%2Fe"
                                     << "db.example" << 5432 << "hist" << QStringList();
    QTest::newRow("question mark and hash")
        << "postgresql://push:a?b#c&d=e@db.example/hist?sslmode=require"
        << "push"
        << "a?b#c&d=e"
        << "db.example" << 5432 << "hist" << QStringList { QStringLiteral("sslmode=require") };
    QTest::newRow("no password: libpq looks for it") << "postgresql://push@db.example/hist"
                                                     << "push"
                                                     << ""
                                                     << "db.example" << 5432 << "hist" << QStringList();
    QTest::newRow("IPv6") << "postgresql://push:pw@[::1]:5433/hist"
                          << "push"
                          << "pw"
                          << "::1" << 5433 << "hist" << QStringList();
    QTest::newRow("every parameter")
        << "postgresql://push:pw@db.example/hist?sslmode=verify-full&sslrootcert=/etc/ca%20file.pem"
           "&sslcert=/k/c.pem&sslkey=/k/c.key&connect_timeout=5&application_name=morvello%20a"
        << "push"
        << "pw"
        << "db.example" << 5432 << "hist"
        << QStringList { QStringLiteral("sslmode=verify-full"), QStringLiteral("sslrootcert=/etc/ca file.pem"),
               QStringLiteral("sslcert=/k/c.pem"), QStringLiteral("sslkey=/k/c.key"),
               QStringLiteral("connect_timeout=5"), QStringLiteral("application_name=morvello a") };
}

void TestHistoryLocation::serverUrl_parsed()
{
    QFETCH(QString, url);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, database);
    QFETCH(QStringList, parameters);
    try {
        const HistoryLocation location = parseHistoryLocation(url);
        QVERIFY(location.kind == HistoryLocation::Kind::PostgreSql);
        QCOMPARE(location.user, user);
        QCOMPARE(location.password, password);
        QCOMPARE(location.host, host);
        QCOMPARE(location.port, port);
        QCOMPARE(location.database, database);
        QCOMPARE(parameterList(location), parameters);
        if (!password.isEmpty())
            QVERIFY2(!location.displayName().contains(password), qPrintable(location.displayName()));
    } catch (const AppError &e) {
        QFAIL(qPrintable(e.message()));
    }
}

void TestHistoryLocation::refused_clearMessageWithoutPassword_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("message"); // part of the message
    QTest::addColumn<QStringList>("secrets"); // what the message must not hold
    const QStringList odd { QStringLiteral("a/b@c:d"), QStringLiteral("b@c"), QStringLiteral("a/b"),
        QStringLiteral("c:d"), QStringLiteral("a%2Fb") };
    QTest::newRow("slash in the password, no database") << "postgresql://push:a/b@c:d@db.example:5432"
                                                        << "postgresql://push@db.example:5432" << odd;
    QTest::newRow("digits and slashes in the password, no database")
        << "postgresql://push:12/ab/cd@db.example:5432"
        << "postgresql://push@db.example:5432" << QStringList { QStringLiteral("12/ab"), QStringLiteral("ab/cd") };
    QTest::newRow("encoded slash, no database") << "postgresql://push:a%2Fb@c:d@db.example:5432"
                                                << "postgresql://push@db.example:5432" << odd;
    QTest::newRow("bad port") << "postgresql://push:a/b@c:d@db.example:54x/hist"
                              << "postgresql://push@db.example:54x" << odd;
    QTest::newRow("no host") << "postgresql://push:a/b@c:d@/hist"
                             << "postgresql://push@/hist" << odd;
    QTest::newRow("unknown parameter") << "postgresql://push:a/b@c:d@db.example/hist?sslmode=require&sslmod=x"
                                       << "不认识的参数: sslmod(" << odd;
    QTest::newRow("password as a parameter") << "postgresql://push@db.example/hist?password=hunter2"
                                             << "不认识的参数: password(" << QStringList { QStringLiteral("hunter2") };
    QTest::newRow("parameter without value") << "postgresql://push:a/b@c:d@db.example/hist?sslmode"
                                             << "参数缺少值: sslmode" << odd;
    QTest::newRow("bad sslmode") << "postgresql://push:a/b@c:d@db.example/hist?sslmode=verify"
                                 << "sslmode 只能是 disable、allow、prefer、require、verify-ca、verify-full: verify"
                                 << odd;
    QTest::newRow("bad connect_timeout") << "postgresql://push:a/b@c:d@db.example/hist?connect_timeout=ten"
                                         << "connect_timeout" << odd;
    QTest::newRow("semicolon in a value") << "postgresql://push:a/b@c:d@db.example/hist?application_name=a%3Bb"
                                          << "application_name 不能含有分号" << odd;
}

void TestHistoryLocation::refused_clearMessageWithoutPassword()
{
    QFETCH(QString, url);
    QFETCH(QString, message);
    QFETCH(QStringList, secrets);
    try {
        parseHistoryLocation(url);
        QFAIL("the URL was taken");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        QVERIFY2(!showsPassword(e.message(), secrets), qPrintable(e.message()));
    }
}

void TestHistoryLocation::connectOptions_urlParametersAndTimeOuts()
{
    // Without parameters: time-outs for connecting, for a silent host and for each statement.
    const QStringList defaults
        = parseHistoryLocation(QStringLiteral("postgresql://push:pw@db.example/hist")).connectOptions().split(u';');
    for (const char *option :
        { "connect_timeout='10'", "keepalives='1'", "keepalives_idle='30'", "keepalives_interval='10'",
            "keepalives_count='3'", "tcp_user_timeout='60000'", "options='-c statement_timeout=300000'" })
        QVERIFY2(defaults.contains(QLatin1String(option)), option);
    QVERIFY(!defaults.join(u';').contains(QStringLiteral("pw")));

    // The URL's own values replace the defaults and reach the driver quoted as libpq reads them.
    const QStringList options
        = parseHistoryLocation(QStringLiteral("postgresql://push:pw@db.example/hist?connect_timeout=3"
                                              "&sslmode=verify-full&sslrootcert=/etc/it%27s%5Cca.pem"))
              .connectOptions()
              .split(u';');
    QCOMPARE(options.filter(QStringLiteral("connect_timeout=")), QStringList { QStringLiteral("connect_timeout='3'") });
    QVERIFY(options.contains(QStringLiteral("sslmode='verify-full'")));
    QVERIFY(options.contains(QStringLiteral("sslrootcert='/etc/it\\'s\\\\ca.pem'")));
    QVERIFY(options.contains(QStringLiteral("keepalives='1'")));
}

void TestHistoryLocation::conceal_passwordLeavesArgumentsButStillConnects_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("password"); // as the URL gives it, decoded
    QTest::addColumn<QString>("shown"); // the URL as the arguments show it afterwards
    QTest::addColumn<QStringList>("secrets");
    QTest::newRow("option and value") << QStringList { QStringLiteral("morvello"), QStringLiteral("--dir"),
        QStringLiteral("/srv/m"), QStringLiteral("--history"),
        QStringLiteral("postgresql://push:one/b@c:d%2F@db.example:6543/hist?sslmode=require"),
        QStringLiteral("--once") } << "one/b@c:d/"
                                      << "postgresql://push@db.example:6543/hist?sslmode=require"
                                      << QStringList { QStringLiteral("one"), QStringLiteral("b@c"),
                                             QStringLiteral("%2F") };
    QTest::newRow("equals form") << QStringList { QStringLiteral("morvello"), QStringLiteral("--headless"),
        QStringLiteral("--history=postgres://push:two%40x@db.example/hist") }
                                 << "two@x"
                                 << "postgres://push@db.example/hist"
                                 << QStringList { QStringLiteral("two"), QStringLiteral("%40x") };
}

void TestHistoryLocation::conceal_passwordLeavesArgumentsButStillConnects()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, password);
    QFETCH(QString, shown);
    QFETCH(QStringList, secrets);
    ArgumentBlock block(arguments);
    const qsizetype size = block.block().size();
    concealHistoryPasswords(block.argc(), block.argv());

    // Nothing of the password is left where the arguments are kept; the other arguments stay as they were.
    QCOMPARE(block.block().size(), size);
    QVERIFY2(!showsPassword(QString::fromLocal8Bit(block.block()), secrets), block.block().constData());
    const QStringList now = block.arguments();
    QCOMPARE(now.size(), arguments.size());
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (!arguments.at(i).contains(QStringLiteral("://")))
            QCOMPARE(now.at(i), arguments.at(i));
    }
    QVERIFY2(now.join(u' ').contains(shown), qPrintable(now.join(u' ')));

    // The program reading its arguments afterwards still has the password.
    const CommandLine line = readCommandLine(CommandLineProgram::Headless, now);
    QCOMPARE(line.action, CommandLine::Action::Run);
    const HistoryLocation location = historyLocation(line.options.history, QStringLiteral("/p/"));
    QCOMPARE(location.password, password);
    QCOMPARE(location.user, QStringLiteral("push"));
    QCOMPARE(location.host, QStringLiteral("db.example"));
    // A URL without a password that was never concealed gets none.
    QCOMPARE(parseHistoryLocation(QStringLiteral("postgresql://push@db.example:6543/other")).password, QString());
}

QTEST_GUILESS_MAIN(TestHistoryLocation)
#include "tst_historylocation.moc"
