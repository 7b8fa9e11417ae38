// The checks before a new program is run: its version, its file name and its signature.
#include "remote/remoteconfig.h"
#include "remote/updatesignature.h"
#include "support/testsigning.h"

#include <QTest>

// Data-driven Qt test. Each check has a _data slot that builds named rows, and its matching slot
// runs once per row, fetching that row and comparing the result as an int.
class tst_UpdateCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void compareVersion_textToIntAgainst26_data();
    void compareVersion_textToIntAgainst26();
    void programFileName_onlyPlainNames_data();
    void programFileName_onlyPlainNames();
    void signature_verifiedOnlyForTheKeyAndBytes_data();
    void signature_verifiedOnlyForTheKeyAndBytes();
    void statement_bindsVersionNameAndBytes_data();
    void statement_bindsVersionNameAndBytes();
    void statement_signedWithTheOpensslTool_verifies();
};

// Every row is judged against version 26: text at or below it is UpToDate, text above it is Newer,
// and text that can't be read whole as an integer is NotANumber. Accepted forms include decimal, a
// $ or 0x hex prefix ($1B gives 27, 0x1A gives 26), leading spaces and a minus sign. A trailing
// space or a dot, however, makes the whole text unreadable.
void tst_UpdateCheck::compareVersion_textToIntAgainst26_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("verdict");
    QTest::newRow("26") << QStringLiteral("26") << int(VersionVerdict::UpToDate);
    QTest::newRow("27") << QStringLiteral("27") << int(VersionVerdict::Newer);
    QTest::newRow("$1B is 27") << QStringLiteral("$1B") << int(VersionVerdict::Newer);
    QTest::newRow("0x1A is 26") << QStringLiteral("0x1A") << int(VersionVerdict::UpToDate);
    QTest::newRow("leading spaces") << QStringLiteral("  30") << int(VersionVerdict::Newer);
    QTest::newRow("negative") << QStringLiteral("-100") << int(VersionVerdict::UpToDate);
    QTest::newRow("missing") << QString() << int(VersionVerdict::NotANumber);
    QTest::newRow("trailing space") << QStringLiteral("27 ") << int(VersionVerdict::NotANumber);
    QTest::newRow("dotted") << QStringLiteral("1.27") << int(VersionVerdict::NotANumber);
}

void tst_UpdateCheck::compareVersion_textToIntAgainst26()
{
    QFETCH(QString, version);
    QFETCH(int, verdict);
    // Both sides are compared as int, matching the int column that the _data slot fills.
    QCOMPARE(int(compareVersion(version)), verdict);
}

// Accepted names are bare file names in any script, with or without an extension. Rejected are an
// empty name, any slash or backslash, "." and any name containing "..", control characters, and
// the running program's own name, matched regardless of case and of trailing spaces.
void tst_UpdateCheck::programFileName_onlyPlainNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << QStringLiteral("morvello-1.27") << true;
    QTest::newRow("chinese with extension") << QStringLiteral("推送工具.exe") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("slash") << QStringLiteral("sub/morvello") << false;
    QTest::newRow("absolute") << QStringLiteral("/usr/bin/morvello") << false;
    QTest::newRow("backslash") << QStringLiteral("..\\morvello") << false;
    QTest::newRow("dot dot") << QStringLiteral("..") << false;
    QTest::newRow("dot dot inside") << QStringLiteral("a..b") << false;
    QTest::newRow("dot") << QStringLiteral(".") << false;
    QTest::newRow("control character") << QStringLiteral("a\nb") << false;
    QTest::newRow("the running program") << QStringLiteral("morvello") << false;
    QTest::newRow("the running program in capitals") << QStringLiteral("MorVello") << false;
    QTest::newRow("the running program with trailing spaces") << QStringLiteral("morvello  ") << false;
}

void tst_UpdateCheck::programFileName_onlyPlainNames()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    // The rows named after the running program collide with the last part of this path, morvello.
    QCOMPARE(isPlainProgramFileName(name, QStringLiteral("/opt/morvello/morvello")), accepted);
}

