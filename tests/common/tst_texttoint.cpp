/*
 * Checks the integer parser and the message helper. TextToInt throws AppError for text it rejects,
 * and tryTextToInt returns an empty optional for the same text; the rejected rows check both. The
 * accepted rows cover leading spaces, one sign, decimal values within the 32-bit int range, and
 * hexadecimal after "$", "x", "X", "0x" or "0X". Hexadecimal takes up to eight significant digits
 * and wraps into negative values. withFullStop adds a final "." to a message.
 */
#include "common/apperror.h"
#include "common/texttoint.h"

#include <QTest>

class TestTextToInt final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void accepted_data();
    void accepted();
    void rejected_data();
    void rejected();
    void rejected_messageQuotesText();
    void fullStop_addedAfterHigherCharacters();
};

void TestTextToInt::accepted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("plain") << "2000" << 2000;
    QTest::newRow("leading zeros") << "007" << 7;
    // Spaces may lead, and may come before the sign; a space after the sign, a trailing space and
    // a leading tab are all rejected below.
    QTest::newRow("leading spaces") << "   42" << 42;
    QTest::newRow("plus") << "+5" << 5;
    QTest::newRow("minus") << "-1" << -1;
    QTest::newRow("space then sign") << "  -12" << -12;
    QTest::newRow("max") << "2147483647" << 2147483647;
    // Written through long long because 2147483648 alone does not fit an int; the int minimum
    // itself must parse.
    QTest::newRow("min") << "-2147483648" << int(-2147483648LL);
    // Hex digits may be upper or lower case after any of the prefixes.
    QTest::newRow("dollar hex") << "$1B" << 27;
    QTest::newRow("x hex") << "x1b" << 27;
    QTest::newRow("X hex") << "XFF" << 255;
    QTest::newRow("0x hex") << "0x10" << 16;
    QTest::newRow("0X hex") << "0X7fffffff" << 2147483647;
    // Hexadecimal is read as a 32-bit pattern, so "$80000000" gives the int minimum and
    // "$FFFFFFFF" gives -1. The decimal 2147483648 is rejected instead.
    QTest::newRow("hex wraps") << "$80000000" << int(-2147483648LL);
    QTest::newRow("hex all ones") << "$FFFFFFFF" << -1;
    // A sign before the hex prefix negates the value.
    QTest::newRow("negative hex") << "-$10" << -16;
    // Leading zeros do not count toward the eight digits, while "$100000000", with nine
    // significant digits, is rejected.
    QTest::newRow("hex leading zeros beyond eight") << "$0000000001" << 1;
}

void TestTextToInt::accepted()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(TextToInt(text), value);
}

void TestTextToInt::rejected_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("spaces only") << "   ";
    QTest::newRow("lone minus") << "-";
    QTest::newRow("lone plus") << "+";
    QTest::newRow("two signs") << "--1";
    QTest::newRow("sign then space") << "- 1";
    QTest::newRow("trailing space") << "1 ";
    QTest::newRow("trailing letter") << "12a";
    QTest::newRow("tab before") << "\t1";
    QTest::newRow("decimal point") << "1.5";
    // Decimal values just outside the int range, in either direction, are rejected rather than
    // wrapped.
    QTest::newRow("overflow") << "2147483648";
    QTest::newRow("underflow") << "-2147483649";
    QTest::newRow("huge") << "99999999999999999999";
    QTest::newRow("lone dollar") << "$";
    QTest::newRow("lone 0x") << "0x";
    QTest::newRow("bad hex digit") << "$1G";
    QTest::newRow("nine hex digits") << "$100000000";
    // A full-width digit is not read as a digit.
    QTest::newRow("full-width digit") << QString::fromUtf16(u"\uFF11");
}

void TestTextToInt::rejected()
{
    QFETCH(QString, text);
    QVERIFY(!tryTextToInt(text).has_value());
    // The throwing form must raise AppError itself, not some other exception.
    QVERIFY_THROWS_EXCEPTION(AppError, TextToInt(text));
}

void TestTextToInt::rejected_messageQuotesText()
{
    try {
        TextToInt(QStringLiteral("abc "));
        QFAIL("no error");
    } catch (const AppError &e) {
        // The message quotes the text exactly, including its trailing space, and ends without a
        // full stop.
        QCOMPARE(e.message(), QStringLiteral("'abc ' is not a valid integer value"));
        QCOMPARE(withFullStop(e.message()), QStringLiteral("'abc ' is not a valid integer value."));
    }
}

void TestTextToInt::fullStop_addedAfterHigherCharacters()
{
    // An ending "." or "!" is kept as it is, a text ending in a Chinese character gets a ".", and
    // an empty text stays empty.
    QCOMPARE(withFullStop(QStringLiteral("done.")), QStringLiteral("done."));
    QCOMPARE(withFullStop(QStringLiteral("done!")), QStringLiteral("done!"));
    QCOMPARE(withFullStop(QStringLiteral("失败")), QStringLiteral("失败."));
    QCOMPARE(withFullStop(QString()), QString());
}

QTEST_GUILESS_MAIN(TestTextToInt)
#include "tst_texttoint.moc"
