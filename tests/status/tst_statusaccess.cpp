// Who may look at the status page: the listen address, the token file and the Authorization header.
#include "status/statusaccess.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_StatusAccess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listenAddress_data();
    void listenAddress();
    void tokenFile_data();
    void tokenFile();
    void authorization_data();
    void authorization();
};

void tst_StatusAccess::listenAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host"); // empty: refused
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("loopback");
    QTest::newRow("ipv4 loopback") << "127.0.0.1:8086"
                                   << "127.0.0.1" << 8086 << true;
    QTest::newRow("localhost") << "localhost:8086"
                               << "127.0.0.1" << 8086 << true;
    QTest::newRow("ipv6 loopback") << "[::1]:9000"
                                   << "::1" << 9000 << true;
    QTest::newRow("any address") << "0.0.0.0:8086"
                                 << "0.0.0.0" << 8086 << false;
    QTest::newRow("lan") << "192.168.1.5:80"
                         << "192.168.1.5" << 80 << false;
    QTest::newRow("ipv6 without brackets") << "::1:9000"
                                           << "" << 0 << false;
    QTest::newRow("no port") << "127.0.0.1"
                             << "" << 0 << false;
    QTest::newRow("port zero") << "127.0.0.1:0"
                               << "" << 0 << false;
    QTest::newRow("port too big") << "127.0.0.1:65536"
                                  << "" << 0 << false;
    QTest::newRow("host name") << "example.com:80"
                               << "" << 0 << false;
    QTest::newRow("empty") << ""
                           << "" << 0 << false;
}

void tst_StatusAccess::listenAddress()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, loopback);
    QString error;
    const auto address = parseListenAddress(text, &error);
    QCOMPARE(address.has_value(), !host.isEmpty());
    if (!address) {
        QVERIFY(error.contains(text));
        return;
    }
    QCOMPARE(address->host, host);
    QCOMPARE(address->port, port);
    QCOMPARE(isLoopbackAddress(address->host), loopback);
}

void tst_StatusAccess::tokenFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode"); // octal permission bits
    QTest::addColumn<QByteArray>("secret"); // empty: refused
    QTest::addColumn<QString>("reason");
    const QByteArray good = "0123456789abcdef0123456789abcdef";
    QTest::newRow("owner only") << good + "\n" << 0600 << good << "";
    QTest::newRow("owner read only") << good << 0400 << good << "";
    QTest::newRow("group may read") << good << 0640 << QByteArray() << "别人也能读取";
    QTest::newRow("others may read") << good << 0604 << QByteArray() << "别人也能读取";
    QTest::newRow("group may write") << good << 0620 << QByteArray() << "别人也能读取";
    QTest::newRow("31 characters") << good.left(31) << 0600 << QByteArray() << "太短";
    QTest::newRow("padded short") << "  " + good.left(31) + "\n\n" << 0600 << QByteArray() << "太短";
    QTest::newRow("two lines") << good + "\n" + good << 0600 << QByteArray() << "一行";
}

void tst_StatusAccess::tokenFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(QByteArray, secret);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("token"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QFileDevice::Permissions permissions;
    const QFileDevice::Permission bits[] = { QFileDevice::ExeOther, QFileDevice::WriteOther, QFileDevice::ReadOther,
        QFileDevice::ExeGroup, QFileDevice::WriteGroup, QFileDevice::ReadGroup, QFileDevice::ExeOwner,
        QFileDevice::WriteOwner, QFileDevice::ReadOwner };
    for (int bit = 0; bit < 9; ++bit) {
        if (mode & (1 << bit))
            permissions |= bits[bit];
    }
    QVERIFY(QFile::setPermissions(path, permissions));
    QString error;
    const auto read = readTokenFile(path, &error);
    if (secret.isEmpty()) {
        QVERIFY(!read);
        QVERIFY2(error.contains(reason) && error.contains(path), qPrintable(error));
    } else {
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(*read, secret);
    }
}

void tst_StatusAccess::authorization_data()
{
    const QByteArray secret = "0123456789abcdef0123456789abcdef";
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("carries");
    QTest::newRow("none") << QByteArray() << false;
    QTest::newRow("bearer") << "Bearer " + secret << true;
    QTest::newRow("bearer lower case scheme") << "bearer " + secret << true;
    QTest::newRow("bearer wrong") << "Bearer " + secret.left(31) + "X" << false;
    QTest::newRow("bearer prefix") << "Bearer " + secret.left(31) << false;
    QTest::newRow("bearer longer") << "Bearer " + secret + "0" << false;
    QTest::newRow("bearer empty") << QByteArray("Bearer ") << false;
    QTest::newRow("basic any user") << "Basic " + QByteArray("admin:" + secret).toBase64() << true;
    QTest::newRow("basic no user") << "Basic " + QByteArray(":" + secret).toBase64() << true;
    QTest::newRow("basic secret as user") << "Basic " + QByteArray(secret + ":x").toBase64() << false;
    QTest::newRow("basic no colon") << "Basic " + secret.toBase64() << false;
    QTest::newRow("basic bad base64") << QByteArray("Basic !!!") << false;
    QTest::newRow("other scheme") << "Token " + secret << false;
    QTest::newRow("bare secret") << secret << false;
}

void tst_StatusAccess::authorization()
{
    QFETCH(QByteArray, header);
    QFETCH(bool, carries);
    QCOMPARE(authorizationCarries(header, "0123456789abcdef0123456789abcdef"), carries);
}

QTEST_GUILESS_MAIN(tst_StatusAccess)
#include "tst_statusaccess.moc"