void tst_UpdateCheck::signature_verifiedOnlyForTheKeyAndBytes_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QByteArray>("publicKey");
    QTest::addColumn<int>("check");
    // The script is repeated 100 times (1900 bytes), so index 50 falls inside it and left(size -
    // 1) removes a real byte.
    const QByteArray program = QByteArray("#!/bin/sh\necho new\n").repeated(100);
    // good is a signature by the default test key over the bare bytes. key is passed explicitly so
    // that rows can replace it or leave it empty.
    const QByteArray good = signWithTestKey(program);
    const QByteArray key = testPublicKeyBody();
    QByteArray tampered = program;
    tampered[50] = 'X';
    QTest::newRow("good") << program << good << key << int(SignatureCheck::Verified);
    // Whitespace around the signature text is tolerated: a leading space and a trailing newline
    // still verify.
    QTest::newRow("good, spaces around") << program << (" " + good + "\n") << key << int(SignatureCheck::Verified);
    QTest::newRow("other key") << program << signWithTestKey(program, QStringLiteral("update/other_ed25519.key")) << key
                               << int(SignatureCheck::Invalid);
    QTest::newRow("tampered bytes") << tampered << good << key << int(SignatureCheck::Invalid);
    QTest::newRow("cut program") << program.left(program.size() - 1) << good << key << int(SignatureCheck::Invalid);
    // An empty signature is reported as Missing, kept apart from Invalid.
    QTest::newRow("missing") << program << QByteArray() << key << int(SignatureCheck::Missing);
    QTest::newRow("not base64") << program << QByteArray("!!!!") << key << int(SignatureCheck::Invalid);
    // A truncated signature must be Invalid; a prefix of a good signature must not pass.
    QTest::newRow("short") << program << good.left(40) << key << int(SignatureCheck::Invalid);
    // Both an empty key and an unusable key give NoKey even with a good signature, so the key's
    // state outranks the signature's.
    QTest::newRow("no key in this build") << program << good << QByteArray() << int(SignatureCheck::NoKey);
    QTest::newRow("broken key") << program << good << QByteArray("MCowBQYDK2VwAyEA") << int(SignatureCheck::NoKey);
}

void tst_UpdateCheck::signature_verifiedOnlyForTheKeyAndBytes()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, signature);
    QFETCH(QByteArray, publicKey);
    QFETCH(int, check);
    QCOMPARE(int(verifyUpdateSignature(data, signature, publicKey)), check);
}

void tst_UpdateCheck::statement_bindsVersionNameAndBytes_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<int>("check");
    // The literal is split after \x7f so that the hex escape doesn't swallow the hex letters that
    // follow ("\x7fE" would be read as one escape).
    const QByteArray program = QByteArray("\x7f"
                                          "ELF new program")
                                   .repeated(50);
    QByteArray tampered = program;
    tampered[60] = 'X';
    // Each row changes one of the three signed inputs: version 27, the name morvello-1.27, or the
    // bytes. Only the unchanged row verifies, so the signature covers all three, down to a single
    // added zero byte.
    QTest::newRow("as signed") << 27 << QStringLiteral("morvello-1.27") << program << int(SignatureCheck::Verified);
    QTest::newRow("offered as a newer version")
        << 99 << QStringLiteral("morvello-1.27") << program << int(SignatureCheck::Invalid);
    QTest::newRow("offered under another name")
        << 27 << QStringLiteral("接口.txt") << program << int(SignatureCheck::Invalid);
    QTest::newRow("other bytes") << 27 << QStringLiteral("morvello-1.27") << tampered << int(SignatureCheck::Invalid);
    QTest::newRow("longer program") << 27 << QStringLiteral("morvello-1.27") << (program + '\0')
                                    << int(SignatureCheck::Invalid);
}

void tst_UpdateCheck::statement_bindsVersionNameAndBytes()
{
    QFETCH(int, version);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, program);
    // The signature is made over a fresh copy of the original bytes rather than the row's program,
    // so the tampered and longer rows differ from what was signed.
    const QByteArray signature = signRelease(27, QStringLiteral("morvello-1.27"),
        QByteArray("\x7f"
                   "ELF new program")
            .repeated(50));
    // QTEST takes its expected value straight from the row's check column.
    QTEST(int(verifyUpdateSignature(updateStatement(version, fileName, program), signature, testPublicKeyBody())),
        "check");
    // The bare bytes are no statement: a signature over them vouches for nothing.
    QCOMPARE(int(verifyUpdateSignature(
                 updateStatement(version, fileName, program), signWithTestKey(program), testPublicKeyBody())),
        int(SignatureCheck::Invalid));
}

void tst_UpdateCheck::statement_signedWithTheOpensslTool_verifies()
{
    // Made by the commands the README gives for signing a release, with the test key.
    const QByteArray program("#!/bin/sh\necho morvello 27\n");
    // Comparing the statement byte for byte pins its layout. Any change to how updateStatement
    // writes it would stop externally made signatures from verifying.
    const QByteArray statement = updateStatement(27, QStringLiteral("morvello-1.27"), program);
    QCOMPARE(statement,
        QByteArray("morvello-update\n27\nmorvello-1.27\n27\n"
                   "16cdadda7163b3d4a76af28687c535e10c43d4c684c64e8ec2799bce37bed25c\n"));
    const QByteArray signature(
        "rqTokGAHweXBSXWhyoKDxJNZt8rlryh8qNmkNL0wV69n1cZef0WidnxndmENiMtnU48XFCdPFUPSadztsIVADg==");
    // The same test public key must accept the pre-made signature, tying the fixed statement to
    // the key used in every other test.
    QCOMPARE(int(verifyUpdateSignature(statement, signature, testPublicKeyBody())), int(SignatureCheck::Verified));
}

QTEST_GUILESS_MAIN(tst_UpdateCheck)
#include "tst_updatecheck.moc"
