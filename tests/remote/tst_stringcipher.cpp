#include "common/apperror.h"
#include "remote/stringcipher.h"

#include <QRegularExpression>
#include <QTest>

class tst_StringCipher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aes_fips197Vectors_data();
    void aes_fips197Vectors();
    void keyBytes_asciiCutOrZeroFilled();
    void encipher_lengthIsWholeBlocksOfUppercaseHex_data();
    void encipher_lengthIsWholeBlocksOfUppercaseHex();
    void encipher_zeroFillsLastBlock();
    void decipher_roundTripKeepsFillAsNul();
    void decipher_lowercaseHexLikeUppercase();
    void decipher_notWholeBlocks_fails_data();
    void decipher_notWholeBlocks_fails();
    void decipher_invalidPairDropsBytesBefore();
    void hexToBytes_rules_data();
    void hexToBytes_rules();
    void normalizeLineBreaks_modes_data();
    void normalizeLineBreaks_modes();
    void flags_normalizeKeyPlainAndResult();
};

void tst_StringCipher::aes_fips197Vectors_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("cipher");
    // FIPS-197 appendix C, plaintext 00112233445566778899aabbccddeeff.
    QTest::newRow("128") << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f")
                         << QByteArray::fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
    QTest::newRow("192") << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f1011121314151617")
                         << QByteArray::fromHex("dda97ca4864cdfe06eaf70a0ec0d7191");
    QTest::newRow("256") << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")
                         << QByteArray::fromHex("8ea2b7ca516745bfeafc49904b496089");
}

void tst_StringCipher::aes_fips197Vectors()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, cipher);
    const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    QCOMPARE(aesEcbEncrypt(key, plain).toHex(), cipher.toHex());
    QCOMPARE(aesEcbDecrypt(key, cipher).toHex(), plain.toHex());
    // ECB: every block by itself.
    QCOMPARE(aesEcbEncrypt(key, plain.repeated(2)).toHex(), cipher.repeated(2).toHex());

    // The same key given as text: its characters are the key bytes.
    QString text;
    for (const char byte : key)
        text += QChar(static_cast<char16_t>(byte));
    const KeySize size = key.size() == 16 ? KeySize::Bits128 : key.size() == 24 ? KeySize::Bits192 : KeySize::Bits256;
    QCOMPARE(cipherKeyBytes(text, size), key);
}

void tst_StringCipher::keyBytes_asciiCutOrZeroFilled()
{
    QCOMPARE(cipherKeyBytes(QStringLiteral("k7Q"), KeySize::Bits128), QByteArray("k7Q") + QByteArray(13, '\0'));
    QCOMPARE(cipherKeyBytes(QStringLiteral("é密"), KeySize::Bits128), QByteArray("??") + QByteArray(14, '\0'));
    QCOMPARE(cipherKeyBytes(QString(40, u'x'), KeySize::Bits192), QByteArray(24, 'x'));

    // Keys that share their first 16 characters encipher alike at 128 bits, not at 256.
    const QString a = QStringLiteral("0123456789abcdefAAAA");
    const QString b = QStringLiteral("0123456789abcdefBBBB");
    const QString plain = QStringLiteral("https://example.com/config.ini");
    QCOMPARE(EncipherText(plain, a, KeySize::Bits128), EncipherText(plain, b, KeySize::Bits128));
    QVERIFY(EncipherText(plain, a, KeySize::Bits256) != EncipherText(plain, b, KeySize::Bits256));
}

void tst_StringCipher::encipher_lengthIsWholeBlocksOfUppercaseHex_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<int>("digits");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("1") << QStringLiteral("a") << 32;
    QTest::newRow("16") << QStringLiteral("0123456789abcdef") << 32;
    QTest::newRow("17") << QStringLiteral("0123456789abcdefg") << 64;
    QTest::newRow("6 chinese = 18 bytes") << QStringLiteral("配置配置配置") << 64;
}

void tst_StringCipher::encipher_lengthIsWholeBlocksOfUppercaseHex()
{
    QFETCH(QString, plain);
    QFETCH(int, digits);
    for (const KeySize size : { KeySize::Bits128, KeySize::Bits192, KeySize::Bits256 }) {
        const QString hex = EncipherText(plain, QStringLiteral("key"), size);
        QCOMPARE(hex.size(), digits);
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]*$")).match(hex).hasMatch(), qPrintable(hex));
    }
}

void tst_StringCipher::encipher_zeroFillsLastBlock()
{
    const QByteArray key = QByteArray("abc") + QByteArray(13, '\0');
    const QByteArray plain = QByteArray("0123456789abcdefXY") + QByteArray(14, '\0');
    QCOMPARE(EncipherText(QStringLiteral("0123456789abcdefXY"), QStringLiteral("abc"), KeySize::Bits128),
        QString::fromLatin1(aesEcbEncrypt(key, plain).toHex().toUpper()));
}

void tst_StringCipher::decipher_roundTripKeepsFillAsNul()
{
    const QString address = QStringLiteral("https://127.0.0.1:8443/配置.ini");
    for (const KeySize size : { KeySize::Bits128, KeySize::Bits192, KeySize::Bits256 }) {
        const QString hex = EncipherText(address, QStringLiteral("k7Q"), size);
        const QString back = DecipherText(hex, QStringLiteral("k7Q"), size);
        const qsizetype bytes = address.toUtf8().size();
        QCOMPARE(back.size(), address.size() + (16 - bytes % 16) % 16);
        QVERIFY(back.startsWith(address));
        QCOMPARE(back.mid(address.size()), QString((16 - bytes % 16) % 16, QChar(u'\0')));
    }
    QCOMPARE(DecipherText(QString(), QStringLiteral("k7Q"), KeySize::Bits128), QString());
}

void tst_StringCipher::decipher_lowercaseHexLikeUppercase()
{
    const QString hex = EncipherText(QStringLiteral("https://example.com/a"), QStringLiteral("k7Q"), KeySize::Bits128);
    QCOMPARE(DecipherText(hex.toLower(), QStringLiteral("k7Q"), KeySize::Bits128),
        DecipherText(hex, QStringLiteral("k7Q"), KeySize::Bits128));
}

void tst_StringCipher::decipher_notWholeBlocks_fails_data()
{
    QTest::addColumn<QString>("hex");
    const QString block = EncipherText(QStringLiteral("x"), QStringLiteral("k"), KeySize::Bits128);
    QTest::newRow("33 digits") << block + u'0';
    QTest::newRow("30 digits") << block.left(30);
    QTest::newRow("valid after an invalid pair") << block.left(2) + QStringLiteral("zz") + block.left(28);
}

void tst_StringCipher::decipher_notWholeBlocks_fails()
{
    QFETCH(QString, hex);
    try {
        DecipherText(hex, QStringLiteral("k"), KeySize::Bits128);
        QFAIL("no error");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), QStringLiteral("Invalid buffer size for decryption"));
    }
}

void tst_StringCipher::decipher_invalidPairDropsBytesBefore()
{
    const QString block = EncipherText(QStringLiteral("plain"), QStringLiteral("k"), KeySize::Bits128);
    // The bytes before the invalid pair are dropped; the whole block after it deciphers.
    QCOMPARE(DecipherText(QStringLiteral("0A1Bq!") + block, QStringLiteral("k"), KeySize::Bits128),
        QStringLiteral("plain") + QString(11, QChar(u'\0')));
}

void tst_StringCipher::hexToBytes_rules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("upper and lower") << QStringLiteral("0aFf7E") << QByteArray::fromHex("0aff7e");
    QTest::newRow("odd length: last digit alone") << QStringLiteral("abc") << QByteArray::fromHex("ab0c");
    QTest::newRow("invalid pair empties") << QStringLiteral("1234zz56") << QByteArray::fromHex("56");
    QTest::newRow("half-invalid pair empties") << QStringLiteral("12g4") << QByteArray();
    QTest::newRow("invalid last digit empties") << QStringLiteral("12x") << QByteArray();
    QTest::newRow("space is no digit") << QStringLiteral("12 3") << QByteArray();
}

void tst_StringCipher::hexToBytes_rules()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(HexToBytes(text).toHex(), bytes.toHex());
}

void tst_StringCipher::normalizeLineBreaks_modes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("result");
    const QString mixed = QStringLiteral("a\r\nb\nc\rd\n\re");
    QTest::newRow("crlf") << mixed << int(BreakMode::CrLf) << QStringLiteral("a\r\nb\r\nc\r\nd\r\ne");
    QTest::newRow("lf") << mixed << int(BreakMode::Lf) << QStringLiteral("a\nb\nc\nd\ne");
    QTest::newRow("cr") << mixed << int(BreakMode::Cr) << QStringLiteral("a\rb\rc\rd\re");
    QTest::newRow("none") << mixed << int(BreakMode::None) << QStringLiteral("abcde");
    QTest::newRow("crlf then cr is one break")
        << QStringLiteral("a\r\n\rb") << int(BreakMode::CrLf) << QStringLiteral("a\r\nb");
    QTest::newRow("two crs are two breaks")
        << QStringLiteral("a\r\rb") << int(BreakMode::Lf) << QStringLiteral("a\n\nb");
    QTest::newRow("no break unchanged") << QStringLiteral("a b") << int(BreakMode::None) << QStringLiteral("a b");
}

void tst_StringCipher::normalizeLineBreaks_modes()
{
    QFETCH(QString, text);
    QFETCH(int, mode);
    QFETCH(QString, result);
    QCOMPARE(NormalizeLineBreaks(text, static_cast<BreakMode>(mode)), result);
}

void tst_StringCipher::flags_normalizeKeyPlainAndResult()
{
    const QString key = QStringLiteral("k\ney");
    const auto size = KeySize::Bits128;
    QCOMPARE(EncipherText(QStringLiteral("a\nb"), key, size, BreakMode::None, true, BreakMode::CrLf, true),
        EncipherText(QStringLiteral("a\r\nb"), QStringLiteral("key"), size));
    // Without the flags nothing is normalized.
    QVERIFY(EncipherText(QStringLiteral("a\nb"), key, size) != EncipherText(QStringLiteral("a\r\nb"), key, size));
    const QString hex = EncipherText(QStringLiteral("a\r\nb"), QStringLiteral("key"), size);
    QCOMPARE(DecipherText(hex, key, size, BreakMode::None, true, BreakMode::Cr, true).left(3), QStringLiteral("a\rb"));
}

QTEST_GUILESS_MAIN(tst_StringCipher)
#include "tst_stringcipher.moc"
